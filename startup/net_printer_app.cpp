#include "startup/net_printer_app.h"

#include <QDesktopServices>
#include <QUrl>

#include <string>

#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/dropped_files.h"
#include "framework/windows/menu_link.h"
#include "framework/windows/window_object.h"
#include "startup/main_document.h"
#include "startup/main_frame_window.h"
#include "startup/startup_settings.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

namespace {

const std::string& aboutTextValue()
{
    static const std::string text = std::string(kProgramName) + " Server\r\nVersion " + kProgramVersion +
                                    "\r\nPrinting from phones and tablets to the printers of this computer";
    return text;
}

// Set by the program from the administrator's web pages; empty without a web host.
std::string& helpAddressValue()
{
    static std::string address;
    return address;
}

} // namespace

NetPrinterApp::NetPrinterApp(MainFrameWindow& frame, StartupSettings& settings, DocumentFactory makeDocument)
    : m_frame(frame), m_settings(settings), m_makeDocument(std::move(makeDocument)),
      m_tray(std::make_unique<TrayIcon>(frame, [this](std::int32_t command) { trayCommand(command); }))
{
}

NetPrinterApp::~NetPrinterApp()
{
    setDroppedFilesHandler(nullptr);
}

const char* NetPrinterApp::aboutText()
{
    return aboutTextValue().c_str();
}

const char* NetPrinterApp::helpAddress()
{
    return helpAddressValue().c_str();
}

std::string NetPrinterApp::helpPagePath()
{
    return std::string("/assistant/index.html?version=") + kProgramVersion + "&app=pel";
}

void NetPrinterApp::setHelpAddress(const std::string& address)
{
    helpAddressValue() = address;
}

void NetPrinterApp::INetPrinterApp()
{
    IApplication();
    m_frame.setWindowTitle(QString::fromUtf8(kProgramName));
}

void NetPrinterApp::MakeHelpers()
{
    logCoreVerbose("MakeHelpers");
    CApplication::MakeHelpers();
    logCoreLine("Building main window");
    std::unique_ptr<MainDocument> document = m_makeDocument();
    m_document = document.get();
    m_documentDirector = dynamic_cast<CDirector*>(m_document);
    if (m_documentDirector != nullptr)
        (void)document.release(); // registered with the application, which owns it
    else
        m_ownedDocument = std::move(document);
    m_document->BuildWindow(m_frame);
    if (!startupValues().serviceMode)
        setDroppedFilesHandler([this](const std::vector<std::string>& paths, Point where) {
            if (m_document)
                m_document->dropFilesOnRecipient(paths, where.h, where.v);
        });
    m_frame.setMainWindowSize(startupValues().mainWindowWidth, startupValues().mainWindowHeight);
    m_frame.update();
    if (m_settings.trayIconAtStartUp()) {
        logCoreLine("AppWindowMinimisesToTray");
        if (!startupValues().serviceMode)
            m_tray->addTrayIcon();
    }
    if (m_settings.printingPaused() != 0)
        logCoreLine("Printing paused");
    // A service's window exists but is never shown; a desktop without a tray keeps it reachable.
    if (!startupValues().serviceMode)
        m_frame.show();
}

std::unique_ptr<CDesktopLink> NetPrinterApp::CreateDesktop()
{
    setMainFrameWindow(&m_frame);
    if (startupValues().serviceMode)
        return nullptr;
    return std::make_unique<CDesktop>();
}

void NetPrinterApp::RemoveDirector(CDirector* director)
{
    CApplication::RemoveDirector(director);
    // Called from the director's destructor: the document is half destroyed by then, so it is
    // recognised by the address kept when it was made, never by a cast.
    if (m_document != nullptr && m_documentDirector == director) {
        m_document = nullptr;
        m_documentDirector = nullptr;
    }
}

void NetPrinterApp::Resume()
{
    CApplication::Resume();
    if (m_document)
        m_document->refreshClipPreview();
}

bool NetPrinterApp::Quit()
{
    // save() logs why it failed; quitting goes on.
    static_cast<void>(m_settings.save());
    return CApplication::Quit();
}

void NetPrinterApp::stopService()
{
    // The base quit ends the loop without the settings save of the user's quit.
    CApplication::Quit();
}

void NetPrinterApp::RefreshMenus()
{
    CApplication::RefreshMenus();
    if (CMenuLink* menuBar = GetMenuBar()) {
        for (std::int32_t command : {kShowLogCommand, kSettingsCommand, kHelpCommand, kAboutCommand})
            menuBar->EnableCommand(command);
    }
}

void NetPrinterApp::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kAboutCommand:
        ShowAlertText(aboutText());
        break;
    case kHelpCommand:
        if (*helpAddress() != '\0')
            QDesktopServices::openUrl(QUrl(QString::fromUtf8(helpAddress())));
        break;
    default:
        CApplication::ExecuteCommand(command);
        break;
    }
}

void NetPrinterApp::trayCommand(std::int32_t command)
{
    if (command == TrayIcon::kQuitCommand) {
        ExecuteCommand(command);
        return;
    }
    if (!m_document)
        return;
    switch (command) {
    case TrayIcon::kShowWindowCommand:
        m_document->showStatusView();
        break;
    case TrayIcon::kCheckForUpdatesCommand:
        // The check's outcome shows in the status page's message area.
        m_document->showStatusView();
        m_document->ExecuteCommand(command);
        break;
    case TrayIcon::kSendToDeviceCommand:
        m_document->showTransferView();
        break;
    case TrayIcon::kSettingsCommand:
        m_document->ExecuteCommand(command);
        break;
    default:
        break;
    }
}

void showCoreAlert(const UString& message)
{
    CApplication* application = CApplication::instance();
    if (application != nullptr && CApplication::IsMainThread()) {
        UString copy(message);
        application->ShowAlertText(copy.toMultiByte(kCodePageUTF8));
    } else {
        logCoreLine(message);
    }
}

} // namespace pelrano
