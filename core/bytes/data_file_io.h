#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"

namespace pelrano {

class UString;

// The small POSIX file layer under the byte sources: opens that say who else may have the file
// open meanwhile (Share), whole-run reads and writes in bounded system calls, atomic
// replacement through a synced temporary file, the durable naming of a file written whole
// under a temporary name, copy and no-overwrite move.
namespace fileio {

// How an open treats the file at the path.
enum class OpenRule {
    ReadExisting, // read only; the file must exist
    CreateAlways, // read and write; created when missing, emptied when present
    OpenOrCreate, // read and write; an existing file keeps its content, a missing one is created
};

// Who else may have the file open while this open lasts.
enum class Share {
    None, // nobody: no other open of the file, in this process or another
    Read, // other shared readers only
};

// An open file descriptor with its share lock. Sharing is enforced by an in-process registry
// of open files (keyed by device and inode) together with flock(2) against other processes;
// both are taken before a CreateAlways open empties the file, so a refused open never
// destroys content. Closes on destruction. One thread at a time per object; the registry
// itself is thread-safe.
class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Success, or the errno of the failure (EWOULDBLOCK when the share rule refuses, EISDIR
    // when the path names something other than a regular file). An open file is closed first.
    SystemResult open(const std::string& path, OpenRule rule, Share share);
    // Closes the descriptor and releases the lock; the failure of close(2), which may report a
    // delayed write error. Success when none was open.
    SystemResult close();
    bool isOpen() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // Size on disk (EBADF when none is open).
    SystemValue<std::int64_t> size() const;

private:
    UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    Share m_share = Share::None;
};

// The path's UTF-8 form, as the system takes it.
std::string filePathOf(const UString& path);

// A file, folder or other entry exists at the path.
bool pathExists(const std::string& path);
// Removes the file at the path: success when the name is gone, else the failure (ENOENT for an
// empty path).
SystemResult removeFile(const std::string& path);

// Every byte, in system calls of at most 10,000,000 bytes; the failure of the first failing call
// (EIO for a write that moves nothing).
SystemResult writeAll(int fd, const void* data, std::int64_t count);
// Up to count bytes (fewer only at the end of the file), or the failure of a failing call.
SystemValue<std::int64_t> readAll(int fd, void* data, std::int64_t count);
// The same at an absolute file offset, the file position unmoved.
SystemResult writeAt(int fd, const void* data, std::int64_t count, std::int64_t fileOffset);
SystemValue<std::int64_t> readAt(int fd, void* data, std::int64_t count, std::int64_t fileOffset);

// Copies count bytes at fromOffset of one file to toOffset of another (or of the same file,
// ranges not overlapping) inside the kernel (copy_file_range), through memory in 1 MiB chunks
// where the kernel cannot (other file systems, older kernels). Neither file position moves.
// The failure of a failing call; EIO when the source ends before count bytes.
SystemResult copyRangeAt(int fromFd, std::int64_t fromOffset, int toFd, std::int64_t toOffset,
                         std::int64_t count);

// Creates a new file `prefix` + six random letters in the open folder folderFd, exclusively, mode
// 0600 (as mkostemp does, relative to a folder descriptor); its name into `made`. The new file's
// descriptor, or the failure of the open (EEXIST when a hundred names in a row were taken).
SystemValue<UniqueFd> createTempFile(int folderFd, const std::string& prefix, std::string& made);
// Whether a replaced file is synced to disk before it is renamed over the old one (and its
// folder after): ToDisk for content that must survive a crash of the system; ReadersOnly for
// a file that only describes the running program to other processes (they still see the old or
// the whole new content, never a part), which would be stale after a crash whatever it held,
// and whose writer must not wait for the disk.
enum class FileSync { ToDisk, ReadersOnly };

// What fills a new file through its descriptor: success, or the failure that ends the write.
using FileFill = std::function<SystemResult(int fd)>;

// Replaces target atomically: a temporary file beside it (created exclusively, mode 0600,
// then given `mode`, or with a negative mode the old file's permission bits when one exists) is
// filled by `fill`, synced to disk (as `sync` says) and renamed over target, and with ToDisk the
// folder is synced after the rename (a folder this process may write but not list cannot be
// synced, and is not). When fill fails (its failure is the answer) or raises (EIO), or any step
// before the rename fails, the temporary file is removed, target is untouched and the failure is
// the answer. A failed sync of the folder fails the call too: target then holds the new content,
// which may not survive a crash of the system.
SystemResult replaceFileAtomically(const std::string& target, const FileFill& fill, int mode = -1,
                                   FileSync sync = FileSync::ToDisk);
// The same with `bytes` as the whole new content.
SystemResult replaceFileWithBytes(const std::string& target, std::string_view bytes, int mode = -1,
                                  FileSync sync = FileSync::ToDisk);
// The same for the file `name` (a plain name) of the open folder folderFd, without the folder's
// sync: the new name survives a crash only once the caller has synced the folder (fsync of
// folderFd), which lets one sync serve several files written in a row.
SystemResult replaceFileInFolder(int folderFd, const std::string& name, const FileFill& fill, int mode = -1,
                                 FileSync sync = FileSync::ToDisk);

// The first step of replaceFileInFolder alone: the temporary file beside `name` (mode 0600, its
// name into `temp`) filled by `fill`, neither synced nor renamed; its descriptor, or the failure
// (the temporary file removed). The caller syncs its data before it renames it over `name`.
SystemValue<UniqueFd> fillReplacementInFolder(int folderFd, const std::string& name, const FileFill& fill,
                                              std::string& temp);

// fdatasync of each descriptor, up to kSyncsAtOnce under way at once (the caller's thread and
// threads of its own, each syncing its share one after another), so that the disk's cache is
// flushed for them together instead of once per file, however many there are. Answers, in the
// same order, which ones succeeded.
inline constexpr std::size_t kSyncsAtOnce = 16;
std::vector<bool> syncDataTogether(const std::vector<int>& descriptors);

// Whether `entry` (a plain name) is a temporary file of a replacement of the file `name` (a plain
// name): "." + name + ".tmp-" + six letters or digits.
bool isReplaceTemporaryName(const std::string& entry, const std::string& name);
// Removes what replacements of `target` left in its folder when their process was killed between
// the temporary file's creation and the rename: the regular files of this user whose names
// isReplaceTemporaryName gives, those that `mayRemove` (given the path; empty: all) lets go. Each
// path removed goes to `removed` (may be empty). Only for a folder whose replacements of `target`
// are this process's alone, or with a `mayRemove` that spares a replacement running now. A folder
// that cannot be read removes nothing.
void removeReplaceLeftovers(const std::string& target,
                            const std::function<bool(const std::string& path)>& mayRemove,
                            const std::function<void(const std::string& path)>& removed);

// Gives a new file, written whole under the temporary name `tempName` of the open folder
// fromFolder and open as `fd`, its final name in the open folder toFolder so that it survives a
// crash of the system whole or not at all: syncs the file (data and metadata, its times
// included), renames it without replacing anything (renameNoReplaceAt) to the first name
// `nextName` hands out that is free (an empty name: none is left), then syncs toFolder. The name
// goes to `storedName`. The failure (EEXIST when every name offered was taken, EXDEV when the
// folders lie on different file systems) when the sync of the file or the rename fails: the file
// keeps its temporary name then and storedName is left as it was. A failed sync of toFolder fails
// the call as well, with the file under its new name in storedName, not known to survive a crash.
SystemResult commitFileInFolder(int fd, int fromFolder, const std::string& tempName, int toFolder,
                                const std::function<std::string()>& nextName, std::string& storedName);

// Copies the content of source into destination, which is created or emptied; the failure of the
// first step that fails (the destination's close included).
SystemResult copyFile(const std::string& source, const std::string& destination);

// Renames the entry `from` of the folder fromFolder to `to` of toFolder (AT_FDCWD: paths taken
// from the working folder), refusing to replace an existing entry (renameat2 RENAME_NOREPLACE,
// EEXIST). Where the file system cannot rename so (EINVAL, ENOSYS) a file or a link is given the
// new name by a hard link, which refuses an existing name as well, and then loses the old one; a
// folder cannot be linked and keeps the rename's failure. On failure the entry keeps its old name.
SystemResult renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// Moves source to destination, refusing to overwrite an existing destination
// (renameNoReplaceAt on the paths).
SystemResult moveNoReplace(const std::string& source, const std::string& destination);

} // namespace fileio
} // namespace pelrano
