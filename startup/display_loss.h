#pragma once

#include <functional>

namespace pelrano {

// The end of a desktop instance whose display went away (the X server ended, the connection to it
// broke). Qt ends the process at once then (exit 1, straight after its warning "The X11
// connection broke ..."), with no chance for the loop to unwind: while a watch lives, that
// warning, when it comes on the main thread, first runs the given end, which finishes the
// program's work and its log without the display and ends the process itself. Every other message
// goes on to the handler that was installed before.
//
// One at a time; main thread.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(std::function<void()> end);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

    // The start of Qt's warning that the display's connection broke.
    static constexpr const char* kBrokenConnection = "The X11 connection broke";
};

} // namespace pelrano
