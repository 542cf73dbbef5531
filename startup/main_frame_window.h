#pragma once

#include <QWidget>

#include <functional>

namespace pelrano {

// The program's top-level window: it holds the main document's window, keeps a fixed size (the
// main window size of the start-up values) and decides what closing it means. While the tray icon
// is shown, closing only hides it (the program goes on in the tray); otherwise closing asks for the
// quit command, and the window stays until the program ends.
//
// Thread: the main thread. Lifetime: made by start-up before the application is initialised,
// destroyed by the clean-up.
class MainFrameWindow : public QWidget {
    Q_OBJECT
public:
    using CloseHandler = std::function<void()>;

    MainFrameWindow();

    // Called when the user closes the window and no tray icon is shown (the quit command).
    void setCloseHandler(CloseHandler handler) { m_onClose = std::move(handler); }
    // Whether closing hides the window (the tray icon is shown).
    void setHidesOnClose(bool hides) { m_hidesOnClose = hides; }
    bool hidesOnClose() const { return m_hidesOnClose; }

    // The window in its normal state (restored when minimised), shown and in front.
    void bringForward();
    // Restores the window when it is minimised; nothing else.
    void restoreIfMinimised();
    // Fixes the window's size (the user cannot resize it).
    void setMainWindowSize(int width, int height);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CloseHandler m_onClose;
    bool m_hidesOnClose = false;
};

} // namespace pelrano
