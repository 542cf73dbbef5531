#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

// What one extraction may write: the bytes of all its files together and its entries.
struct ZipLimits {
    std::int64_t maxUnpackedBytes = std::int64_t{64} << 20;
    std::int32_t maxEntries = 1000;
};

// Unpacks every entry of the zip archive file `archivePath` into the existing folder `folder`,
// keeping the entries' relative paths ("/" and "\" both separate folders), making the folders they
// need and overwriting files of the same name. Each file is written with mode 0600 and gets the
// entry's DOS date-time, read as local time, as its modification time; a folder is made 0700.
// `password` may be null or empty for none.
//
// Nothing is written outside `folder`: an entry whose name begins with "/" or "\", starts with a
// drive letter and ":", has a ".." part, holds a control character or has 256 bytes or more is
// refused, and no folder or file on the way is reached through a symbolic link (each is opened
// below its parent, O_NOFOLLOW).
//
// Raises AppException kErrZip with a fixed English text for every failure of the archive (its
// library's result in the text), for a refused name, an output file that cannot be made (with the
// system's error number), a failed write, more than limits.maxEntries entries or more than
// limits.maxUnpackedBytes bytes; kErrArchivePassword "Password required or data corrupted" for
// compressed data that does not inflate; 109 (ERR_CANT_CREATE_DIRECTORY) for a folder that cannot
// be made or opened. The first failure ends the extraction: files written before it stay, the one
// being written stays as far as it got, the archive is closed. The caller's thread; no shared
// state.
void extractZipToFolder(const UString& folder, const UString& archivePath, const char* password,
                        const ZipLimits& limits);

} // namespace pelrano
