#pragma once

#include <dirent.h>

#include <string>

#include "core/bytes/unique_fd.h"

namespace pelrano {

// Owns one folder stream (or none) and closes it, with the descriptor under it, when it goes or
// is replaced. Move-only. Closing keeps errno as it was, so a caller can still report the failure
// that made it give the stream up. Any thread; one owner at a time.
class UniqueDir {
public:
    UniqueDir() = default;
    // Takes `dir` (null: none).
    explicit UniqueDir(DIR* dir) noexcept : m_dir(dir) {}
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    UniqueDir(UniqueDir&& other) noexcept : m_dir(other.release()) {}
    UniqueDir& operator=(UniqueDir&& other) noexcept;
    ~UniqueDir() { reset(); }

    // The folder at `path` (opendir); none when it cannot be opened, errno saying why.
    static UniqueDir open(const char* path) noexcept;
    static UniqueDir open(const std::string& path) noexcept { return open(path.c_str()); }
    // A stream over the open folder `fd` (fdopendir), which takes the descriptor either way: the
    // stream owns it from then on, or, when none can be made (errno says why), it is closed with
    // errno kept. None held (-1) gives none with errno untouched, so that the failure of the open
    // that was to make `fd` still tells why. A stream reads from the descriptor's current offset.
    static UniqueDir fromDescriptor(UniqueFd fd) noexcept;

    DIR* get() const noexcept { return m_dir; }
    bool valid() const noexcept { return m_dir != nullptr; }
    // The descriptor under the stream (dirfd), still the stream's own; -1 when none is held.
    int fd() const noexcept;

    // Closes the one held (errno kept) and takes `dir` (null: none).
    void reset(DIR* dir = nullptr) noexcept;
    // Hands the stream over without closing it; holds none afterwards.
    DIR* release() noexcept;

private:
    DIR* m_dir = nullptr;
};

} // namespace pelrano
