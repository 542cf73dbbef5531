#pragma once

#include <cstdint>
#include <ctime>

namespace pelrano {

class StringList;
class UString;

// File and folder utilities over the program's local paths ("/" separated, handed to the system as
// UTF-8). They keep no state and run on the caller's thread. The copy, move, rename and delete
// operations answer success as a flag and raise nothing of their own; creating folders raises
// AppException kErrCantCreateDirectory ("ERR_CANT_CREATE_DIRECTORY").
//
// Safety rules that hold for all of them:
// - copies and replacements write a temporary file (hidden, O_EXCL, mode 0600) in the destination's
//   folder, fsync it and rename it over the destination, so a failed write leaves the old file as it
//   was and no temporary file behind;
// - a move or rename never replaces an existing entry (the call fails instead);
// - recursive walks (listing, copying, deleting, sizes) never follow a symbolic link to a folder,
//   and take a linked file only when it lies inside the tree being walked.

// Creates one folder; an existing entry of that name is no failure. On failure logs
// "Error <errno> creating dir <path>" and raises kErrCantCreateDirectory.
void createDirectory(const UString& path);
// createDirectory; false after logging "Error creating directory \"<path>\" <code>" when it raised.
bool tryCreateDirectory(const UString& path);
// Creates every missing folder of relativePath below base. Raises kErrCantCreateDirectory when
// base is not empty and does not exist (also for an empty relative path). An empty component ends
// the walk, except a leading one: with an empty base, "/a/b" creates /a and /a/b, while "//x"
// creates nothing.
void createDirectoryPath(const UString& base, const UString& relativePath);
void createDirectoryPath(const UString& path);

// Copies a file over the destination (replacing it) through a temporary file; content and modification
// time come from the source, permissions from the old destination when there was one, else from the
// source. False when anything failed; the destination is then unchanged.
[[nodiscard]] bool copyFile(const UString& source, const UString& destination);
// Moves a file or folder; false when the destination exists. A file moves across file systems by
// copying.
[[nodiscard]] bool moveFile(const UString& source, const UString& destination);
// Replaces the destination by a copy of the source, which stays: copyFile.
[[nodiscard]] bool replaceFileWithCopy(const UString& source, const UString& destination);
// Renames a file or folder (one trailing "/" ignored) within its folder; false when newName is empty,
// ".", "..", holds "/", or names an existing entry.
[[nodiscard]] bool renameFile(const UString& path, const UString& newName);
[[nodiscard]] bool renameFolder(const UString& path, const UString& newName);
// Deletes a file (a symbolic link itself, never its target); an empty path does nothing.
void removeFile(const UString& path);

// Copies the folder's files and subfolders (created as needed); with overwrite false existing
// destination files are kept. False at the first failure, and when the source is no folder.
// Raises kErrCantCreateDirectory when the destination cannot be created.
[[nodiscard]] bool copyFolder(const UString& source, const UString& destination, bool overwrite);
// Deletes everything below the folder (hidden entries included; links are removed, never followed),
// then the folder itself. Failures of single entries are ignored; an empty path does nothing.
void deleteFolderTree(const UString& folder);
// The same, keeping the folder.
void deleteFolderContents(const UString& folder);

// Appends to the caller's lists new UStrings naming the entries of folder/relativeBase: files and
// folders as relative paths (relativeBase + "/" + name, or the name alone). Names beginning with "."
// are left out, and files that cannot be opened for reading or that another holds exclusively. With
// recursive, each folder is listed right after it is appended, so a folder precedes its contents.
// A deadline above 0 (absolute time, seconds since 2001-01-01 UTC) ends the walk once it has passed.
// Errors end the walk quietly, keeping what was found.
void listFolder(StringList& files, StringList& folders, const UString& folder, const UString& relativeBase,
                bool recursive, double deadline);

// Sum of the sizes of the files below the folder (names beginning with "." left out); 0 when it
// cannot be read.
std::int64_t folderSize(const UString& folder);

// Last modification time of a file as absolute time (exact, no zone shift); 0 when the path is no
// readable file. *size (when given) receives the file size, 0 on failure.
double fileModificationTime(const UString& path, std::int64_t* size);
double fileModificationTime(const UString& path);
// Absolute times further than this from 2001 (about 3,000 years) are no file times.
inline constexpr double kMaxFileTimeSeconds = 1e11;
// A file time of the system (seconds and nanoseconds since 1970 UTC) from absolute time, and back.
// A time that is not finite or lies beyond kMaxFileTimeSeconds gives UTIME_OMIT (the time a
// setter then leaves as it is).
timespec timespecOf(double absoluteTime);
double absoluteTimeOf(const timespec& time);
// Sets the last modification time; the access time stays. Nothing happens when the file is missing.
void setFileModificationTime(const UString& path, double absoluteTime);

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the origin of absolute times.
inline constexpr double kAbsoluteTimeEpochOffset = 978307200.0;

} // namespace pelrano
