#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

// One file as the file services pass it around: an entry of a remote folder listing, a file just
// stored on a server, or a file of a server's local cache. Folders never become FileDetails: a
// listing reports them as names of their own.
//
// `name` is a path: the full local path of a cached file, the server's path of a listed entry,
// the path under which a sent file was stored. `modificationTime` is absolute time (seconds since
// 2001), 0 when the producer has no date. `kind` and `note` are free for a producer's own use.
// Copies take every field.
class FileDetails : public CoreClass {
public:
    FileDetails() = default;
    FileDetails(const UString& name, std::int64_t size, double modificationTime)
        : name(name), size(size), modificationTime(modificationTime)
    {
    }
    FileDetails(const FileDetails&) = default;
    FileDetails& operator=(const FileDetails&) = default;
    ~FileDetails() override = default;

    UString label;
    UString name;
    std::int64_t size = 0;
    double modificationTime = 0;
    UString note;
    std::int16_t kind = 0;
};

// A listing's files: owns its entries, growth step 10.
class FileDetailsList : public List<FileDetails> {
public:
    FileDetailsList() : List<FileDetails>(true, 10) {}
};

// The order of List<FileDetails>::sort by modification time: -1 when `a` is older, 1 when it is
// newer, 0 for equal times (the sort is not stable: equal times come out in no defined order).
int compareFileDetailsByDate(FileDetails* a, FileDetails* b, void* context);

} // namespace pelrano
