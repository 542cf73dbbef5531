/*
 * Construction wires the queue's parts to the settings and destruction undoes it. Both loading
 * calls hand the printer list the same callback, so queue files are read only after the list is
 * built.
 */
#include "printing/printer_manager.h"

#include "core/text/code_page.h"
#include "printing/cups/printer_device_context.h"
#include "settings/preferences.h"

namespace pelrano {

// The parts are given m_context, because the parameter has already been moved from when they are
// made.
PrinterManager::PrinterManager(PrinterManagerContext context)
    : m_context(std::move(context)), m_printers(m_context), m_files(m_context, m_printers),
      m_step(m_context, m_printers, m_files)
{
    removeLeftOverPrintFiles();
    if (Preferences* preferences = m_context.preferences; preferences != nullptr) {
        preferences->programFolders().clearTempDirectories();
        // A print's document counts with the copies of printed documents.
        setPrintFilePlace({[preferences] {
                               return preferences->programFolders().getTempDirectory().toMultiByte(
                                   kCodePageUTF8);
                           },
                           [preferences](std::int64_t adding, const std::string& path) {
                               // The byte limit is read at each call, so a changed setting applies
                               // from the next print file on.
                               preferences->programFolders().makeRoomForPrintCopies(
                                   adding, 1, preferences->serverLimits.printCopyBytes, {path});
                           }});
        m_context.preferences->setPrinterFacts(
            [this](std::vector<PrinterFacts>& out) { m_printers.getPrinterFacts(out); });
    }
}

PrinterManager::~PrinterManager()
{
    // This body runs before the members are destroyed, so no callback can reach m_printers once it
    // is gone.
    if (m_context.preferences != nullptr) {
        m_context.preferences->setPrinterFacts({});
        setPrintFilePlace({});
    }
}

void PrinterManager::loadPrintersAndQueue()
{
    m_printers.load([this] { m_files.readQueueFiles(); });
}

void PrinterManager::startLoadingPrintersAndQueue(EventLoop::Poster post)
{
    m_printers.startLoading(std::move(post), [this] { m_files.readQueueFiles(); });
}

} // namespace pelrano
