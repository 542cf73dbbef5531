#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/pascal_string.h"

namespace pelrano {

class CVoidPtrArray;

// Error code of the path routines for a path without the separator they look for.
inline constexpr std::int32_t kNoPathSeparator = 15;

// The framework's file specification: where a file is as two numbers into the program-wide
// tables (FileSpecTables) and its name. Paths are UTF-8 with "/" separators.
struct FileSpec {
    // 1-based index into the volume table; 0 when not numbered.
    std::int16_t volumeNumber = 0;
    // 1-based index into the folder table; 0 when not numbered.
    std::int32_t folderNumber = 0;
    // The file's name as a length-prefixed string (cut at 255 bytes).
    unsigned char name[kPascalBufferSize] = {};
};

// The two program-wide tables of the file-specification routines: volume roots and full
// folder paths (each ending in "/"), numbered from 1 in the order first seen. Entries are
// never removed while the tables live. Volume roots are compared with compareNoCase (host
// names do not depend on case); folder paths compare exactly, as Linux file names do.
//
// The entries are pointer blocks holding NUL-terminated texts, kept in two CVoidPtrArray
// objects of block size 3; the tables own them and free them when destroyed. The service
// keeps no volume table.
//
// The constructor makes these the program-wide tables (instance()), the destructor undoes
// that; one at a time. Main thread only.
class FileSpecTables {
public:
    explicit FileSpecTables(bool withVolumeTable);
    ~FileSpecTables();
    FileSpecTables(const FileSpecTables&) = delete;
    FileSpecTables& operator=(const FileSpecTables&) = delete;

    // The program-wide tables, or null when start-up made none.
    static FileSpecTables* instance();

    bool hasVolumeTable() const { return m_volumes != nullptr; }
    std::int32_t volumeCount() const;
    std::int32_t folderCount() const;

    // The entry of a 1-based number, or null for a number outside 1..count. The text lives as
    // long as the tables.
    const char* volumeAt(std::int32_t number) const;
    const char* folderAt(std::int32_t number) const;

    // The number of an entry, appending it when it is new. Raises the framework's
    // out-of-memory failure when a copy cannot be made (the table is left as it was).
    std::int16_t numberVolume(std::string_view root);
    std::int32_t numberFolder(std::string_view folder);

private:
    std::unique_ptr<CVoidPtrArray> m_volumes;
    std::unique_ptr<CVoidPtrArray> m_folders;
};

// The path the file-specification routines work on. Linux file systems keep one name per file
// (there are no short 8.3 aliases to expand), so this is the path as given.
std::string longPathName(std::string_view path);

// The volume part of the path, numbered in the volume table: "/" for an absolute path,
// "//host/" for a path that starts with exactly two slashes and names a host. 0 with the
// number stored; kNoPathSeparator for a relative path or a "//host" without a "/" after it.
// Without a volume table (the service) a well-formed path gets number 0. Without tables at
// all the answer is kNoPathSeparator as well and nothing is stored.
std::int32_t volumeNumberOf(std::string_view path, std::int16_t* number);

// The folder part (up to and including the last "/") numbered in the folder table; 0, or
// kNoPathSeparator when the path has no "/" or there are no tables.
std::int32_t folderNumberOf(std::string_view path, std::int32_t* number);

// Volume number, folder number and name of the path (fileNamePart), each step run whatever
// the one before gave; the first non-zero error code is returned, else 0. A part whose step
// failed is left as it was.
std::int32_t makeFileSpec(std::string_view path, FileSpec* spec);

// The folder table's entry for the specification's folder followed by its name; empty when
// the folder number is not in the table.
std::string fileSpecPath(const FileSpec& spec);

// fileSpecPath as a NUL-terminated text in `buffer`, only when it is shorter than
// `bufferSize` (so that its NUL fits); otherwise (and when there is no such folder) the
// buffer holds an empty text. A buffer size of 0 writes nothing.
void fileSpecToPath(const FileSpec& spec, char* buffer, std::size_t bufferSize);

// The folder table's entry of the number; null below 1, above the table's count or without
// tables.
const char* folderPathAt(std::int32_t number);

} // namespace pelrano
