#include "server/clips/clip_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <unordered_set>

#include "core/bytes/unique_dir.h"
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

// The names of the folder's entries, read once.
std::unordered_set<std::string> clipFolderNames(const UString& folder)
{
    std::unordered_set<std::string> names;
    const UniqueDir dir = UniqueDir::open(utf8Of(folder));
    if (!dir.valid())
        return names;
    while (const dirent* entry = ::readdir(dir.get()))
        names.insert(entry->d_name);
    return names;
}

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

bool NewClipFile::create(int folderFd, std::vector<ClipRange> slices)
{
    if (!m_part.create(folderFd).ok())
        return false;
    m_slices = std::move(slices);
    m_done = 0;
    m_total = 0;
    for (const ClipRange& range : m_slices)
        m_total += range.length;
    return true;
}

bool NewClipFile::copy(std::int64_t bytes)
{
    if (!m_part.open())
        return false;
    std::int64_t start = 0;
    const std::int64_t end = m_done + std::min(m_total - m_done, std::max<std::int64_t>(bytes, 1));
    bool written = true;
    try {
        for (const ClipRange& range : m_slices) {
            const std::int64_t from = std::max(m_done, start);
            const std::int64_t to = std::min(end, start + range.length);
            if (from < to) {
                written =
                    range.source->writeRangeAt(m_part.fd(), range.offset + (from - start), to - from, from)
                        .ok();
                if (!written)
                    break;
            }
            start += range.length;
            if (start >= end)
                break;
        }
    } catch (const CException&) {
        written = false;
    }
    if (!written) {
        discard();
        return false;
    }
    m_done = end;
    return true;
}

bool NewClipFile::finish(const std::function<std::string()>& nextName, std::string& storedName)
{
    if (!m_part.open() || !copied())
        return false;
    return m_part.commit(nextName, storedName).ok();
}

bool writeNewClipFile(const std::string& path, const std::vector<ClipRange>& slices)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    NewClipFile file;
    if (!folderFd.valid() || !file.create(folderFd.get(), slices))
        return false;
    while (!file.copied()) {
        if (!file.copy(std::numeric_limits<std::int64_t>::max()))
            return false;
    }
    bool offered = false;
    std::string stored;
    return file.finish(
        [&]() -> std::string {
            if (offered)
                return {};
            offered = true;
            return name;
        },
        stored);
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

ClipFileWriter::ClipFileWriter(ClipboardData& clip, ClipSaving saving)
    : m_clip(clip), m_saving(std::move(saving))
{
}

std::string ClipFileWriter::freeName(const UString& name)
{
    if (!m_namesRead) {
        m_taken = clipFolderNames(m_saving.folder);
        m_namesRead = true;
    }
    std::string candidate = utf8Of(name);
    if (m_taken.count(candidate) == 0)
        return candidate;
    // Numbering goes on from where the last item of the same name stopped, so many items named
    // alike cost one step each.
    int& counter = m_nextNumber[candidate];
    do {
        UString numbered;
        nextNumberedFileName(numbered, name, counter, "-");
        candidate = utf8Of(numbered);
    } while (m_taken.count(candidate) != 0);
    return candidate;
}

