#pragma once

#include <cstdint>
#include <string>

#include "core/bytes/data_file_io.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

// One file shared by the DataFileSources that hold it (through std::shared_ptr; the last
// holder's release destroys it, which closes the file and removes it when delete-on-close is
// set and the file was open). It keeps the open descriptor, the file's mode and its logical
// size, which can lie below the size on disk while a truncation is pending: cutting is lazy
// and happens at the next flush unless a write reaches the old end first.
//
// Modes: 0 read only, the file must exist; 1 read and write, created anew and empty at each
// open; 2 read and write, an existing file keeps its content, a missing one is created.
// Every open is exclusive (no other open of the file in this or another process) and is
// retried for 2 seconds before it fails with kErrFileOpen. Nothing is opened before it is needed.
//
// Failures: AppException with the codes of the file stages (kErrFileRead reading, kErrFileOpen
// opening, kErrFileWrite writing/extending/truncating, kErrFileMove moving, kErrUnexpected not
// writable); failing system calls raise the framework failure for their errno. One thread at a
// time; no lock.
class DataFileWrapper : public CoreClass {
public:
    DataFileWrapper(const UString& path, std::uint8_t mode, bool deleteOnClose);
    ~DataFileWrapper() override;
    DataFileWrapper(const DataFileWrapper&) = delete;
    DataFileWrapper& operator=(const DataFileWrapper&) = delete;

    // Opens by the mode (closing an open handle first); raises kErrFileOpen after 2 s of
    // failures.
    void open();
    // Closes the handle (flushing, never deleting) and opens again.
    void reopen();
    // Flushes and closes an open handle, then with allowDelete and delete-on-close removes
    // the file. The logical size becomes 0 and nothing stays pending in every case.
    void close(bool allowDelete);
    bool isOpen() const { return m_handle.isOpen(); }
    bool exists() const;

    // The logical size (opening a mode 0 or 2 file to learn it; a closed mode 1 file is 0).
    std::int64_t length();
    // The size on disk, opening the file when needed.
    std::int64_t physicalSize();
    // Flushes, then the logical size := the size on disk.
    void refreshSize();
    // Lazy truncation to n: kErrUnexpected "File not writeable" in mode 0, kErrUnexpected "Trunc
    // beyond file end" when n is above the logical size.
    void setLength(std::int64_t n);
    // Cuts the file to the logical size now.
    void truncateFile();
    // Syncs data written through this object since its last sync (not of a delete-on-close
    // file: it never outlives its users) and applies a pending truncation; re-entry returns at
    // once. Writes through descriptor() are the writer's to sync (moveTo syncs them all).
    void flush();
    // Empties the file: an open one at once, a closed one at its next open (the mode becomes 1
    // either way). An open mode 0 file raises kErrFileWrite; a closed one is left alone.
    void clear();
    // Writes at the logical end (or the end on disk when nothing is pending).
    void append(const void* src, std::int64_t count);
    // Appends count bytes of from's logical content at fromOffset the same way, copied inside
    // the kernel where it can (from may be this file; the range must lie below the end). A
    // range beyond from's end raises kErrFileRead "Read overflow".
    void appendRange(DataFileWrapper& from, std::int64_t fromOffset, std::int64_t count);
    // Copies count bytes of the logical content at fromOffset to toOffset of another open file,
    // inside the kernel where it can. A range beyond the end raises kErrFileRead "Read overflow",
    // a failed copy the system's error (kErrFileWrite without one).
    void copyRangeTo(std::int64_t fromOffset, std::int64_t count, int toFd, std::int64_t toOffset);
    // Exactly count bytes at fileOffset; nothing past the logical end ("Read overflow").
    void readAt(void* dest, std::int64_t fileOffset, std::int64_t count);
    // Exactly count bytes at fileOffset.
    void writeAt(const void* src, std::int64_t fileOffset, std::int64_t count);
    // Syncs the file's data (also what was written through descriptor()), then moves the file
    // without overwriting anything at newPath and opens it there with its content and logical
    // size. When the move fails the file is opened again where it was, content kept, and 146
    // "Can not move file" is raised.
    void moveTo(const UString& newPath);
    // Copies the logical content into a new or emptied file at destination through this
    // file's own handle (the file stays exclusively open). False on failure.
    [[nodiscard]] bool copyTo(const std::string& destination);
    // Replaces destination atomically by a copy of the logical content. False on failure.
    bool replaceWithCopy(const std::string& destination);

    // The open file's descriptor (opening it when closed); valid until the next close or reopen.
    int descriptor();
    const UString& path() const { return m_path; }
    const std::string& systemPath() const { return m_systemPath; }
    std::uint8_t mode() const { return m_mode; }
    void setMode(std::uint8_t mode) { m_mode = mode; }
    bool deleteOnClose() const { return m_deleteOnClose; }
    void setDeleteOnClose(bool on) { m_deleteOnClose = on; }
    // For a file that is to be kept: once `step` bytes (0: never) were appended since the
    // last time, their writing to disk starts while more arrive (without waiting for it), so
    // that the sync that keeps the file waits for the last part only.
    void setWriteBehind(std::int64_t step) { m_writeBehindStep = step; }

private:
    void ensureOpen();
    void openWithRule(fileio::OpenRule rule);
    SystemResult copyContent(int destinationFd);
    // Where an append of count bytes goes; applies the pending-truncation rule.
    std::int64_t appendPosition(std::int64_t count);
    void syncData();
    // Starts the disk writes up to `end` once setWriteBehind's step is reached.
    void writeBehind(std::int64_t end);

    fileio::LockedFile m_handle;
    std::int64_t m_size = -1;
    UString m_path;
    std::string m_systemPath;
    bool m_deleteOnClose;
    bool m_truncatePending = false;
    // Written (or cut) through this object since the last sync: a flush that keeps the file
    // waits for the disk only then.
    bool m_unsynced = false;
    std::uint8_t m_mode;
    bool m_flushing = false;
    std::int64_t m_writeBehindStep = 0;
    std::int64_t m_writtenBehind = 0;
};

} // namespace pelrano
