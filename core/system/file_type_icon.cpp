#include "core/system/file_type_icon.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/system/system_utils.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

struct IconRow {
    std::string_view extensions; // blank-separated, lower case, without dots
    std::string_view iconNames;  // blank-separated, most specific first
};

constexpr IconRow kIconRows[] = {
    {"pdf", "application-pdf x-office-document"},
    {"doc docx odt rtf pages", "x-office-document"},
    {"xls xlsx ods csv numbers", "x-office-spreadsheet"},
    {"ppt pptx odp key", "x-office-presentation"},
    {"txt log text md", "text-x-generic"},
    {"htm html xhtml", "text-html text-x-generic"},
    {"xml json", "text-x-script text-x-generic"},
    {"jpg jpeg png gif bmp tif tiff heic webp pict raw", "image-x-generic"},
    {"mp3 wav m4a aac flac ogg", "audio-x-generic"},
    {"mp4 mov avi mkv m4v webm", "video-x-generic"},
    {"zip gz tgz tar 7z rar bz2 xz", "package-x-generic"},
    {"vcf", "x-office-address-book"},
    {"ics", "x-office-calendar"},
    {"eml", "message-rfc822 text-x-generic"},
};

constexpr std::string_view kGenericIcons = "application-x-generic text-x-generic";
constexpr const char* kThemes[] = {"hicolor", "Adwaita"};

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<std::string> iconNamesFor(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    std::vector<std::string> names;
    for (const IconRow& row : kIconRows) {
        const std::vector<std::string> extensions = words(row.extensions);
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            names = words(row.iconNames);
    }
    for (std::string& generic : words(kGenericIcons))
        names.push_back(std::move(generic));
    return names;
}

std::vector<std::string> iconFolders()
{
    std::vector<std::string> dataDirs;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home != nullptr && home[0] == '/')
        dataDirs.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user != nullptr && user[0] == '/')
        dataDirs.push_back(std::string(user) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::replace(list.begin(), list.end(), ':', ' ');
    for (std::string& dir : words(list)) {
        if (dir.front() == '/')
            dataDirs.push_back(std::move(dir));
    }
    std::vector<std::string> folders;
    for (const std::string& dir : dataDirs) {
        for (const char* theme : kThemes)
            folders.push_back(dir + "/icons/" + theme + "/32x32/mimetypes/");
    }
    return folders;
}

} // namespace

bool fileTypeIconPNG(DataBuffer& out, const char* extension)
{
    out.clear();
    std::string_view ext = extension != nullptr ? extension : "";
    if (ext.starts_with('.'))
        ext.remove_prefix(1);
    const std::vector<std::string> folders = iconFolders();
    for (const std::string& name : iconNamesFor(std::string(ext))) {
        for (const std::string& folder : folders) {
            DataBuffer icon;
            if (!icon.loadFromFile(UString((folder + name + ".png").c_str())))
                continue;
            UString type;
            if (!fileTypeFromMagic(type, icon.data(), icon.length()) || type.text() != u"png")
                continue;
            out.appendBytes(icon.data(), icon.length());
            return true;
        }
    }
    return false;
}

} // namespace pelrano
