#include "startup/pending_open.h"

namespace pelrano {

PendingOpen& pendingOpen()
{
    static PendingOpen record;
    return record;
}

std::uint32_t fileTypeFromPath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() < nameStart + 4 || path[path.size() - 4] != '.')
        return 0;
    std::uint32_t type = 0;
    for (std::size_t i = path.size() - 4; i < path.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        type = (type << 8) | static_cast<unsigned char>(c);
    }
    return type;
}

void parseCommandLine(const std::string& text, PendingOpen& record)
{
    std::string path = text;
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
        if (!path.empty() && path.back() == '"')
            path.pop_back();
    }
    record.path = path;
    record.fileType = fileTypeFromPath(path);
    record.pending = true;
}

} // namespace pelrano
