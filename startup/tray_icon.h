#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace pelrano {

class MainFrameWindow;

// The notification-area icon of the program: tip "Pelrano"; a left click brings the main window
// back; its menu is the built-in tray menu (kTrayMenuId), which offers, in this order, show
// window (1007), send to device (1009), settings (1001), check for updates (1008) and quit (1),
// with their translation keys turned into texts; choosing an item hands its id to the handler.
// While it is shown, closing the main window hides the window instead of quitting.
//
// Where the desktop has no notification area (or in service mode) the icon cannot be added: the
// window then stays reachable as an ordinary window.
//
// Thread: the main thread. Lifetime: not beyond the main window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(std::int32_t command)>;

    static constexpr std::int32_t kShowWindowCommand = 1007;
    static constexpr std::int32_t kSendToDeviceCommand = 1009;
    static constexpr std::int32_t kSettingsCommand = 1001;
    static constexpr std::int32_t kCheckForUpdatesCommand = 1008;
    static constexpr std::int32_t kQuitCommand = 1;

    // `onCommand` carries out the menu's commands.
    TrayIcon(MainFrameWindow& window, CommandHandler onCommand);
    ~TrayIcon() override;

    // Shows the icon when it is not shown yet; the menu is made with the first success. Answers
    // whether the icon is shown afterwards.
    bool addTrayIcon();
    void removeTrayIcon();
    bool isShown() const { return m_shown; }

    // The built-in tray menu with its texts translated (translateMenu); owned by the caller.
    static std::unique_ptr<QMenu> loadTrayMenu();

    // Makes the menu anew in the current language, when it was made already.
    void retranslate();

    // The menu, once made (null before the first successful add).
    QMenu* menu() const { return m_menu.get(); }
    // The main window's answer to a left click on the icon.
    void iconClicked();

private:
    void makeMenu();

    MainFrameWindow& m_window;
    CommandHandler m_onCommand;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_shown = false;
};

} // namespace pelrano
