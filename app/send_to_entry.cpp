#include "app/send_to_entry.h"

#include "core/bytes/data_file_io.h"
#include "settings/program_folders.h"

namespace pelrano {

namespace {

// A string value of a desktop entry: no line breaks, a backslash doubled.
std::string entryValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            out += ' ';
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string sendToEntryText(const std::string& name, const std::string& programPath)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           entryValue(name) +
           "\n"
           "Exec=" +
           desktopExecCommand(programPath) +
           " %F\n"
           "Terminal=false\n";
}

bool writeSendToEntry(const std::string& folder, const std::string& name, const std::string& programPath)
{
    // A path no Exec line can carry (a line break in it) gets no entry.
    if (desktopExecCommand(programPath).empty())
        return false;
    const std::string path = folder + kSendToEntryFileName;
    const std::string text = sendToEntryText(name, programPath);
    // Readers never see a half-written file: a temporary beside it is renamed over it.
    return fileio::replaceFileWithBytes(path, text, 0644).ok();
}

} // namespace pelrano
