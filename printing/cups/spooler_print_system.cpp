/*
 * Hands each print request on to the printing layer's free functions, to the spooler or to the
 * preferences, and keeps no state of its own between calls. What one step leaves for the next
 * travels with the caller: the PrintRecord goes through the defaults, the dialogs and takeDevice,
 * and the fax handle goes from faxConnect to faxSend and faxClose. Library results are turned here
 * into the plain integers and booleans of the PrintSystem interface.
 */
#include "printing/cups/spooler_print_system.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "core/errors/c_exception.h"
#include "framework/loop/framework_hooks.h"
#include "printing/cups/fax_library.h"
#include "printing/cups/print_dialogs.h"
#include "printing/cups/printer_device_context.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The shell's answers for an opened file and for a refused one.
constexpr std::int32_t kOpened = 33;
constexpr std::int32_t kAccessDenied = 5;
constexpr std::int32_t kNoAssociation = 31;

} // namespace

void SpoolerPrintSystem::getPrinterDefaults(PrintRecord& record, bool deleteDC, const UString* printerName,
                                            const UString* trayName)
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    pelrano::getPrinterDefaults(m_spooler, record, deleteDC, printerName, trayName);
}

bool SpoolerPrintSystem::jobDialog(PrintRecord& record, const UString* printerName, const UString* trayName,
                                   bool showDialog)
{
    return PrJobDialog(m_spooler, record, printerName, trayName, showDialog);
}

bool SpoolerPrintSystem::styleDialog(PrintRecord& record)
{
    return printStyleDialog(m_spooler, record);
}

std::int32_t SpoolerPrintSystem::lastDialogError()
{
    return lastPrintDialogError();
}

std::unique_ptr<PrintDevice> SpoolerPrintSystem::takeDevice(PrintRecord& record)
{
    return takeDeviceContext(record);
}

std::int32_t SpoolerPrintSystem::screenDpiX()
{
    return memoryContextDpi();
}

std::int32_t SpoolerPrintSystem::screenDpiY()
{
    return memoryContextDpi();
}

void SpoolerPrintSystem::makeTempFilePath(UString& out, const UString& name)
{
    m_preferences.makeTempFilePath(out, name);
}

std::int32_t SpoolerPrintSystem::openPreview(const UString& path)
{
    // Tested before the desktop is asked, so in service mode no handler is ever started.
    if (isServiceMode())
        return kAccessDenied;
    // The path is taken as a local file, not parsed as a URL, so a name such as "a#1.pdf" keeps
    // its "#1" instead of losing it as a fragment.
    const QString file = QString::fromStdU16String(path.text());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file)) ? kOpened : kNoAssociation;
}

UString SpoolerPrintSystem::jobOwner(const UString* printerName, std::int32_t jobId)
{
    return m_spooler.jobOwner(printerName, jobId);
}

bool SpoolerPrintSystem::faxConnect(std::intptr_t& handle)
{
    void* fax = nullptr;
    const int connected = faxLibConnect(nullptr, &fax);
    // Written on failure too: the handle is then 0 if the library left the pointer null, so the
    // return value decides whether it may be used.
    handle = reinterpret_cast<std::intptr_t>(fax);
    return connected != 0;
}

bool SpoolerPrintSystem::faxSend(std::intptr_t handle, const UString& file, const UString& number,
                                 const UString& recipient)
{
    FaxJobParam params;
    params.recipientNumber = number.text().c_str();
    params.recipientName = recipient.text().c_str();
    // The fax job's id is dropped here; the caller learns only whether the send succeeded.
    std::uint32_t jobId = 0;
    return faxLibSendDocument(reinterpret_cast<void*>(handle), file.text().c_str(), &params, nullptr,
                              &jobId) != 0;
}

void SpoolerPrintSystem::faxClose(std::intptr_t handle)
{
    faxLibClose(reinterpret_cast<void*>(handle));
}

} // namespace pelrano
