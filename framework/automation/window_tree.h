#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelrano {

// A window as the automation names it: an opaque value that stays meaningful only while the
// window lives; 0 is no window. An implementation checks every handle it is given, so a handle
// of a window that has gone is harmless (the call does nothing and answers empty).
using WindowHandle = std::uintptr_t;

// The program's own windows as the print-dialog automation sees them: top-level windows, their
// descendants, and the few messages it sends them (a click, a key-down, a typed character, the
// rows of a list view). Controls are known by a window class and a numeric control id.
//
// Implementations: the Qt widgets of the program (qt_window_tree.h) and scripted windows in
// tests. Thread: any; an implementation serialises the calls itself.
class WindowTree {
public:
    WindowTree() = default;
    WindowTree(const WindowTree&) = delete;
    WindowTree& operator=(const WindowTree&) = delete;
    virtual ~WindowTree() = default;

    // The top-level windows, front first as far as the implementation knows the order.
    virtual std::vector<WindowHandle> topLevelWindows() = 0;
    // Every descendant of the window, depth first: each child before its own children, then its
    // next sibling.
    virtual std::vector<WindowHandle> descendants(WindowHandle window) = 0;
    // The window class (empty for a window that has gone).
    virtual std::string windowClass(WindowHandle window) = 0;
    // The control id (0 when the window has none).
    virtual std::int32_t controlId(WindowHandle window) = 0;
    // The window's text, UTF-8.
    virtual std::string windowText(WindowHandle window) = 0;
    // The process that owns the window, 0 for a window that has gone.
    virtual std::int64_t processOf(WindowHandle window) = 0;
    // The process of the program itself.
    virtual std::int64_t ownProcess() = 0;

    // Clicks the button; false when it is no button.
    virtual bool click(WindowHandle window) = 0;
    // One key-down of a virtual key (framework/loop/virtual_keys.h).
    virtual void keyDown(WindowHandle window, std::int32_t virtualKey) = 0;
    // One typed character (a byte of 8-bit text).
    virtual void character(WindowHandle window, char byte) = 0;
    // The rows of a list view: their count, a row's text (UTF-8; empty when there is no such
    // row) and its selection. -1 and false for a window that is no list view.
    virtual int listCount(WindowHandle list) = 0;
    virtual std::string listText(WindowHandle list, int row) = 0;
    virtual bool listSelect(WindowHandle list, int row) = 0;
    // Raises the window and gives it the focus.
    virtual void bringToFront(WindowHandle window) = 0;
};

} // namespace pelrano
