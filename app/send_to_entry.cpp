#include "app/send_to_entry.h"

#include <cstdio>
#include <fstream>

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

// The program as one quoted argument of an Exec line: inside the quotes '"', '`', '$' and '\'
// are escaped with a backslash and '%' is doubled; then the value is escaped as any string.
std::string execArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return entryValue(quoted);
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
           execArgument(programPath) +
           " %F\n"
           "Terminal=false\n";
}

bool writeSendToEntry(const std::string& folder, const std::string& name, const std::string& programPath)
{
    const std::string path = folder + kSendToEntryFileName;
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << sendToEntryText(name, programPath);
        if (!file.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace pelrano
