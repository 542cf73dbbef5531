#include "startup/os_description.h"

#include <sys/utsname.h>

#include <fstream>

namespace pelrano {

namespace {

constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;
constexpr std::size_t kMaxValueBytes = 4096;

std::string unquote(std::string_view value)
{
    std::string out;
    char quote = 0;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        quote = value.front();
        value.remove_prefix(1);
    }
    for (std::size_t i = 0; i < value.size() && out.size() < kMaxValueBytes; ++i) {
        char c = value[i];
        if (quote != 0 && c == quote)
            break;
        if (c == '\\' && quote != '\'' && i + 1 < value.size())
            c = value[++i];
        out += c;
    }
    return out;
}

} // namespace

std::string osReleasePrettyName(std::string_view content)
{
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, kKey.size()) == kKey)
            return unquote(line.substr(kKey.size()));
        start = end + 1;
    }
    return {};
}

OsDescription readOsDescription(const char* osReleasePath)
{
    OsDescription os;
    utsname names{};
    if (uname(&names) == 0)
        os.kernelRelease = names.release;
    std::ifstream in(osReleasePath, std::ios::binary);
    if (in) {
        std::string content(kMaxOsReleaseBytes, '\0');
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        content.resize(static_cast<std::size_t>(in.gcount()));
        os.distributionName = osReleasePrettyName(content);
    }
    return os;
}

std::string operatingSystemText(const OsDescription& os)
{
    return "Linux OS: " + os.kernelRelease + " " + os.distributionName;
}

} // namespace pelrano
