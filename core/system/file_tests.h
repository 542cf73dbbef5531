#pragma once

#include <cstdint>

namespace pelrano {

class UString;

// Existence tests of files and folders. None raises; every system failure gives false except where
// noted. Paths are the program's local paths ("/" separated); 16-bit paths and UStrings go to the
// system as UTF-8, 8-bit paths as given. A null or empty path gives false.
//
// "Open exclusively" stands for what the program's own exclusive opens do: a file on which another
// open holds an exclusive flock() lock (in this process or another) cannot be opened that way.

// True when the path names an existing file (that opens for reading) or folder.
bool fileExists(const char* path);
// True when the path opens for reading as a file (not a folder); an exclusive lock of another does not
// matter here: a file held open elsewhere still exists.
bool fileExistsByOpen(const char* path);
// True when the path opens for reading as a file and nobody holds it exclusively (a held file counts
// as absent here).
bool fileExistsW(const char16_t* path);
// fileExistsW, else folderExists.
bool pathExistsW(const char16_t* path);
// True when path (with "/" and child appended when a non-empty child is given) names an existing
// entry; one trailing "/" is ignored. An entry that the system refuses to look at (permission
// denied) counts as existing.
bool folderExists(const char16_t* path, const char16_t* child = nullptr);
bool folderExistsA(const char* path);

// The file and folder utilities' tests: both are pathExistsW of the path.
bool fileExists(const UString& path);
bool folderExists(const UString& path);

// The operating system's version for the version tests: always 0, "the system does not answer"
// (nothing here tests for one).
double windowsVersionNumber();

} // namespace pelrano
