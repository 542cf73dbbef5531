#include "server/clips/clip_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/bytes/unique_dir.h"
#include "core/errors/c_exception.h"
#include "core/system/file_names.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/windows/menu_texts.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_files.h"
#include "server/clips/send_clip_request.h"
#include "server/files/part_file.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// How many bytes of a clipboard text name its clip file.
constexpr std::int64_t kClipNameBytes = 20;
// Clip files put back on the clipboard: the largest read.
constexpr std::int64_t kMaxClipFileForClipboard = 64 * 1024 * 1024;

UString trustEntry(const UString& sender, const std::string& address)
{
    UString entry = sender;
    entry += "\t";
    entry += UString(address.c_str());
    return entry;
}

[[noreturn]] void refuseClip(const char* key)
{
    throwAppException(AppException(kErrRefusedRequest, AppLanguage::lookup(key)));
}

UString withSender(const char* key, const UString& sender, const std::string& address)
{
    UString text = AppLanguage::lookup(key);
    text.replaceAll("^0", sender, false);
    text.replaceAll("^1", UString(address.c_str()), false);
    return text;
}

// The folder's change stamp (nanoseconds of its last change), -2 when it cannot be read.
std::int64_t folderStamp(const UString& folder)
{
    struct stat info {};
    if (::stat(utf8Of(folder).c_str(), &info) != 0)
        return -2;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec +
           static_cast<std::int64_t>(info.st_ino) * 7;
}

} // namespace

ClipboardReceiver::ClipboardReceiver(ClipManager& manager, UString sender, std::string address)
    : sender(std::move(sender)), address(std::move(address)), m_manager(manager)
{
}

void ClipboardReceiver::RunChore(std::int32_t*)
{
    ClipManager& manager = m_manager;
    const ClipManager::Environment& environment = manager.m_environment;
    if (environment.removeChore)
        environment.removeChore(this);
    // The question runs a loop of its own, in which the program may end: the manager, and this
    // receiver with it, are then gone when it returns.
    const LifeWatch life = manager.m_life.watch();
    struct EndsPrompt {
        ClipManager& manager;
        const LifeWatch& life;
        ~EndsPrompt()
        {
            if (life.alive())
                manager.endPrompt();
        }
    } ends{manager, life};

    logPeerText("Asking whether to accept a clip from ", trustEntry(sender, address));
    const UString message = withSender("RECEIVE_CLIPBOARD_FROM", sender, address);
    const UString checkTitle = withSender("ALWAYS_TRUST_SENDER", sender, address);
    bool alwaysTrust = false;
    // A copy: the manager's own may go while it runs.
    const std::function<bool(const UString&, const UString&, bool*)> ask = environment.ask;
    const bool accepted = ask && ask(message, checkTitle, &alwaysTrust);
    if (life.ended())
        return;
    if (alwaysTrust)
        manager.setSenderTrusted(sender, address, true);
    logPeerText(accepted ? "Clip accepted from " : "Clip declined from ", trustEntry(sender, address));
    if (accepted)
        manager.deliver(std::move(clip));
}

