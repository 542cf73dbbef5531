#include "core/errors/contract.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pelrano {

namespace {

void writeAll(const char* text) noexcept
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return; // nothing more can be told
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

void contractBroken(const char* file, int line, const char* expression) noexcept
{
    // The line number in decimal, built without the heap or a locale.
    char number[16];
    char* end = number + sizeof(number) - 1;
    *end = '\0';
    unsigned value = line < 0 ? 0U : static_cast<unsigned>(line);
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && end > number);
    writeAll(file);
    writeAll(":");
    writeAll(end);
    writeAll(": contract broken: ");
    writeAll(expression);
    writeAll("\n");
    std::abort();
}

} // namespace pelrano
