#include "startup/pending_open.h"

#include "framework/windows/shell_helpers.h"

namespace pelrano {

PendingOpen& pendingOpen()
{
    static PendingOpen record;
    return record;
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
