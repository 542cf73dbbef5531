#pragma once

#include <cstdint>
#include <string>

namespace pelrano {

// A file handed to the application to open at its next idle pass: the first instance's command
// line, or a file-open request of the instance channel.
struct PendingOpen {
    std::string path;
    // The file's type: its final extension of a dot and three characters, lower-cased and packed
    // so that the value's bytes from the most significant read the characters in order ('.pdf');
    // 0 without such an extension.
    std::uint32_t fileType = 0;
    bool pending = false;
};

// The program's pending-open record (main thread only).
PendingOpen& pendingOpen();

// Fills the record from a file name and marks it pending: a text that starts with a double quote
// is taken from its second character and loses a double quote at its end.
void parseCommandLine(const std::string& text, PendingOpen& record);

} // namespace pelrano
