#include "settings/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/unique_fd.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "settings/program_folders.h"

namespace pelrano {

namespace {

// A private folder of this process in the system's temporary folder, made once.
UString fallbackRoot()
{
    static const std::string root = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) + "/pelrano-XXXXXX";
        return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }();
    UString out;
    out.assignBytes(root.data(), static_cast<std::int64_t>(root.size()), kCodePageUTF8);
    return out;
}

} // namespace

UString TempFiles::temporaryRoot()
{
    try {
        return m_folders.getTempDirectory();
    } catch (const AppException& e) {
        UString line("Error in TempDir in AppDataDir ");
        line += e.codeText;
        logCoreLine(line);
        return fallbackRoot();
    }
}

void TempFiles::makeTempFilePath(UString& out, const UString& fileName)
{
    UString folder = temporaryRoot();
    folder.appendComponent("PrintPreferences", "/");
    createDirectory(folder);
    ::chmod(fileio::filePathOf(folder).c_str(), 0700);
    folder += "/";

    UString base;
    UString extension;
    const std::int64_t dot = fileName.lastIndexOf(".", 0);
    if (dot >= 0) {
        fileName.substring(base, 0, dot);
        if (dot + 1 < fileName.length())
            fileName.substring(extension, dot + 1, -1);
    }
    for (;;) {
        ++m_counter;
        UString path(folder);
        path += base;
        path += "-";
        path += m_counter;
        if (!extension.isEmpty()) {
            path += ".";
            path += extension;
        }
        const UniqueFd fd(::open(fileio::filePathOf(path).c_str(),
                                 O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) {
            out = path;
            return;
        }
        if (errno != EEXIST) {
            // Anything but a taken name would fail the same way for every later candidate.
            throwAppException(
                AppException(kErrFileSave, "Can't create a temporary file: %d", errno, "makeTempFilePath"));
        }
    }
}

void TempFiles::openTempFile(DataFileSource& source, const char* suffix)
{
    UString name("dfs.");
    name += suffix;
    UString path;
    makeTempFilePath(path, name);
    source.open(path, 1, true, true);
}

} // namespace pelrano
