#include "server/clips/clip_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <map>

#include "core/bytes/unique_fd.h"
#include "core/errors/c_exception.h"
#include "core/system/file_names.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

// Tries of a unique name when another writer takes the name first.
constexpr int kClipNameTries = 20;

bool startsWithWebScheme(const UString& text)
{
    return text.startsWith("http://") || text.startsWith("https://");
}

UString defaultClipName(const char* key, const char* extension)
{
    UString name = AppLanguage::lookup(key);
    name += extension;
    return name;
}

// The decoded text of a "text" or "url" item that is small enough; false otherwise.
bool decodedClipText(ClipboardItem& item, UString& text)
{
    DataBuffer bytes;
    if (!item.readAll(bytes, kMaxDecodedClipText))
        return false;
    text = UString(bytes);
    return true;
}

// Creates the file exclusively under the name, numbered while the name is taken (also by a
// link that points nowhere); the final path, or empty.
std::string createUniqueClipFile(const UString& folder, const UString& name,
                                 const std::vector<ClipRange>& slices)
{
    UString path = folder;
    path.appendComponent(name, "/");
    uniqueFilePath(path, "-", false);
    int counter = 2;
    for (int attempt = 0; attempt < kClipNameTries; ++attempt) {
        const std::string target = utf8Of(path);
        if (writeNewClipFile(target, slices))
            return target;
        if (errno != EEXIST)
            return {};
        UString next;
        nextNumberedFileName(next, name, counter, "-");
        path = folder;
        path.appendComponent(next, "/");
    }
    return {};
}

bool isWebAddressOpenable(const std::string& address)
{
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

} // namespace

void urlFileName(UString& name, const UString& address)
{
    std::u16string text = address.text();
    const std::size_t scheme = text.find(u":/");
    if (scheme != std::u16string::npos) {
        text.erase(0, scheme + 2);
        text.erase(0, text.find_first_not_of(u'/') == std::u16string::npos ? text.size()
                                                                           : text.find_first_not_of(u'/'));
    }
    std::replace(text.begin(), text.end(), u'/', u'-');
    if (text.size() > 20) {
        text.resize(20);
        text += u"...";
    }
    name.assignWide(text.c_str(), static_cast<std::int64_t>(text.size()));
    if (name.isEmpty())
        name = AppLanguage::lookup("URL");
    name += ".url";
}

DataBuffer& makeUrlFileData(DataBuffer& buffer, UString& name, const UString& address)
{
    if (name.isEmpty())
        urlFileName(name, address);
    UString shortcut = "[InternetShortcut]\r\nURL=";
    shortcut += address;
    buffer.clear();
    buffer.appendText(shortcut, true);
    return buffer;
}

bool writeNewClipFile(const std::string& path, const std::vector<ClipRange>& slices)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return false;
    bool written = ::fchmod(fd.get(), 0644) == 0;
    try {
        std::int64_t at = 0;
        for (const ClipRange& range : slices) {
            written = written && range.source->writeRangeAt(fd.get(), range.offset, range.length, at);
            at += range.length;
        }
    } catch (const CException&) {
        written = false;
    }
    if (::close(fd.release()) != 0)
        written = false;
    if (!written) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error == EEXIST ? EIO : error;
    }
    return written;
}

bool isOpenableClipFile(const std::string& path)
{
    static const char* const kOpenable[] = {"image/jpeg", "image/png", "image/gif",
                                            "image/webp", "image/bmp", "application/pdf"};
    const QMimeDatabase types;
    const QString file = QString::fromStdString(path);
    const QString byName = types.mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
    const QString byContent = types.mimeTypeForFile(file, QMimeDatabase::MatchContent).name();
    if (byName != byContent)
        return false;
    return std::any_of(std::begin(kOpenable), std::end(kOpenable),
                       [&](const char* type) { return byName == QLatin1String(type); });
}

std::vector<SavedClipFile> saveClipItemsToFiles(ClipboardData& clip, const ClipSaving& saving)
{
    std::vector<SavedClipFile> saved;
    // Decoded text -> the final name it was saved under.
    std::map<std::u16string, UString> writtenTexts;

    for (std::int32_t i = 0; i < clip.items.count(); ++i) {
        ClipboardItem& item = *clip.items.get(i);
        UString name;
        item.name.getLastComponent(name, "\\");
        UString text;
        UString replacedName;
        DataBuffer shortcut;
        bool isShortcut = false;
        const bool isText = item.type == "text";
        const bool isUrl = item.type == "url";
        const bool decoded = (isText || isUrl) && decodedClipText(item, text);

        if (item.type == "jpg") {
            if (name.isEmpty())
                name = defaultClipName("IMAGE_FILE_NAME", ".jpg");
        } else if (item.type == "public.png") {
            if (name.isEmpty())
                name = defaultClipName("IMAGE_FILE_NAME", ".png");
        } else if (isText && decoded && writtenTexts.count(text.text()) != 0) {
            continue;
        } else if ((isText && decoded && startsWithWebScheme(text)) || (isUrl && decoded)) {
            makeUrlFileData(shortcut, name, text);
            isShortcut = true;
            if (isUrl) {
                const auto found = writtenTexts.find(text.text());
                if (found != writtenTexts.end())
                    replacedName = found->second;
            }
        } else if (isText || isUrl) {
            if (name.isEmpty())
                name = defaultClipName("TEXT_FILE_NAME", ".txt");
        } else if (name.isEmpty()) {
            name = defaultClipName("FILE", ".txt");
        }
        if (!decoded)
            text.clear();

        sanitizeFileName(name, false);
        std::vector<ClipRange> slices =
            isShortcut ? std::vector<ClipRange>{{&shortcut, 0, shortcut.length()}} : item.slices();
        const std::string path = createUniqueClipFile(saving.folder, name, slices);
        if (path.empty()) {
            logPeerText("Error writing clip file: ", name);
            continue;
        }
        logPeerText("Saved clip file: ", UString(path.c_str()));
        saved.push_back({path, isShortcut ? utf8Of(text) : std::string()});
        if (!replacedName.isEmpty()) {
            UString replaced = saving.folder;
            replaced.appendComponent(replacedName, "/");
            const std::string replacedPath = utf8Of(replaced);
            ::unlink(replacedPath.c_str());
            saved.erase(std::remove_if(saved.begin(), saved.end(),
                                       [&](const SavedClipFile& file) { return file.path == replacedPath; }),
                        saved.end());
        }
        if (!text.isEmpty()) {
            UString finalName;
            UString(path.c_str()).getLastComponent(finalName, "/");
            writtenTexts[text.text()] = finalName;
        }
    }

    if (!saving.openFiles || saved.size() > kMaxOpenedClipFiles)
        return saved;
    for (const SavedClipFile& file : saved) {
        UString path(file.path.c_str());
        if (path.endsWithIgnoreCase(".txt"))
            continue;
        try {
            if (!file.address.empty()) {
                if (isWebAddressOpenable(file.address) && saving.openAddress)
                    saving.openAddress(file.address);
            } else if (isOpenableClipFile(file.path) && saving.openFile) {
                saving.openFile(file.path);
            }
        } catch (const CException&) {
            logCoreLine("Error opening new clip file");
        }
    }
    return saved;
}

} // namespace pelrano
