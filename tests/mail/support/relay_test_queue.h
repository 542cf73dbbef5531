#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"
#include "server/requests/print_queue_access.h"
#include "server/wire/print_request.h"

namespace pelrano::test {

inline std::string relayTestBytes(DataSource& source)
{
    DataBuffer copy;
    copy.appendSource(source);
    return {reinterpret_cast<const char*>(copy.data()), static_cast<std::size_t>(copy.length())};
}

// A print queue in memory for the relay passes: printers by name, the formats its controllers
// take, and a completed batch "prints" its documents at once (they move to `printed`). Without
// keepBodies only the bytes queued are counted (a benchmark's memory stays its own).
class RelayTestQueue : public PrintQueueAccess {
public:
    struct Document {
        std::unique_ptr<PrintRequest> request = std::make_unique<PrintRequest>();
        std::string printer;
        std::string body;
        std::int32_t batch = 0;
    };

    std::vector<UString> printerNames() override
    {
        std::vector<UString> names;
        for (const std::string& name : printers)
            names.emplace_back(name.c_str());
        return names;
    }
    bool findPrinter(const UString& printerName) override
    {
        return std::find(printers.begin(), printers.end(), utf8Of(printerName)) != printers.end();
    }
    bool canPrintDocument(const UString&, const PrintRequest& request) override
    {
        return formats.count(utf8Of(request.getFormat())) != 0;
    }
    void queuePrintRequest(const UString& printerName, PrintRequest& request, std::int32_t batch, bool,
                           const UString&) override
    {
        if (beforeQueueing)
            beforeQueueing();
        Document document;
        document.printer = utf8Of(printerName);
        queuedBytes += request.getBodyData().length();
        if (keepBodies)
            document.body = relayTestBytes(request.getBodyData());
        document.batch = batch;
        documents.push_back(std::move(document));
    }
    void addCompletedBatch(std::int32_t batch) override
    {
        completedBatches.push_back(batch);
        for (auto it = documents.begin(); it != documents.end();) {
            if (it->batch != batch) {
                ++it;
                continue;
            }
            printed.push_back(std::move(*it));
            it = documents.erase(it);
        }
    }
    std::vector<PrintRequest*> getBatchDocuments(std::int32_t batch) override
    {
        std::vector<PrintRequest*> out;
        for (Document& document : documents) {
            if (document.batch == batch)
                out.push_back(document.request.get());
        }
        return out;
    }
    void removeBatchDocuments(std::int32_t batch) override
    {
        std::erase_if(documents, [batch](const Document& document) { return document.batch == batch; });
    }
    QueueStatus documentState(PrintRequest&) override { return QueueStatus::queued; }
    void setDocumentState(PrintRequest&, QueueStatus) override {}
    void loadDocumentData(PrintRequest&) override {}
    void saveDocFile(PrintRequest&) override {}
    void createPrintInvite(DataSource&, CreatePrintInviteRequest&, std::int32_t, const std::string&,
                           bool) override
    {
    }
    std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest&) override { return nullptr; }

    std::vector<std::string> printers;
    std::set<std::string> formats{"PDF"};
    std::vector<Document> documents;
    std::vector<Document> printed;
    std::vector<std::int32_t> completedBatches;
    bool keepBodies = true;
    std::int64_t queuedBytes = 0;
    // Runs first in queuePrintRequest.
    std::function<void()> beforeQueueing;
};

} // namespace pelrano::test
