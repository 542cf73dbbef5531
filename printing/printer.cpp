/*
 * Keeps a printer's queue of documents together with a count of queued documents per batch number,
 * so that a question about a batch needs no walk over the queue. addDocument and removeDocument
 * change the queue and the counts together under the printer's lock, and the queries take the same
 * lock. The two tell functions only pass a change on to the queue's listeners. compareByName
 * supplies the order in which a list of printers is sorted.
 */
#include "printing/printer.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace pelrano {

Printer::Printer(const UString& printerName) : name(printerName)
{
}

Printer::~Printer()
{
    trays.deleteAll();
    m_queue.deleteAll();
}

void Printer::setFlag(int bit, bool on)
{
    if (on)
        flags = static_cast<std::uint8_t>(flags | bit);
    else
        flags = static_cast<std::uint8_t>(flags & ~bit);
}

std::int32_t Printer::documentCount()
{
    std::lock_guard guard(lock);
    return m_queue.count();
}

QueueDocument* Printer::getDocument(std::int32_t index)
{
    std::lock_guard guard(lock);
    return m_queue.get(index);
}

std::int32_t Printer::countFirstDocuments()
{
    std::lock_guard guard(lock);
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < m_queue.count(); ++i) {
        if (isFirstPart(*m_queue.get(i)))
            ++n;
    }
    return n;
}

QueueDocument* Printer::getFirstDocument(std::int32_t n)
{
    std::lock_guard guard(lock);
    // Counts only first parts: with part indexes 0, 1, 0 in the queue, n = 1 returns the third
    // document.
    std::int32_t counter = 0;
    for (std::int32_t i = 0; i < m_queue.count(); ++i) {
        QueueDocument* document = m_queue.get(i);
        if (!isFirstPart(*document))
            continue;
        if (counter == n)
            return document;
        ++counter;
    }
    return nullptr;
}

void Printer::removeDocument(std::int32_t index)
{
    std::lock_guard guard(lock);
    // A bad index raises in deleteAt and changes nothing.
    const std::int32_t batch = index >= 0 && index < m_queue.count() ? m_queue.get(index)->batch : 0;
    m_queue.deleteAt(index);
    // The batch number was read before deleteAt because the document is gone by now. Erasing the
    // entry at zero keeps the map to batches that still have queued documents.
    const auto entry = m_batchCounts.find(batch);
    if (entry != m_batchCounts.end() && --entry->second <= 0)
        m_batchCounts.erase(entry);
}

std::int32_t Printer::batchDocumentCount(std::int32_t batch)
{
    std::lock_guard guard(lock);
    // A find, not operator[], so that asking about an unknown batch adds no entry.
    const auto entry = m_batchCounts.find(batch);
    return entry == m_batchCounts.end() ? 0 : entry->second;
}

std::int32_t Printer::indexOf(const QueueDocument* document)
{
    std::lock_guard guard(lock);
    return m_queue.indexOf(document);
}

// The vector holds bare pointers. A document removed after the call leaves a dangling one, so the
// caller has to keep the queue from shrinking while it uses them.
std::vector<QueueDocument*> Printer::documents()
{
    std::lock_guard guard(lock);
    std::vector<QueueDocument*> out;
    out.reserve(static_cast<std::size_t>(m_queue.count()));
    for (std::int32_t i = 0; i < m_queue.count(); ++i)
        out.push_back(m_queue.get(i));
    return out;
}

QueueDocument* Printer::addDocument(QueueDocument* document)
{
    std::lock_guard guard(lock);
    // The append comes first because it can fail: the batch count and the body data are then still
    // untouched. Listeners called from it still see the old batch count.
    m_queue.append(document);
    ++m_batchCounts[document->batch];
    document->getBodyData().clear();
    return document;
}

void Printer::addQueueListener(ListListener* listener)
{
    std::lock_guard guard(lock);
    m_queue.addListener(listener);
}

void Printer::removeQueueListener(ListListener* listener)
{
    std::lock_guard guard(lock);
    m_queue.removeListener(listener);
}

void Printer::tellQueueChanged()
{
    m_queue.notifyListeners(nullptr, kListChanged);
}

void Printer::tellDocumentChanged(QueueDocument& document)
{
    m_queue.notifyListeners(&document, kListItemReplaced);
}

int Printer::compareByName(Printer* a, Printer* b, void*)
{
    // Collation of the user's locale (LC_COLLATE, else LANG), upper and lower case alike.
    QCollator collator{QLocale::system()};
    // Names that differ only in case compare as equal, which leaves their order to the sort.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const std::u16string& x = a->name.text();
    const std::u16string& y = b->name.text();
    return collator.compare(QString::fromUtf16(x.data(), static_cast<qsizetype>(x.size())),
                            QString::fromUtf16(y.data(), static_cast<qsizetype>(y.size())));
}

} // namespace pelrano
