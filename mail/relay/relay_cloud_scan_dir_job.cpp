/*
 * Handles the files of the relay folder one at a time. The listing fills m_entries and nextFile()
 * walks them; a job file is fetched, unpacked and run by handleJobFile(), then deleted, and the
 * answer to the deletion calls nextFile() again. m_currentPath and m_inviteIdText carry the
 * current job file from the request to its answer. At the end of the walk complete() reports the
 * number of invitation files to the manager.
 */
#include "mail/relay/relay_cloud_scan_dir_job.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/errors/c_exception.h"
#include "core/system/file_details.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "mail/cloud/relay_file_name.h"
#include "mail/relay/relay_print_server_manager.h"
#include "net/protocol/file_system_protocol.h"
#include "server/requests/request_manager.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr char kCloudScanFolder[] = "Pelrano";

// The throw ends in the catch block of completedGetFile(), which logs the refusal before the file
// is deleted.
[[noreturn]] void refuseCloudJobFile(std::int32_t code, const char* message)
{
    throwAppException(AppException(code, message, "ProxyCloudScanDirJob"));
}

// The big-endian int32 at the offset, which must lie inside the data.
std::int32_t cloudJobInt32(DataSource& data, std::int64_t offset)
{
    // In 10 bytes, offset 6 is the last that fits. Data shorter than 4 bytes makes the right side
    // negative, so even offset 0 is refused.
    if (offset < 0 || offset > data.length() - 4)
        refuseCloudJobFile(kErrInvalidFormat, "Length past the end of the job file");
    std::array<std::uint8_t, 4> bytes{};
    data.read(bytes.data(), offset, 4);
    // Each byte is widened to unsigned before the shift, so a high first byte does not reach an
    // int's sign bit. The bytes 00 00 01 02 give 258.
    return static_cast<std::int32_t>((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                     (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]});
}

// A length at the offset, with that many bytes after it inside the data.
std::int64_t cloudJobLength(DataSource& data, std::int64_t offset)
{
    const std::int32_t length = cloudJobInt32(data, offset);
    // At offset 0 of 100 bytes, a length of up to 96 is accepted. A negative length needs its own
    // test, as it would pass the size comparison.
    if (length < 0 || length > data.length() - offset - 4)
        refuseCloudJobFile(kErrInvalidFormat, "Length past the end of the job file");
    return length;
}

} // namespace

ProxyCloudScanDirJob::ProxyCloudScanDirJob(ProxyPrintServerManager& manager, RequestServices& requests)
    : DirectoryListingJob(kCloudScanFolder), m_manager(manager), m_requests(requests)
{
}

ProxyCloudScanDirJob::~ProxyCloudScanDirJob() = default;

void ProxyCloudScanDirJob::log(const UString& text)
{
    m_manager.log(text);
}

void ProxyCloudScanDirJob::complete()
{
    // Reported before the base ends the job, while the count can still be read from it.
    m_manager.checkFinished(m_foundInviteFiles);
    DirectoryListingJob::complete();
}

void ProxyCloudScanDirJob::start(ProtocolJobManager& manager)
{
    m_entries.clear();
    m_nextEntry = 0;
    m_walked = 0;
    DirectoryListingJob::start(manager);
}

bool ProxyCloudScanDirJob::keepListedFile(std::u16string_view name, std::int64_t /*size*/,
                                          double /*modificationTime*/)
{
    m_entries.offer(name, m_manager.settings().relaySenderNumber);
    // The name is already offered to m_entries, so the file is not kept for the list;
    // gotDirectoryListing() would otherwise offer it a second time.
    return false;
}

void ProxyCloudScanDirJob::completedDirectoryListing(FileDetailsList& files, StringList& folders)
{
    // The job stays current while it fetches and deletes.
    gotDirectoryListing(files, folders);
}

void ProxyCloudScanDirJob::gotDirectoryListing(FileDetailsList& files, StringList& /*folders*/)
{
    // The files the protocol listed whole (none when it offered them while reading).
    const std::int32_t relayNumber = m_manager.settings().relaySenderNumber;
    for (std::int32_t i = 0; i < files.count(); ++i)
        m_entries.offer(std::u16string_view(files.get(i)->name.text()), relayNumber);
    m_nextEntry = 0;
    m_walked = 0;
    UString line("ProxyCloudScanDirJob::gotDirectoryListing fileCount=");
    line += static_cast<std::int32_t>(m_entries.listed());
    log(line);
    nextFile();
}

