#include "app/clip_send/clip_paths.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/system/logger.h"
#include "server/clips/clip_item.h"

namespace pelrano {

bool pathEndsWithIgnoringCase(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
        if (std::tolower(c) != tail[i])
            return false;
    }
    return true;
}

std::string lastPathComponent(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start);
}

const char* clipTypeOfPath(const std::string& path)
{
    if (pathEndsWithIgnoringCase(path, ".txt"))
        return "text";
    if (pathEndsWithIgnoringCase(path, ".jpg"))
        return "jpg";
    return "public.data";
}

int clipItemsFromPaths(const std::vector<std::string>& paths, ClipboardData& clip, Logger* logger)
{
    int added = 0;
    for (const std::string& path : paths) {
        std::error_code error;
        auto item = std::make_unique<ClipboardItem>(clipTypeOfPath(path));
        item->name = UString(lastPathComponent(path).c_str());
        if (!std::filesystem::is_regular_file(path, error) ||
            !item->getData().loadFromFile(UString(path.c_str()))) {
            if (logger != nullptr)
                logger->log(UString(("Not sent, cannot read \"" + path + "\"").c_str()));
            continue;
        }
        clip.add(item.release());
        ++added;
    }
    return added;
}

} // namespace pelrano
