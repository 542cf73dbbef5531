/*
 * Turns a queued document's bookkeeping into envelope elements and back, and words its state and
 * error history. The element names in writeElements and readElement must stay paired, or a
 * restored document loses that value. The print job id is not among them: it is kept in the queue
 * file's trailer.
 */
#include "printing/queue_document.h"

#include "core/parsers/xml_text.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"

namespace pelrano {

// QueueFiles replaces this time with its own clock's, both when it queues a document and when it
// reads one back.
QueueDocument::QueueDocument() : queuedTime(nowAbsoluteTime())
{
}

const UString& QueueDocument::getStatusText()
{
    // Ordered as the states are numbered, from 1: state 2 takes index 1, "HOLD".
    static constexpr const char* kStatusKeys[] = {"QUEUED",     "HOLD",   "ERROR",
                                                  "PROCESSING", "MANUAL", "STATUS_AUTHORISING"};
    const auto state = static_cast<std::int32_t>(m_printStatus);
    if (state >= static_cast<std::int32_t>(QueueStatus::queued) &&
        state <= static_cast<std::int32_t>(QueueStatus::authorising))
        statusText = AppLanguage::lookup(kStatusKeys[state - 1]);
    else
        statusText.clear();
    return statusText;
}

void QueueDocument::addErrorMessage(const AppException& error)
{
    // Built apart from the history because += only appends, and the newest error has to come
    // first.
    UString entry(error.message);
    entry += ". Error: ";
    entry += error.codeText;
    if (!statusMessage.isEmpty()) {
        entry += "\n";
        entry += statusMessage;
    }
    statusMessage = entry;
    UString line("QDocStatus: ");
    line += escapeForLog(statusMessage);
    logCoreLine(line);
}

void QueueDocument::writeElements(DataSource& out, const PeerFlags& peer)
{
    PrintRequest::writeElements(out, peer);
    writeString(out, "statusMessage", statusMessage, peer);
    UString status;
    status += static_cast<std::int32_t>(m_printStatus);
    writeString(out, "printStatus", status, peer);
    writeXMLIntElement(out, "batch", batch);
    writeXMLIntElement(out, "arrival", arrival);
    // On restore, a count read from the file's trailer replaces this one, which serves files that
    // have no trailer.
    writeXMLIntElement(out, "printStarts", printStarts);
    // Left out when empty, so the name reads back as empty too.
    if (!handOverName.isEmpty())
        writeString(out, "handOver", handOverName, peer);
}

bool QueueDocument::readElement(const UString& name, const UString& text)
{
    if (name == "statusMessage")
        statusMessage = text;
    else if (name == "printStatus")
        m_printStatus = static_cast<QueueStatus>(text.toLong());
    else if (name == "batch")
        batch = text.toLong();
    else if (name == "arrival")
        arrival = text.toLong();
    else if (name == "printStarts")
        printStarts = text.toLong();
    else if (name == "handOver")
        handOverName = text;
    else
        return PrintRequest::readElement(name, text);
    return true;
}

} // namespace pelrano
