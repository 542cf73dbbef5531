#pragma once

#include "framework/automation/window_tree.h"

namespace pelrano {

// The program's own Qt widgets as a window tree. A widget's window class is its property
// `automationClass` (else its Qt class name), its control id the property `controlId` (else 0).
// Its text is a button's or a line edit's text, else its window title. A list view is a
// QListWidget. Every window belongs to this process: no other program's window is ever seen.
//
// A key-down of Delete is a Delete key press, a character a key press with that text, a click
// the button's click() and a list selection the row made current and selected.
//
// Thread: any. On the application's thread the calls act directly; another thread hands each
// call to the application's thread and waits for it (a blocking queued call), so the thread
// that owns the widgets must be serving its events, as a dialog's modal loop does.
class QtWindowTree : public WindowTree {
public:
    std::vector<WindowHandle> topLevelWindows() override;
    std::vector<WindowHandle> descendants(WindowHandle window) override;
    std::string windowClass(WindowHandle window) override;
    std::int32_t controlId(WindowHandle window) override;
    std::string windowText(WindowHandle window) override;
    std::int64_t processOf(WindowHandle window) override;
    std::int64_t ownProcess() override;
    bool click(WindowHandle window) override;
    void keyDown(WindowHandle window, std::int32_t virtualKey) override;
    void character(WindowHandle window, char byte) override;
    int listCount(WindowHandle list) override;
    std::string listText(WindowHandle list, int row) override;
    bool listSelect(WindowHandle list, int row) override;
    void bringToFront(WindowHandle window) override;
};

} // namespace pelrano
