#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/automation/window_tree.h"
#include "printing/compat/automation_clock.h"

namespace pelrano::test {

// Scripted windows: each has a class, a control id, a text, a process and children; a list
// view has rows. What the automation does to them is recorded as lines ("key 46 @5",
// "char 1 @5", "click @3", "select 2 @9", "front @1"). Thread: any (one lock).
class FakeWindowTree : public WindowTree {
public:
    static constexpr std::int64_t kOwnProcess = 100;

    // Adds a window below `parent` (0: a top-level window, appended behind the others).
    WindowHandle add(WindowHandle parent, const std::string& windowClass, std::int32_t id,
                     const std::string& text = {}, std::int64_t process = kOwnProcess)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const WindowHandle handle = ++m_next;
        m_windows[handle] = Window{windowClass, id, text, process, {}, {}};
        if (parent == 0)
            m_topLevel.push_back(handle);
        else
            m_windows[parent].children.push_back(handle);
        return handle;
    }
    void setRows(WindowHandle list, std::vector<std::string> rows)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[list].rows = std::move(rows);
    }
    // A print dialog as the program's own: class "#32770", the buttons, the two fields and
    // the printers list (its handle in `list`). `skipId` leaves out the control of that id.
    WindowHandle addPrintDialog(const std::vector<std::string>& printers = {}, std::int32_t skipId = -1,
                                std::int64_t process = kOwnProcess, WindowHandle* list = nullptr)
    {
        const WindowHandle dialog = add(0, "#32770", 0, "Print", process);
        const WindowHandle view = add(dialog, "SHELLDLL_DefView", 1001);
        const WindowHandle rows = add(view, "SysListView32", 1);
        setRows(rows, printers);
        if (list != nullptr)
            *list = rows;
        for (std::int32_t id : {1153, 1152})
            if (id != skipId)
                add(dialog, "Edit", id);
        for (std::int32_t id : {1056, 1057, 1058, 1, 2})
            if (id != skipId)
                add(dialog, "Button", id);
        return dialog;
    }
    // The recorded actions.
    std::vector<std::string> actions()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_actions;
    }
    // Runs once before each top-level listing (a window that opens later).
    std::function<void()> beforeListing;

    std::vector<WindowHandle> topLevelWindows() override
    {
        if (beforeListing)
            beforeListing();
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_topLevel;
    }
    std::vector<WindowHandle> descendants(WindowHandle window) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<WindowHandle> found;
        appendBelow(window, found);
        return found;
    }
    std::string windowClass(WindowHandle window) override { return field(window, &Window::windowClass); }
    std::int32_t controlId(WindowHandle window) override { return field(window, &Window::id); }
    std::string windowText(WindowHandle window) override { return field(window, &Window::text); }
    std::int64_t processOf(WindowHandle window) override { return field(window, &Window::process); }
    std::int64_t ownProcess() override { return kOwnProcess; }
    bool click(WindowHandle window) override { return record("click", window); }
    void keyDown(WindowHandle window, std::int32_t key) override
    {
        record("key " + std::to_string(key), window);
    }
    void character(WindowHandle window, char byte) override { record(std::string("char ") + byte, window); }
    int listCount(WindowHandle list) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_windows[list].rows.size());
    }
    std::string listText(WindowHandle list, int row) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_windows[list].rows.at(static_cast<std::size_t>(row));
    }
    bool listSelect(WindowHandle list, int row) override
    {
        return record("select " + std::to_string(row), list);
    }
    void bringToFront(WindowHandle window) override { record("front", window); }

private:
    struct Window {
        std::string windowClass;
        std::int32_t id = 0;
        std::string text;
        std::int64_t process = 0;
        std::vector<WindowHandle> children;
        std::vector<std::string> rows;
    };

    template <typename T> T field(WindowHandle window, T Window::*member)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_windows.find(window);
        return it != m_windows.end() ? it->second.*member : T{};
    }
    bool record(const std::string& what, WindowHandle window)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_actions.push_back(what + " @" + std::to_string(window));
        return true;
    }
    void appendBelow(WindowHandle window, std::vector<WindowHandle>& found)
    {
        for (WindowHandle child : m_windows[window].children) {
            found.push_back(child);
            appendBelow(child, found);
        }
    }

    std::mutex m_mutex;
    std::map<WindowHandle, Window> m_windows;
    std::vector<WindowHandle> m_topLevel;
    std::vector<std::string> m_actions;
    WindowHandle m_next = 0;
};

// A clock whose pauses step a fake time and are counted; stop makes them fail.
class SteppingAutomationClock : public AutomationClock {
public:
    std::int64_t nowMillis() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    bool sleepMillis(std::int64_t millis) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return false;
        m_now += millis;
        pauses.push_back(millis);
        return true;
    }
    void stop() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    std::vector<std::int64_t> pauses;

private:
    std::mutex m_mutex;
    std::int64_t m_now = 1000000;
    bool m_stopped = false;
};

// The real clock, which holds the automation's thread at its first look at the time or first
// pause until another thread sets a flag (up to a minute, or until stopped): the test sees what it
// waits for before the automation acts. The thread that made the clock is never held.
class ClockHeldUntil : public RealAutomationClock {
public:
    explicit ClockHeldUntil(const std::atomic<bool>& flag) : m_flag(flag) {}
    std::int64_t nowMillis() override
    {
        hold();
        return RealAutomationClock::nowMillis();
    }
    bool sleepMillis(std::int64_t millis) override
    {
        hold();
        return RealAutomationClock::sleepMillis(millis);
    }
    void stop() override
    {
        m_stopped = true;
        RealAutomationClock::stop();
    }

private:
    void hold()
    {
        if (std::this_thread::get_id() == m_maker)
            return;
        for (int waited = 0; !m_flag.load() && !m_stopped.load() && waited < 60000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::atomic<bool>& m_flag;
    std::atomic<bool> m_stopped = false;
    const std::thread::id m_maker = std::this_thread::get_id();
};

} // namespace pelrano::test
