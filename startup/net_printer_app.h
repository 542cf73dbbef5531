#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/windows/c_application.h"

namespace pelrano {

class MainDocument;
class UString;
class MainFrameWindow;
class StartupSettings;
class TrayIcon;

// The program's application: the framework's application plus the main document (which wires the
// print server), the tray icon, the settings saved when the user quits, and the application's own
// commands (about, settings, help).
//
// Thread: the main thread. Lifetime: made by start-up after the Qt application and the main frame
// window, kept until the program ends; the frame and the settings must outlive it.
class NetPrinterApp : public CApplication {
public:
    using DocumentFactory = std::function<std::unique_ptr<MainDocument>()>;

    static constexpr std::int32_t kAboutCommand = 256;
    static constexpr std::int32_t kShowLogCommand = 1000;
    static constexpr std::int32_t kSettingsCommand = 1001;
    static constexpr std::int32_t kHelpCommand = 1002;

    NetPrinterApp(MainFrameWindow& frame, StartupSettings& settings, DocumentFactory makeDocument);
    ~NetPrinterApp() override;

    // The application's initialisation (CApplication's, which ends with MakeHelpers), then the main
    // frame window's title becomes "Pelrano". Failures propagate to start-up.
    void INetPrinterApp();

    // CApplication's helpers, then the main document and its window, the tray icon when the
    // settings ask for it ("AppWindowMinimisesToTray"), "Printing paused" when printing is paused,
    // and the main frame window shown (not in service mode).
    void MakeHelpers() override;
    // In desktop mode the desktop inside the main frame window (which becomes the framework's
    // main frame window first); none in service mode.
    std::unique_ptr<CDesktopLink> CreateDesktop() override;
    // CApplication's, then the main document refreshes its clip preview.
    void Resume() override;
    // Saves the settings first (always, even when a window then refuses to close), then
    // CApplication's quit. A failed save raises and nothing quits.
    bool Quit() override;
    // CApplication's, then commands 1000, 1001, 1002 and 256 are enabled.
    void RefreshMenus() override;
    // 256 the about alert, 1002 the help page in the browser; the rest goes to CApplication (the
    // settings command 1001 waits for the settings dialog).
    void ExecuteCommand(std::int32_t command) override;

    // The service's stop request: the loop ends after its current step; the settings are not saved.
    void stopService();

    // The tray menu's commands.
    void trayCommand(std::int32_t command);

    MainDocument* document() const { return m_document; }
    // A main document that is a framework director belongs to the application's directors;
    // when it goes (it closed), the application forgets it.
    void RemoveDirector(CDirector* director) override;
    TrayIcon& trayIcon() const { return *m_tray; }
    MainFrameWindow& frame() const { return m_frame; }

    // The about alert's three lines, separated by CR LF.
    static const char* aboutText();
    // The help page's address: empty (no page is named or opened) until the program sets the
    // one on the maker's web host that the administrator named.
    static const char* helpAddress();
    static void setHelpAddress(const std::string& address);
    // The help page's path on the maker's web host.
    static std::string helpPagePath();

private:
    MainFrameWindow& m_frame;
    StartupSettings& m_settings;
    DocumentFactory m_makeDocument;
    // A document that is no director (made by tests) is owned here.
    std::unique_ptr<MainDocument> m_ownedDocument;
    MainDocument* m_document = nullptr;
    // The same document as a director, when it is one (the application owns it then).
    CDirector* m_documentDirector = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
};

// The core library's alert (installed by start-up as its alert hook): on the application's main
// thread the application's alert; on another thread, or before the application exists, a log
// line.
void showCoreAlert(const UString& message);

} // namespace pelrano
