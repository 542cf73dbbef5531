#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// The lines of the main window's message area, kept so that they can be read back: the newest
// kMaxLines, oldest first. Adding a line never fails: beyond kMaxLines the oldest go.
//
// Thread: any. The display is called with the log's lock held, so it sees the lines in the
// order they were added and is never called once setDisplay has replaced it.
class MessageLog {
public:
    static constexpr std::size_t kMaxLines = 500;
    using Display = std::function<void(const UString& line)>;

    // Where added lines are shown as well; empty: nowhere.
    void setDisplay(Display display);
    // Adds the line and hands it to the display.
    void append(const UString& line);
    // The lines, oldest first.
    std::vector<UString> lines() const;
    // Replaces every line by this one; the display is not told.
    void restartWith(const UString& line);

private:
    mutable std::mutex m_lock;
    std::deque<UString> m_lines;
    Display m_display;
};

} // namespace pelrano
