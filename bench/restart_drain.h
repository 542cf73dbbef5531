#pragma once

// What the restart rounds of photo_queue_bench's "drain" mode put in place and read back: queued
// documents whose print was started and never ended, written into a stopped service's queue folder;
// finished jobs kept in CUPS's history; the requests of one IPP operation in cupsd's access log.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <cups/cups.h>

#include "core/text/ustring.h"
#include "e2e/private_cups.h"
#include "printing/conditional_logger.h"
#include "printing/cups/cups_connection.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"

namespace pelrano::bench {

// Puts `count` queued photos to `queue` into the queue folder of the stopped service, each with one print
// started under a hand-over name of its own and never ended, as a kill in the middle of their
// hand-overs leaves them: at its start the service asks CUPS for each before it prints it.
inline bool plantStartedPhotos(const std::string& state, const std::string& queue, const std::string& jpeg,
                               int round, int count)
{
    ConditionalLogger logger;
    PrinterManagerContext context;
    context.logger = &logger;
    context.queueFolder = UString((state + "Queue").c_str());
    PrinterManager writer(std::move(context));
    for (int n = 1; n <= count; ++n) {
        QueueDocument started;
        started.setVersion(2);
        started.setPrinterName(UString(queue.c_str()));
        started.setFilename(UString(("drain-" + std::to_string(n) + ".jpg").c_str()));
        started.setFormat(UString("JPEG"));
        started.setCredentials(UString("bench"), UString());
        started.getBodyData().appendBytes(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
        writer.printerList().setDocumentState(started, QueueStatus::queued);
        // 24 characters, as the service's own names are.
        char name[32];
        std::snprintf(name, sizeof name, "drainround%04dphoto%05d", round % 10000, n);
        started.handOverName = UString(name);
        started.printStarts = 1;
        started.batch = 5000 + round;
        started.arrival = n;
        if (!writer.files().saveDocFile(&started))
            return false;
    }
    return true;
}

// Makes `count` finished jobs on `queue` (stopped): each printed a few bytes under a hand-over mark
// of its own, then all of them cancelled, which CUPS keeps in its history (MaxJobs 0). False when
// CUPS refused one.
inline bool keepFinishedJobs(const std::string& server, const std::string& queue, int count)
{
    http_t* http = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (http == nullptr)
        return false;
    const std::string document =
        (std::filesystem::temp_directory_path() / "photo-queue-bench-kept.txt").string();
    std::ofstream(document) << "kept\n";
    const std::string resource = "/printers/" + queue;
    const std::string uri = "ipp://localhost" + resource;
    bool made = true;
    for (int n = 1; n <= count && made; ++n) {
        char mark[32];
        std::snprintf(mark, sizeof mark, "keptjobmarkbench%08d", n);
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "kept.txt");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, "kept.txt");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "text/plain");
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, kHandOverAttribute, nullptr, mark);
        ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), document.c_str());
        made = response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
        ippDelete(response);
    }
    made = made && cupsCancelJob2(http, queue.c_str(), CUPS_JOBID_ALL, 0) <= IPP_STATUS_OK_CONFLICTING;
    httpClose(http);
    std::filesystem::remove(document);
    return made;
}

// The lines of cupsd's access log after its first `from` bytes that name the IPP operation.
inline int accessLogLines(const cupslab::PrivateCups& cups, std::uintmax_t from, const std::string& operation)
{
    std::ifstream log(cups.work / "log/access_log", std::ios::binary);
    log.seekg(static_cast<std::streamoff>(from));
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        lines += line.find(" " + operation + " ") != std::string::npos ? 1 : 0;
    return lines;
}

inline std::uintmax_t accessLogSize(const cupslab::PrivateCups& cups)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(cups.work / "log/access_log", error);
    return error ? 0 : size;
}

} // namespace pelrano::bench
