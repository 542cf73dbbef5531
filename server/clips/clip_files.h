#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "server/clips/clip_item.h"
#include "server/files/part_file.h"

namespace pelrano {

// "text" and "url" items up to this size are decoded (deduplication, web addresses); longer
// ones are saved as they are, file to file.
inline constexpr std::int64_t kMaxDecodedClipText = 16 * 1024 * 1024;
// At most this many saved files are opened; with more, none is.
inline constexpr std::size_t kMaxOpenedClipFiles = 3;
// A large item is copied into its file this many bytes at a step, so that a slice of the
// writer ends soon after its time is up whatever the item's size.
inline constexpr std::int64_t kClipCopyStep = std::int64_t{4} << 20;

// Where and how received clips are saved.
struct ClipSaving {
    // The clip folder (made by the caller), without a final "/".
    UString folder;
    // The settings ask for saved files to be opened (flag 0x40000000 clear).
    bool openFiles = true;
    // Opens a saved file (UTF-8 path) / a web address with the desktop; empty: nothing opens.
    std::function<bool(const std::string& path)> openFile;
    std::function<bool(const std::string& address)> openAddress;
};

// What one save wrote: the paths in order, and the web address of each ".url" file among them.
struct SavedClipFile {
    std::string path;
    std::string address;
};

// name := a short file name for the web address ending in ".url": the address without its
// scheme (up to and including the first ":/") and leading "/", every "/" made "-", cut to 20
// characters and "..." when longer; the translation of "URL" when nothing is left.
void urlFileName(UString& name, const UString& address);
// The buffer := the internet shortcut of the address ("[InternetShortcut]" CR LF "URL=" and
// the address, UTF-8 with a byte-order mark when the address needs it); an empty name is set
// with urlFileName.
DataBuffer& makeUrlFileData(DataBuffer& buffer, UString& name, const UString& address);

// Writes the items of a received clip as new files of the clip folder (ClipFileWriter, all at
// once):
// - the name is the item's name after its last backslash, made a valid file name (no leading
//   dots, "/" made "-", control characters dropped, at most 255 bytes), else "Image.jpg",
//   "Image.png", "Text.txt" or "File.txt" by the type; "-2", "-3"... make it unique: the
//   folder's names are read once and the numbering of a name goes on from the last item that
//   had it, so items named alike cost time linear in their count;
// - a "text" whose text an earlier item of the clip saved is skipped; a "text" starting with
//   "http://" or "https://" and every "url" item become a ".url" shortcut, replacing the file of
//   an earlier item with the same text;
// - each file is whole or absent (NewClipFile): written under a part name, never through a
//   link, mode 0644, the items' bytes copied file to file, and renamed without replacing
//   anything once complete;
// - with openFiles and at most three saved files, each that is not ".txt" is opened: a ".url"
//   file as its http or https address, another file only when its extension and its content
//   both say JPEG, PNG, GIF, WebP, BMP or PDF. A received file is never run.
// Failures are logged per item and the other items are still saved. Main thread.
std::vector<SavedClipFile> saveClipItemsToFiles(ClipboardData& clip, const ClipSaving& saving);

// A new file of the clip folder being filled, whole or absent: its bytes are copied from slices
// step by step into a part file (PartFile), which gets its name only once all are there. A
// file given up or not finished is removed; one a killed writer left, the clip manager's start
// removes. One thread at a time.
class NewClipFile {
public:
    // Creates the part file in the folder for the bytes of the slices, which must outlive the
    // copy; false when it cannot be made.
    [[nodiscard]] bool create(int folderFd, std::vector<ClipRange> slices);
    // Copies up to `bytes` more (at least one byte when any is left); false when a write fails
    // (the file is then removed).
    [[nodiscard]] bool copy(std::int64_t bytes);
    bool copied() const { return m_done >= m_total; }
    // Gives the copied file the first free name that `nextName` offers (PartFile::commit); false,
    // with the file removed, when it cannot.
    [[nodiscard]] bool finish(const std::function<std::string()>& nextName, std::string& storedName);
    // Removes a file that is not finished; nothing when none is open.
    void discard() { m_part.discard(); }
    bool open() const { return m_part.open(); }

private:
    PartFile m_part;
    std::vector<ClipRange> m_slices;
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
};

// The same save a slice at a time, so that the main loop can serve other peers between slices.
// The clip and the folder's files must stay while the writer lives. Main thread.
class ClipFileWriter {
public:
    ClipFileWriter(ClipboardData& clip, ClipSaving saving);

    // Writes items until all are written or the budget has passed (at least one item, or one
    // copy step of a large one, per call; a large item's bytes go kClipCopyStep at a time, so a
    // call overruns its budget by one step at most); once all are, opens the saved files as
    // above. True when every item is done.
    bool writeSome(std::chrono::steady_clock::duration budget);
    const std::vector<SavedClipFile>& saved() const { return m_saved; }
    // Items handled so far (the one being copied included).
    std::int32_t itemsDone() const { return m_next; }

private:
    // What becomes of an item once its file is complete.
    struct ItemFile {
        NewClipFile file;
        // The name it is to have (made free when it is complete).
        UString name;
        // The web address of a shortcut; the decoded text; the earlier file it replaces.
        std::string address;
        UString text;
        UString replacedName;
    };

    // Decides the item's name and bytes and creates its file (m_current); nothing for a
    // skipped item or one whose file cannot be made.
    void startItem(ClipboardItem& item);
    // Copies the current file's bytes until they are all copied or `end` has passed; true when
    // the file is over (finished or given up).
    bool copyCurrent(std::chrono::steady_clock::time_point end);
    void finishItem();
    // The first name not yet taken in the folder: the name, else its next numbered form.
    std::string freeName(const UString& name);
    void openSavedFiles() const;

    ClipboardData& m_clip;
    ClipSaving m_saving;
    // The clip folder, opened at the first item.
    UniqueFd m_folder;
    std::int32_t m_next = 0;
    // The item whose file is being copied, with the shortcut text its slices may point into.
    std::unique_ptr<ItemFile> m_current;
    DataBuffer m_shortcut;
    bool m_finished = false;
    bool m_namesRead = false;
    std::unordered_set<std::string> m_taken;
    std::unordered_map<std::string, int> m_nextNumber;
    // Decoded text -> the final name it was saved under.
    std::map<std::u16string, UString> m_writtenTexts;
    std::vector<SavedClipFile> m_saved;
};

// Whether a saved file may be opened: its extension and its sniffed content are both one of
// the picture and document types above, and the same.
bool isOpenableClipFile(const std::string& path);

// Writes the slices into a new file at path (as NewClipFile: whole under that name, or no file);
// false, with no file left, when it cannot (also when the name is taken).
[[nodiscard]] bool writeNewClipFile(const std::string& path, const std::vector<ClipRange>& slices);

} // namespace pelrano