// Loops over files that need no request and returns as soon as one is sent; the answer brings
// control back here.
void ProxyCloudScanDirJob::nextFile()
{
    UString line("ProxyCloudScanDirJob::nextFile fileCount=");
    line += static_cast<std::int32_t>(m_entries.listed() - m_walked);
    log(line);
    const std::int32_t relayNumber = m_manager.settings().relaySenderNumber;
    while (m_nextEntry < m_entries.count()) {
        // Moved on before anything is requested, since the answer calls nextFile() again and must
        // find the next entry.
        const std::size_t entry = m_nextEntry++;
        // Counts by the entry's place in the listing, not by its index: with 10 listed, place 3
        // leaves 6 for the next log line.
        m_walked = m_entries.place(entry) + 1;
        const UString name = m_entries.name(entry);
        const std::optional<RelayFileName> parsed = parseRelayFileName(name);
        // Names that do not parse or carry another relay number stay in the folder untouched.
        if (!parsed || parsed->relayNumber != relayNumber)
            continue;
        UString path("/");
        path += kCloudScanFolder;
        path += "/";
        path += name;
        const UString inviteIdText(parsed->invitationNumber);
        if (parsed->kind == "printerList") {
            if (checkInviteFile(path, inviteIdText))
                continue;
            return;
        }
        processJob(path, inviteIdText);
        return;
    }
    m_entries.clear();
    m_nextEntry = 0;
    m_walked = 0;
    complete();
}

// True leaves the file in the folder and lets the walk go on. False means a deletion was
// requested, so the caller must return and wait for completedDeleteFile().
bool ProxyCloudScanDirJob::checkInviteFile(const UString& path, const UString& inviteIdText)
{
    if (m_manager.noteInviteMessage(inviteIdText)) {
        ++m_foundInviteFiles;
        return true;
    }
    performDeleteFile(path);
    return false;
}

void ProxyCloudScanDirJob::processJob(const UString& path, const UString& inviteIdText)
{
    UString line("ProxyCloudScanDirJob::processJob fetch path=");
    line += path;
    log(line);
    m_currentPath = path;
    m_inviteIdText = inviteIdText;
    protocol()->requestGetFile(path, nullptr);
}

void ProxyCloudScanDirJob::performDeleteFile(const UString& path)
{
    UString line("ProxyCloudScanDirJob::performDeleteFile path=");
    line += path;
    log(line);
    protocol()->requestDeleteFile(path);
}

void ProxyCloudScanDirJob::completedDeleteFile()
{
    log("ProxyCloudScanDirJob::completedDeleteFile");
    nextFile();
}

void ProxyCloudScanDirJob::completedGetFile(DataSource& data)
{
    // handleJobFile() writes its current step here through the reference, so the step that threw
    // is still known when the log line is built.
    const char* mark = "init";
    try {
        handleJobFile(data, mark);
    } catch (const CException& error) {
        UString line = AppLanguage::lookup("EMAIL_PROXY_ERROR_IN_JOB");
        line += "\n";
        line += mark;
        line += " ";
        const auto* app = dynamic_cast<const AppException*>(&error);
        if (app != nullptr)
            line += app->codeText;
        else
            line += error.code;
        line += " ";
        line += error.messageNumber;
        if (app != nullptr) {
            line += " ";
            line += app->message;
        }
        log(line);
    }
    // Reached after success and after a caught error alike, so a refused file does not come up
    // again in the next scan once it is deleted.
    performDeleteFile(m_currentPath);
}