void ClipFileWriter::startItem(ClipboardItem& item)
{
    UString name;
    item.name.getLastComponent(name, "\\");
    auto current = std::make_unique<ItemFile>();
    UString& text = current->text;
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
    } else if (isText && decoded && m_writtenTexts.count(text.text()) != 0) {
        return;
    } else if ((isText && decoded && startsWithWebScheme(text)) || (isUrl && decoded)) {
        makeUrlFileData(m_shortcut, name, text);
        isShortcut = true;
        if (isUrl) {
            const auto found = m_writtenTexts.find(text.text());
            if (found != m_writtenTexts.end())
                current->replacedName = found->second;
        }
    } else if (isText || isUrl) {
        if (name.isEmpty())
            name = defaultClipName("TEXT_FILE_NAME", ".txt");
    } else if (name.isEmpty()) {
        name = defaultClipName("FILE", ".txt");
    }
    if (!decoded)
        text.clear();
    if (isShortcut)
        current->address = utf8Of(text);

    // Twice: dropping control characters may leave a leading dot that the second pass drops.
    sanitizeFileName(name, false);
    sanitizeFileName(name, false);
    std::vector<ClipRange> slices =
        isShortcut ? std::vector<ClipRange>{{&m_shortcut, 0, m_shortcut.length()}} : item.slices();
    if (!m_folder.valid())
        m_folder = UniqueFd(::open(utf8Of(m_saving.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.valid() || !current->file.create(m_folder.get(), std::move(slices))) {
        logPeerText("Error writing clip file: ", name);
        return;
    }
    current->name = name;
    m_current = std::move(current);
}

bool ClipFileWriter::copyCurrent(std::chrono::steady_clock::time_point end)
{
    NewClipFile& file = m_current->file;
    do {
        if (!file.copy(kClipCopyStep)) {
            logPeerText("Error writing clip file: ", m_current->name);
            m_current.reset();
            return true;
        }
    } while (!file.copied() && std::chrono::steady_clock::now() < end);
    if (!file.copied())
        return false;
    finishItem();
    return true;
}

void ClipFileWriter::finishItem()
{
    std::unique_ptr<ItemFile> current = std::move(m_current);
    int tries = 0;
    const auto nextName = [&]() -> std::string {
        if (tries++ >= kClipNameTries)
            return {};
        std::string chosen = freeName(current->name);
        m_taken.insert(chosen);
        return chosen;
    };
    std::string stored;
    if (!current->file.finish(nextName, stored)) {
        logPeerText("Error writing clip file: ", current->name);
        return;
    }
    UString storedPath = m_saving.folder;
    storedPath.appendComponent(UString(stored.c_str()), "/");
    const std::string path = utf8Of(storedPath);
    logPeerText("Saved clip file: ", UString(path.c_str()));
    m_saved.push_back({path, current->address});
    if (!current->replacedName.isEmpty()) {
        UString replaced = m_saving.folder;
        replaced.appendComponent(current->replacedName, "/");
        const std::string replacedPath = utf8Of(replaced);
        ::unlink(replacedPath.c_str());
        m_saved.erase(std::remove_if(m_saved.begin(), m_saved.end(),
                                     [&](const SavedClipFile& file) { return file.path == replacedPath; }),
                      m_saved.end());
    }
    if (!current->text.isEmpty()) {
        UString finalName;
        UString(path.c_str()).getLastComponent(finalName, "/");
        m_writtenTexts[current->text.text()] = finalName;
    }
}

bool ClipFileWriter::writeSome(std::chrono::steady_clock::duration budget)
{
    const auto end = std::chrono::steady_clock::now() + budget;
    for (bool first = true;; first = false) {
        if (m_current && !copyCurrent(end))
            return false;
        if (m_next >= m_clip.items.count())
            break;
        if (!first && std::chrono::steady_clock::now() >= end)
            return false;
        startItem(*m_clip.items.get(m_next++));
    }
    if (!m_finished) {
        m_finished = true;
        openSavedFiles();
    }
    return true;
}

void ClipFileWriter::openSavedFiles() const
{
    if (!m_saving.openFiles || m_saved.size() > kMaxOpenedClipFiles)
        return;
    for (const SavedClipFile& file : m_saved) {
        UString path(file.path.c_str());
        if (path.endsWithIgnoreCase(".txt"))
            continue;
        try {
            if (!file.address.empty()) {
                if (isWebAddressOpenable(file.address) && m_saving.openAddress)
                    m_saving.openAddress(file.address);
            } else if (isOpenableClipFile(file.path) && m_saving.openFile) {
                m_saving.openFile(file.path);
            }
        } catch (const CException&) {
            logCoreLine("Error opening new clip file");
        }
    }
}

std::vector<SavedClipFile> saveClipItemsToFiles(ClipboardData& clip, const ClipSaving& saving)
{
    ClipFileWriter writer(clip, saving);
    while (!writer.writeSome(std::chrono::hours(1))) {
    }
    return writer.saved();
}

} // namespace pelrano
