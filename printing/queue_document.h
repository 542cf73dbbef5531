#pragma once

#include <cstdint>

#include "core/core_class.h"
#include "core/data_collection.h"
#include "core/ustring.h"

namespace pelrano {

// The states of a queued document (QueueDocument::printStatus).
struct QueueStatus {
    static constexpr std::int32_t queued = 1;
    static constexpr std::int32_t held = 2;
    static constexpr std::int32_t error = 3;
    static constexpr std::int32_t printing = 4;
    static constexpr std::int32_t manual = 5;
    static constexpr std::int32_t authorising = 6;
};

// A print job waiting in a printer's queue: what the printer queue and the printer manager's
// bookkeeping read and change of it. It holds the request's printer name, file name, the
// multi-part group ("did") and part index ("pnx"), the queue state, the delivering batch, the
// path of its queue file and its body data (the document's content, emptied once the document
// is queued: the content lives on in the queue file).
//
// Owned by the queue of its printer; one thread changes it at a time (the printer manager's
// lock guards state changes).
class QueueDocument : public CoreClass {
public:
    // State queued, batch 0, empty texts, not released from the manual queue, created now.
    QueueDocument();
    ~QueueDocument() override = default;
    QueueDocument(const QueueDocument&) = delete;
    QueueDocument& operator=(const QueueDocument&) = delete;

    std::int16_t getDocumentId() const { return documentId; }
    std::int16_t getPartIndex() const { return partIndex; }
    const UString& getPrinterName() const { return printerName; }
    const UString& getFileName() const { return fileName; }
    DataCollection& getBodyData() { return m_bodyData; }

    UString printerName;
    UString fileName;
    // The multi-part group ("did"): parts of one document share a non-zero value.
    std::int16_t documentId = 0;
    // The part index ("pnx"): 0 for the head of a group and for a document without parts.
    std::int16_t partIndex = 0;
    std::int32_t printStatus = QueueStatus::queued;
    std::int32_t batch = 0;
    UString statusMessage;
    // Full path of the queue file; empty until the file is written.
    UString queueFileName;
    double createdTime = 0;
    std::int32_t releasedFromManual = 0;

private:
    DataCollection m_bodyData;
};

} // namespace pelrano