// Once inflated, the file holds a 4-byte length, the encrypted header text, a 4-byte request
// count, and for each request a 4-byte length with its document. With a header of 100 bytes the
// count stands at 104, the first document's length at 108 and the document at 112. The decrypted
// text holds the request headers in the same order as the documents. A throw before the processing
// loop refuses the file as a whole.
void ProxyCloudScanDirJob::handleJobFile(DataSource& data, const char*& mark)
{
    const ServerLimits& limits = m_manager.settings().serverLimits;
    DataFileSource inflated;
    m_manager.openTempFile()(inflated);

    // Inflated straight from the fetched data (a buffer, or the protocol's spool file) into a
    // temporary file: the documents are then taken from it by offset and length. A buffer is
    // taken over (its memory moves, nothing is copied) and let go once inflated, so that the
    // fetched file is not held while the documents are read out.
    mark = "gnz";
    {
        DataBuffer fetched;
        DataSource* source = &data;
        if (auto* buffer = dynamic_cast<DataBuffer*>(&data)) {
            fetched.takeFrom(*buffer);
            source = &fetched;
        }
        inflated.unzipFrom(*source, true, limits.cloudInflatedBytes);
    }
    const std::int64_t headerLength = cloudJobLength(inflated, 0);
    DataBuffer header;
    header.appendDLL(inflated, 4, headerLength);
    std::int64_t position = 4 + headerLength;

    mark = "dec";
    const RelayPayloadCodec* codec = m_manager.payloadCodec();
    if (codec == nullptr)
        refuseCloudJobFile(kErrUnexpected, "Relay payload codec missing");
    DataBuffer text;
    codec->decrypt(text, header);
    header.clear();

    mark = "proc";
    std::int32_t remaining = cloudJobInt32(inflated, position);
    position += 4;
    if (remaining < 0 || remaining > limits.cloudRequestsPerFile)
        refuseCloudJobFile(kErrInvalidFormat, "Too many requests in the job file");
    UString running("ProxyCloudScanDirJob::completedGetFile fileCount=");
    running += remaining;
    running += " dLength=";
    running += static_cast<std::int32_t>(text.length());
    log(running);

    // Every request is read and checked before the first one runs.
    std::vector<std::unique_ptr<EnvelopeCore>> envelopes;
    std::string all(static_cast<std::size_t>(text.length()), '\0');
    text.read(all.data(), 0, text.length());
    const std::string endTag = "</header>";
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t found = all.find(endTag, start);
        // The tag is looked for first, so only a header that is there uses up the count. With 2
        // announced, a third tag takes remaining to -1 and ends the loop.
        if (found == std::string::npos || --remaining < 0)
            break;
        const std::size_t end = found + endTag.size();
        mark = "pars";
        EnvelopeParser parser(RequestManager::requestFactory(), nullptr);
        std::unique_ptr<EnvelopeCore> envelope = parser.parseEnvelope(all.data() + start, end - start);
        auto* print = dynamic_cast<PrintRequest*>(envelope.get());
        if (print == nullptr || !(envelope->getType() == "print"))
            refuseCloudJobFile(kErrInvalidFormat, "Invalid format2");
        if (!m_manager.offersPrinter(print->getPrinterName()))
            refuseCloudJobFile(kErrInvalidFormat, "Printer not offered by the invitation");
        running += "\n    fileName=";
        running += print->getFilename();
        running += " docId=";
        running += static_cast<std::int32_t>(print->getDid());
        running += " copies=";
        running += print->getCopies();
        log(running);

        mark = "cont";
        const std::int64_t length = cloudJobLength(inflated, position);
        envelope->getBodyData().appendDLL(inflated, position + 4, length);
        // Steps to the next document: a length of 50 read at 108 puts the next length at 162.
        position += 4 + length;
        envelopes.push_back(std::move(envelope));
        // The byte after "</header>" is skipped.
        start = end + 1;
    }

    mark = "inv";
    // Looked up before the first request runs, so a file for an unknown invitation runs none of
    // them.
    ProxyInvite* invite = m_manager.findInvite(m_inviteIdText);
    if (invite == nullptr)
        refuseCloudJobFile(140, "Req not found");

    mark = "penv";
    // One manager serves the whole file, and completeBatch() is called on it once, after the last
    // request.
    RequestManager requests(m_requests);
    // The invitation is the job's source: its authorisation checks share one pace.
    requests.setCheckSource(std::string("relay ") + m_inviteIdText.toMultiByte(kCodePageUTF8));
    for (const std::unique_ptr<EnvelopeCore>& envelope : envelopes) {
        requests.setHelloSeq(invite->randomBytesText());
        requests.processRequest(*envelope, false);
    }

    mark = "compl";
    requests.completeBatch();
}

} // namespace pelrano
