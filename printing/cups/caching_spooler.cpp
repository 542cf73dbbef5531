/*
 * Answers printer and media questions from two maps and asks the wrapped spooler only on a miss. A
 * lookup compares the unreachable count, searches under the lock, asks the system with the lock
 * released, compares the count again and then stores the answer. Two threads missing at once may
 * therefore both ask, and the later store wins.
 */
#include "printing/cups/caching_spooler.h"

namespace pelrano {

void CachingSpooler::dropIfUnreachable()
{
    const std::uint64_t unreachable = m_system.unreachableCount();
    std::lock_guard lock(m_mutex);
    // Any difference counts: with 2 seen and 3 now, both maps are emptied and 3 is remembered, so
    // the next call returns here.
    if (unreachable == m_unreachableSeen)
        return;
    m_unreachableSeen = unreachable;
    m_descriptions.clear();
    m_media.clear();
}

void CachingSpooler::dropPrinter(const UString& name)
{
    std::lock_guard lock(m_mutex);
    m_descriptions.erase(name.text());
    // One printer may have an entry for each sheet size, so the whole map is walked; erase gives
    // the next valid iterator.
    for (auto it = m_media.begin(); it != m_media.end();)
        it = std::get<0>(it->first) == name.text() ? m_media.erase(it) : std::next(it);
}

bool CachingSpooler::listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error)
{
    return m_system.listPrinters(out, error);
}

UString CachingSpooler::defaultPrinterName()
{
    return m_system.defaultPrinterName();
}

bool CachingSpooler::describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error)
{
    dropIfUnreachable();
    {
        std::lock_guard lock(m_mutex);
        const auto kept = m_descriptions.find(name.text());
        if (kept != m_descriptions.end()) {
            out = kept->second;
            error = 0;
            return true;
        }
    }
    PrinterDescription description;
    if (!m_system.describePrinter(name, description, error)) {
        dropPrinter(name);
        return false;
    }
    // An outage counted during the question empties the maps before this answer goes in; otherwise
    // the next lookup would notice it and drop the fresh answer too.
    dropIfUnreachable();
    {
        std::lock_guard lock(m_mutex);
        m_descriptions[name.text()] = description;
    }
    out = std::move(description);
    return true;
}

bool CachingSpooler::findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out)
{
    dropIfUnreachable();
    // Sizes match exactly as doubles: widths 210.0 and 210.1 are separate entries.
    const MediaKey key{printer.text(), widthMm, lengthMm};
    {
        std::lock_guard lock(m_mutex);
        const auto kept = m_media.find(key);
        if (kept != m_media.end()) {
            out = kept->second;
            return true;
        }
    }
    PrinterMedia media;
    if (!m_system.findMedia(printer, widthMm, lengthMm, media))
        return false;
    dropIfUnreachable();
    {
        std::lock_guard lock(m_mutex);
        m_media[key] = media;
    }
    out = media;
    return true;
}

void CachingSpooler::setDocumentName(const UString& name)
{
    std::lock_guard lock(m_mutex);
    m_documentName = name;
}

void CachingSpooler::setSendGate(std::function<void()> gate)
{
    std::lock_guard lock(m_mutex);
    m_sendGate = std::move(gate);
}

void CachingSpooler::setJobCreatedNotice(std::function<void(std::int32_t)> notice)
{
    std::lock_guard lock(m_mutex);
    m_createdNotice = std::move(notice);
}

std::int32_t CachingSpooler::submitDocument(const SpoolJob& job)
{
    SpoolJob named = job;
    std::function<void()> gate;
    {
        std::lock_guard lock(m_mutex);
        if (named.documentName.isEmpty())
            named.documentName = m_documentName;
        gate = m_sendGate;
        // The job's own callback is moved into the wrapper before the wrapper replaces it, and it
        // runs ahead of the notice.
        if (m_createdNotice)
            named.onCreated = [notice = m_createdNotice, own = std::move(named.onCreated)](std::int32_t id) {
                if (own)
                    own(id);
                notice(id);
            };
    }
    // Called from a copy with the lock released, so a gate that waits does not hold up other
    // threads' lookups.
    if (gate)
        gate();
    try {
        return m_system.submitDocument(named);
    } catch (...) {
        dropPrinter(job.printer);
        throw;
    }
}

UString CachingSpooler::jobOwner(const UString* printer, std::int32_t jobId)
{
    return m_system.jobOwner(printer, jobId);
}

std::uint64_t CachingSpooler::unreachableCount() const
{
    return m_system.unreachableCount();
}

void CachingSpooler::beginQueuePass()
{
    m_system.beginQueuePass();
    std::lock_guard lock(m_mutex);
    m_descriptions.clear();
    m_media.clear();
}

} // namespace pelrano
