#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/threads/life_token.h"
#include "framework/loop/c_chore.h"
#include "server/clips/clip_files.h"
#include "server/clips/clip_item.h"

namespace pelrano {

class ClipboardDirector;
class ClipManager;
class Preferences;
class SendClipboardRequest;

// One file of the clip folder.
struct ClipFile {
    UString name;
    // Last write, seconds since 2001-01-01 UTC, and size; 0 when the file cannot be read.
    double time = 0;
    std::int64_t size = 0;
};

// The accept prompt of a clip from a sender that is not trusted: an idle chore that asks once,
// delivers the clip when accepted, and ends the pending state in every case. Owned by the clip
// manager, which it tells when it is over (and which then deletes it).
class ClipboardReceiver : public CChore {
public:
    ClipboardReceiver(ClipManager& manager, UString sender, std::string address);
    void RunChore(std::int32_t* sleep) override;

    const UString sender;
    const std::string address;
    std::unique_ptr<ClipboardData> clip = std::make_unique<ClipboardData>();

private:
    ClipManager& m_manager;
};

// The PC end of clipboard sharing: takes the clips that "sendClip" requests carry and puts
// them on the clipboard and into the clip folder, asking first about senders that are not
// trusted, one prompt at a time; keeps the list of the clip folder's files; mirrors the
// clipboard into the clip folder. Made once by start-up, in desktop and service mode. Main
// thread only.
//
// A sender is trusted under its name and the peer address it sends from: the settings' list
// (hiddenWarnings) holds entries "name" TAB "address", compared exactly.
class ClipManager {
public:
    struct Environment {
        // The clip folder, made when missing, without a final "/".
        std::function<UString()> clipFolder;
        // The clipboard; null in service mode (clips are then only saved).
        ClipboardDirector* clipboard = nullptr;
        // Adds and removes an idle chore; empty in service mode, where a sender that is not
        // trusted is refused at once.
        std::function<void(CChore*)> addChore;
        std::function<void(CChore*)> removeChore;
        // The modal accept prompt: true when accepted; *alwaysTrust the box's state.
        std::function<bool(const UString& message, const UString& checkTitle, bool* alwaysTrust)> ask;
        std::function<void()> showMainWindow;
        // Open a received file / web address with the desktop.
        std::function<bool(const std::string& path)> openFile;
        std::function<bool(const std::string& address)> openAddress;
        // Opens the clip folder (UTF-8 path) in the desktop's file manager.
        std::function<bool(const std::string& folder)> openFolder;
        // The clip preview shows clipFiles anew.
        std::function<void()> refreshPreview;
        // Writes the settings (after the trusted senders changed).
        std::function<void()> saveSettings;
        // Runs a task on a later pass of the main loop (the loop's poster, which lets other
        // events in between); empty: a received clip's files are all written before
        // receiveClipboard returns.
        std::function<void(std::function<void()>)> post;
    };

    // Removes the part files that clips being written when the program was killed left in the
    // clip folder (PartFile::removeStaleParts).
    ClipManager(Preferences& settings, Environment environment);
    ~ClipManager();
    ClipManager(const ClipManager&) = delete;
    ClipManager& operator=(const ClipManager&) = delete;

    // Handles a received clip from peerAddress. Raises kErrRefusedRequest while a prompt is
    // pending (the clip is dropped), when receiving clips is switched off, and in service mode
    // for a sender that is not trusted; passes on the errors of reading the clip and of the
    // clipboard. Otherwise a trusted sender's clip is delivered (see deliver), and another's
    // waits for the prompt. True when the sender may be answered now: the clip waits for the
    // prompt, or its files are all written. False when its files are still being written on later
    // loop passes: `written` is called on the pass that wrote the last of them (and never once
    // the manager is gone).
    bool receiveClipboard(SendClipboardRequest& request, const std::string& peerAddress,
                          std::function<void()> written = {});
    bool promptPending() const { return m_receiver != nullptr; }

    bool isTrusted(const UString& sender, const std::string& address) const;
    void setSenderTrusted(const UString& sender, const std::string& address, bool on);

    // The clipboard, then the clip folder (see saveClipItemsToFiles). Without a poster the files
    // are all written before this returns (true). With one, they are written kClipWriteSlice at
    // a time on later loop passes, one clip after another in the order they came, so other peers
    // are served meanwhile, however many items and bytes a clip holds; the manager keeps the
    // clip until its last file is written and then calls `written` (false is returned).
    bool deliver(std::unique_ptr<ClipboardData> clip, std::function<void()> written = {});
    // Clips whose files are still being written.
    std::size_t clipsBeingWritten() const { return m_writing->size(); }
    static constexpr std::chrono::milliseconds kClipWriteSlice{4};

    // The chosen clip files' texts and last picture go on the clipboard; the ".txt" files and
    // the last ".jpg" that reached it leave the folder, and the watcher writes the clipboard
    // back as the newest clip files. Failures are logged.
    void putFilesOnClipboard(const std::vector<ClipFile>& chosen);
    // The clipboard watcher: when the clipboard's content hash differs from the stored one,
    // stores it and writes the clipboard's text and picture as new clip files.
    void updateClipboardActions();
    // Rebuilds clipFiles: the regular files of the clip folder, not hidden, newest first,
    // equal times by name.
    void readClipFolder();
    // The idle step: readClipFolder when the folder changed since the last time and no
    // putFilesOnClipboard runs.
    void idle();
    const std::vector<ClipFile>& clipFiles() const { return m_clipFiles; }
    // Opens the clip folder in the desktop's file manager; nothing in service mode.
    void openClipFolder();
    // Replaces the clipboard's content by the text, for other parts of the program (an empty
    // text empties it). A failure of the clipboard is shown as an alert; in service mode, with
    // no clipboard, it is logged.
    void setClipboardText(const UString& text);

    // The clip folder + "/" + the file's name.
    UString getClipFilePath(const ClipFile& file) const;

    // The file name the watcher gives a clip item of the clipboard ("text" or "jpg"); empty for
    // other types.
    static UString clipboardItemName(ClipboardItem& item);

private:
    friend class ClipboardReceiver;
    // The prompt is over (the receiver is deleted).
    void endPrompt();

    Preferences& m_settings;
    Environment m_environment;
    // A clip and the writer of its files.
    struct ClipWrite {
        std::unique_ptr<ClipboardData> clip;
        std::unique_ptr<ClipFileWriter> writer;
        std::function<void()> written;
    };
    // Writes the next slice of the oldest clip, and posts itself again while any remain. The
    // posted task holds the queue weakly, so it does nothing once the manager is gone.
    static void writeNextSlice(const std::weak_ptr<std::deque<ClipWrite>>& queue,
                               const std::function<void(std::function<void()>)>& post);

    std::unique_ptr<ClipboardReceiver> m_receiver;
    // Lives as long as the manager: a prompt that returns after the manager went finds it ended.
    LifeToken m_life;
    std::shared_ptr<std::deque<ClipWrite>> m_writing = std::make_shared<std::deque<ClipWrite>>();
    std::vector<ClipFile> m_clipFiles;
    bool m_busy = false;
    // The folder's change time when it was last read; -1: never read.
    std::int64_t m_folderStamp = -1;
};

} // namespace pelrano