ClipManager::ClipManager(Preferences& settings, Environment environment)
    : m_settings(settings), m_environment(std::move(environment))
{
    // What clips being written when the program was killed left: their part files.
    if (m_environment.clipFolder) {
        const UniqueFd folder(
            ::open(utf8Of(m_environment.clipFolder()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            PartFile::removeStaleParts(folder.get());
    }
}

ClipManager::~ClipManager()
{
    if (m_receiver && m_environment.removeChore)
        m_environment.removeChore(m_receiver.get());
}

bool ClipManager::receiveClipboard(SendClipboardRequest& request, const std::string& peerAddress,
                                   std::function<void()> written)
{
    const UString& sender = request.getName();
    logPeerText("Clip received from ", trustEntry(sender, peerAddress));
    if (promptPending()) {
        logCoreLine(AppLanguage::lookup("CLIP_TRANSFER_PENDING", true).toMultiByte(kCodePageUTF8));
        refuseClip("CLIP_TRANSFER_PENDING");
    }
    if (m_settings.testFlag(PreferencesFlag::allowClipReceive) == 0)
        refuseClip("CLIPBOARD_TRANSFER_DISABLED");

    if (isTrusted(sender, peerAddress)) {
        auto clip = std::make_unique<ClipboardData>();
        request.readClipDataStream(*clip);
        if (m_environment.showMainWindow)
            m_environment.showMainWindow();
        return deliver(std::move(clip), std::move(written));
    }
    if (!m_environment.addChore || !m_environment.ask) {
        logCoreLine(AppLanguage::lookup("CLIP_SENDER_NOT_TRUSTED", true).toMultiByte(kCodePageUTF8));
        refuseClip("CLIP_SENDER_NOT_TRUSTED");
    }
    auto receiver = std::make_unique<ClipboardReceiver>(*this, sender, peerAddress);
    request.readClipDataStream(*receiver->clip);
    if (m_environment.showMainWindow)
        m_environment.showMainWindow();
    m_receiver = std::move(receiver);
    m_environment.addChore(m_receiver.get());
    return true;
}

bool ClipManager::isTrusted(const UString& sender, const std::string& address) const
{
    return m_settings.hiddenWarnings.contains(trustEntry(sender, address));
}

void ClipManager::setSenderTrusted(const UString& sender, const std::string& address, bool on)
{
    const UString entry = trustEntry(sender, address);
    if (on)
        m_settings.hiddenWarnings.addIfAbsent(entry);
    else
        m_settings.hiddenWarnings.deleteString(entry);
    if (m_environment.saveSettings)
        m_environment.saveSettings();
}

bool ClipManager::deliver(std::unique_ptr<ClipboardData> clip, std::function<void()> written)
{
    if (m_environment.clipboard != nullptr)
        putClipItemsOnClipboard(*clip, *m_environment.clipboard);
    else
        logCoreLine("No clipboard: the clip goes to the clip folder only");
    ClipSaving saving;
    saving.folder = m_environment.clipFolder ? m_environment.clipFolder() : UString();
    saving.openFiles = m_settings.testFlag(PreferencesFlag::dontOpenReceivedClips) == 0;
    saving.openFile = m_environment.openFile;
    saving.openAddress = m_environment.openAddress;
    if (saving.folder.isEmpty()) {
        logCoreLine("Error writing clip files: no clip folder");
        return true;
    }
    if (!m_environment.post) {
        saveClipItemsToFiles(*clip, saving);
        return true;
    }
    // Even a clip of one item may hold gigabytes: every clip is written on later passes, and
    // its sender hears of it once its files are there.
    auto writer = std::make_unique<ClipFileWriter>(*clip, std::move(saving));
    m_writing->push_back(ClipWrite{std::move(clip), std::move(writer), std::move(written)});
    if (m_writing->size() == 1) {
        std::weak_ptr<std::deque<ClipWrite>> queue = m_writing;
        m_environment.post([queue, post = m_environment.post] { writeNextSlice(queue, post); });
    }
    return false;
}

void ClipManager::writeNextSlice(const std::weak_ptr<std::deque<ClipWrite>>& queue,
                                 const std::function<void(std::function<void()>)>& post)
{
    const std::shared_ptr<std::deque<ClipWrite>> writing = queue.lock();
    if (!writing || writing->empty())
        return;
    bool done = true;
    try {
        done = writing->front().writer->writeSome(kClipWriteSlice);
    } catch (const CException&) {
        logCoreLine("Error writing clip files");
    }
    std::function<void()> written;
    if (done) {
        written = std::move(writing->front().written);
        writing->pop_front();
    }
    if (!writing->empty())
        post([queue, post] { writeNextSlice(queue, post); });
    // Last: answering the sender may let its next clip in, which then finds the queue's next
    // pass posted already or posts it itself.
    if (written)
        written();
}

void ClipManager::endPrompt()
{
    m_receiver.reset();
}

UString ClipManager::getClipFilePath(const ClipFile& file) const
{
    UString path = m_environment.clipFolder ? m_environment.clipFolder() : UString();
    path.appendComponent(file.name, "/");
    return path;
}

UString ClipManager::clipboardItemName(ClipboardItem& item)
{
    UString name;
    if (item.type == "jpg") {
        name = AppLanguage::lookup("IMAGE_FILE_NAME");
        name += ".jpg";
        return name;
    }
    if (!(item.type == "text") && !(item.type == "url"))
        return name;
    unsigned char head[kClipNameBytes];
    std::int64_t n = std::min(kClipNameBytes, item.dataLength());
    item.readBytes(head, 0, n);
    const bool utf8 = n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
    // A cut inside a UTF-8 character moves back to the character's start.
    while (utf8 && n > 3 && n < item.dataLength()) {
        unsigned char next = 0;
        item.readBytes(&next, n, 1);
        if ((next & 0xC0) != 0x80)
            break;
        --n;
    }
    UString text;
    if (utf8)
        text.assignBytes(reinterpret_cast<const char*>(head) + 3, n - 3, kCodePageUTF8);
    else
        text = UString(reinterpret_cast<const char*>(head), n);
    text.replaceAll("\r\n", " ", false);
    text.replaceAll("\n", " ", false);
    text.replaceAll("\r", " ", false);
    text.trim();
    makeValidFileName(name, text, false);
    name.trim();
    if (name.isEmpty())
        name = AppLanguage::lookup("TEXT_FILE_NAME");
    name += ".txt";
    return name;
}

void ClipManager::updateClipboardActions()
{
    if (m_environment.clipboard == nullptr || !m_environment.clipFolder)
        return;
    try {
        const auto hash = static_cast<std::int32_t>(clipboardContentHash(*m_environment.clipboard));
        if (hash == m_settings.clipboardSequence)
            return;
        m_settings.clipboardSequence = hash;
        logCoreLine("Updating clipboard actions");
        ClipboardData clip;
        readSystemClipboard(clip, *m_environment.clipboard);
        if (clip.items.count() == 0)
            return;
        const UString folder = m_environment.clipFolder();
        for (std::int32_t i = 0; i < clip.items.count(); ++i) {
            ClipboardItem& item = *clip.items.get(i);
            const UString name = clipboardItemName(item);
            if (name.isEmpty())
                continue;
            UString path = folder;
            path.appendComponent(name, "/");
            uniqueFilePath(path, "#", false);
            UString extension;
            path.getExtension(extension);
            UString line = "Adding clip action: .";
            line += extension;
            logCoreLine(line.toMultiByte(kCodePageUTF8));
            if (!writeNewClipFile(utf8Of(path), item.slices()))
                logPeerText("Error writing clipboard file: ", path);
        }
        readClipFolder();
    } catch (const CException& failure) {
        logCoreLine("Error reading clipboard actions");
    }
}

void ClipManager::putFilesOnClipboard(const std::vector<ClipFile>& chosen)
{
    if (m_environment.clipboard == nullptr)
        return;
    ClipboardData clip;
    // The path each item came from.
    std::vector<std::pair<ClipboardItem*, std::string>> sources;
    for (const ClipFile& file : chosen) {
        const char* type = file.name.endsWithIgnoreCase(".txt")   ? "text"
                           : file.name.endsWithIgnoreCase(".jpg") ? "jpg"
                                                                  : nullptr;
        if (type == nullptr)
            continue;
        const std::string path = utf8Of(getClipFilePath(file));
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size > kMaxClipFileForClipboard)
            continue;
        auto item = std::make_unique<ClipboardItem>(type);
        item->name = file.name;
        if (!item->getData().loadFromFile(UString(path.c_str())))
            continue;
        sources.emplace_back(item.get(), path);
        clip.add(item.release());
    }
    if (clip.items.count() == 0)
        return;
    m_busy = true;
    try {
        putClipItemsOnClipboard(clip, *m_environment.clipboard);
        std::string lastPicture;
        for (const auto& [item, path] : sources) {
            if (item->type == "text")
                ::unlink(path.c_str());
            else
                lastPicture = path;
        }
        if (!lastPicture.empty())
            ::unlink(lastPicture.c_str());
        updateClipboardActions();
    } catch (const CException&) {
        logCoreLine("Error copying clip archive files");
    }
    m_busy = false;
}

void ClipManager::openClipFolder()
{
    if (!m_environment.openFolder || !m_environment.clipFolder)
        return;
    const UString folder = m_environment.clipFolder();
    if (folder.isEmpty()) {
        logCoreLine("Error opening the clip folder: no clip folder");
        return;
    }
    m_environment.openFolder(utf8Of(folder));
}

void ClipManager::setClipboardText(const UString& text)
{
    if (m_environment.clipboard == nullptr) {
        logCoreLine("No clipboard: the text is not copied");
        return;
    }
    try {
        m_environment.clipboard->setContent(text, QImage());
    } catch (const CException& failure) {
        alertException(failure, "");
    }
}

void ClipManager::readClipFolder()
{
    m_clipFiles.clear();
    const UString folder = m_environment.clipFolder ? m_environment.clipFolder() : UString();
    m_folderStamp = folderStamp(folder);
    const std::string path = utf8Of(folder);
    if (const UniqueDir dir = UniqueDir::open(path); dir.valid()) {
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] == '.')
                continue;
            struct stat info {};
            const std::string file = path + "/" + entry->d_name;
            if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            ClipFile record;
            record.name = UString(entry->d_name);
            record.time = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
            record.size = info.st_size;
            m_clipFiles.push_back(std::move(record));
        }
    }
    std::sort(m_clipFiles.begin(), m_clipFiles.end(), [](const ClipFile& a, const ClipFile& b) {
        if (a.time != b.time)
            return a.time > b.time;
        return a.name.text() < b.name.text();
    });
    if (m_environment.refreshPreview)
        m_environment.refreshPreview();
}

void ClipManager::idle()
{
    if (m_busy || !m_environment.clipFolder)
        return;
    if (folderStamp(m_environment.clipFolder()) == m_folderStamp)
        return;
    readClipFolder();
}

} // namespace pelrano
