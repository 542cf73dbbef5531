#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class DataFileSource;
class ProgramFolders;

// Unique temporary files of the whole program, all in the private folder "PrintPreferences"
// (mode 0700) inside the documents folder's "tmp" (or, when that cannot be had, inside a private
// folder of the system's temporary folder). Names are <base>-<counter>[.<extension>], the counter
// shared by all names of the run: the settings' tempFileCounter, which Preferences hands to the
// instance it keeps and its defaults set back to 0 (the program reaches temporary files through
// Preferences::makeTempFilePath and Preferences::openTempFile). Each name is taken by creating
// the file exclusively (O_EXCL, mode 0600, no link followed), so no other process can slip a
// file or link in under it. Main thread; no lock.
class TempFiles {
public:
    // Both are borrowed and must outlive this object. The counter goes up by one before each
    // name tried.
    TempFiles(ProgramFolders& folders, std::int32_t& counter) : m_folders(folders), m_counter(counter) {}

    // out = the path of a new empty file (created exclusively, 0600) named after fileName ("a.b.c"
    // gives a.b-<n>.c, "report" gives -<n>). The caller owns the file. Raises AppException
    // kErrCantCreateDirectory when "PrintPreferences" cannot be made (out unchanged).
    void makeTempFilePath(UString& out, const UString& fileName);
    // Binds the source to a new temporary file "dfs-<n>.<suffix>", opened now for reading and
    // writing with nobody else, and deleted when the last source sharing it closes it.
    void openTempFile(DataFileSource& source, const char* suffix);

private:
    UString temporaryRoot();

    ProgramFolders& m_folders;
    std::int32_t& m_counter;
};

} // namespace pelrano
