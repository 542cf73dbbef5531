// Each printer's turn among the hand-overs that go on at once (QueueStep::takesAHandOver).
#include <algorithm>

#include "printing/printer_list.h"
#include "printing/queue_step.h"

namespace pelrano {

std::size_t QueueStep::handOversGoingOn(const Printer& printer) const
{
    return static_cast<std::size_t>(
        std::count_if(m_handingOver.begin(), m_handingOver.end(),
                      [&printer](const HandingOver& h) { return h.printer == &printer; }));
}

// Only a document's first part counts, and only while it is queued and its batch is complete, so a
// half-received batch earns its printer no share.
bool QueueStep::hasDocumentToStart(Printer& printer)
{
    for (std::int32_t i = 0; i < printer.documentCount(); ++i) {
        const QueueDocument& document = *printer.getDocument(i);
        if (Printer::isFirstPart(document) && document.printStatus() == QueueStatus::queued &&
            m_printers.hasCompletedBatch(document.batch))
            return true;
    }
    return false;
}

bool QueueStep::takesAHandOver(Printer& printer)
{
    const std::size_t own = handOversGoingOn(printer);
    // An idle printer passes before the overall limit is looked at, so busy printers cannot keep
    // it waiting.
    if (own == 0)
        return true;
    if (m_handingOver.size() >= kMostHandOversAtOnce)
        return false;
    List<Printer>& printers = m_printers.getPrinters();
    std::size_t sharing = 0;
    for (std::int32_t p = 0; p < printers.count(); ++p) {
        Printer& other = *printers.get(p);
        // The asking printer counts whatever its state, so the division below is never by zero.
        if (&other == &printer || (other.testFlag(PrinterFlag::installed) &&
                                   (handOversGoingOn(other) > 0 || hasDocumentToStart(other))))
            ++sharing;
    }
    // With a limit of 8 and three printers sharing, the share is 8 / 3 = 2; the floor of 1 serves
    // when more printers share than the limit allows.
    const std::size_t share = std::max<std::size_t>(1, kMostHandOversAtOnce / sharing);
    if (own < share)
        return true;
    // At or above its share, the printer still gets the turn unless another installed printer
    // below the share has a document to start.
    for (std::int32_t p = 0; p < printers.count(); ++p) {
        Printer& other = *printers.get(p);
        if (&other != &printer && other.testFlag(PrinterFlag::installed) && handOversGoingOn(other) < share &&
            hasDocumentToStart(other))
            return false;
    }
    return true;
}

} // namespace pelrano
