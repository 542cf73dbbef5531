#include "settings/program_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "core/bytes/data_file_io.h"
#include "core/errors/system_result.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"

namespace pelrano {

namespace {

constexpr const char* kProductFolder = "Pelrano";
constexpr const char* kLegacyFolder = "Orvandelle Print";

UString fromSystem(const std::string& path)
{
    UString out;
    out.assignBytes(path.data(), static_cast<std::int64_t>(path.size()), kCodePageUTF8);
    return out;
}

bool exists(const UString& path)
{
    return !path.isEmpty() && fileio::pathExists(fileio::filePathOf(path));
}

// Whether this process may make and remove entries in the folder: the kernel's answer for its
// effective user, so modes, owners, access lists and a read-only mount all count. When it may
// not, `error` says why.
bool writableFolder(const UString& path, int& error)
{
    error = ENOENT;
    if (path.isEmpty())
        return false;
    if (::faccessat(AT_FDCWD, fileio::filePathOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An absolute value of the variable, else empty.
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return withoutTrailingSlash(value);
}

std::string homeFolder()
{
    return absoluteEnv("HOME");
}

std::string xdgHome(const char* variable, const char* fallback)
{
    std::string path = absoluteEnv(variable);
    if (path.empty() && !homeFolder().empty())
        path = homeFolder() + fallback;
    return path;
}

// XDG_DOCUMENTS_DIR="$HOME/Docs" from user-dirs.dirs.
std::string documentsFromUserDirs()
{
    const std::string config = xdgHome("XDG_CONFIG_HOME", "/.config");
    if (config.empty())
        return {};
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) {
            if (homeFolder().empty())
                return {};
            value = homeFolder() + value.substr(5);
        }
        return value.empty() || value[0] != '/' ? std::string() : withoutTrailingSlash(value);
    }
    return {};
}

// Creates the last component, private to the user; an existing entry is no failure.
void createPrivateDirectory(const UString& path)
{
    createDirectory(path);
    ::chmod(fileio::filePathOf(path).c_str(), 0700);
}

UString joinedOnce(const UString& folder, const char* name)
{
    UString path(folder);
    path.appendComponent(name, "/");
    return path;
}

} // namespace

UString xdgConfigHome()
{
    return fromSystem(xdgHome("XDG_CONFIG_HOME", "/.config"));
}

UString xdgDataHome()
{
    return fromSystem(xdgHome("XDG_DATA_HOME", "/.local/share"));
}

UString userDocumentsFolder()
{
    std::string path = absoluteEnv("XDG_DOCUMENTS_DIR");
    if (path.empty())
        path = documentsFromUserDirs();
    if (path.empty() && !homeFolder().empty())
        path = homeFolder() + "/Documents";
    return fromSystem(path);
}

ProgramFolders::ProgramFolders(FolderEnvironment environment) : m_environment(std::move(environment))
{
}

bool ProgramFolders::programFolderOnSystemDrive() const
{
    struct stat root {};
    struct stat program {};
    const std::string folder = fileio::filePathOf(m_environment.programFolder);
    if (folder.empty() || ::stat("/", &root) != 0 || ::stat(folder.c_str(), &program) != 0)
        return false;
    return root.st_dev == program.st_dev;
}

UString ProgramFolders::makeDocumentsFolder(bool firstAttempt)
{
    UString path;
    if (firstAttempt && programFolderOnSystemDrive())
        path = userDocumentsFolder();
    if (path.isEmpty())
        path = firstAttempt ? joinedOnce(xdgDataHome(), "pelrano") : m_environment.programFolder;
    path.appendComponent(kProductFolder, "/");
    int error = 0;
    try {
        createPrivateDirectory(path);
    } catch (const AppException&) {
        error = -1;
    }
    // A folder that is there but cannot be written (an existing one) fails as one not made.
    if (error != 0 || !writableFolder(path, error)) {
        UString text("Couldn't create a documents directory at ^0");
        text.replaceParam(0, path);
        UString line(text);
        if (error > 0)
            line += UString((": " + logErrorText(error)).c_str());
        logCoreLine(line);
        throwAppException(AppException(kErrCantCreateDirectory, text));
    }
    return path;
}

const UString& ProgramFolders::getDocumentsDirectory()
{
    if (!m_documents.isEmpty())
        return m_documents;
    // A folder that cannot be written is no documents folder: start-up's data folder falls back
    // to the program's own folder, which an installed program may not write.
    int error = 0;
    UString path = m_environment.startupDataFolder;
    if (exists(path) && !writableFolder(path, error))
        logCoreLine(UString("App Data dir cannot be written: ") += UString(logErrorText(error).c_str()));
    if (!writableFolder(path, error))
        path.clear();
    if (path.isEmpty() && programFolderOnSystemDrive()) {
        for (const UString& place : {xdgDataHome(), m_environment.programFolder}) {
            if (!place.isEmpty() && writableFolder(joinedOnce(place, kLegacyFolder), error)) {
                path = joinedOnce(place, kLegacyFolder);
                break;
            }
        }
    }
    // A failure is raised, not shown: the caller tells the user once, in the user's language.
    if (path.isEmpty()) {
        try {
            path = makeDocumentsFolder(true);
        } catch (const AppException&) {
            if (!programFolderOnSystemDrive())
                throw;
            path = makeDocumentsFolder(false);
        }
    }
    m_documents = path;
    logCoreLine(UString("App Docs Dir=") += m_documents);
    return m_documents;
}

const UString& ProgramFolders::hiddenFolder(UString& member, const char* name)
{
    if (member.isEmpty())
        member = joinedOnce(getDocumentsDirectory(), name);
    if (!exists(member))
        tryCreateDirectory(member);
    return member;
}

const UString& ProgramFolders::plainFolder(UString& member, const char* name)
{
    if (member.isEmpty())
        member = joinedOnce(getDocumentsDirectory(), name);
    tryCreateDirectory(member);
    return member;
}

const UString& ProgramFolders::getUpdateInfoDirectory()
{
    return hiddenFolder(m_updateInfo, ".UpdateInfo");
}

const UString& ProgramFolders::getServerCacheDirectory()
{
    return hiddenFolder(m_serverCache, ".ServerCache");
}

const UString& ProgramFolders::getClipboardDirectory()
{
    return plainFolder(m_clipboard, "Clipboard");
}

const UString& ProgramFolders::getUpdatesDirectory()
{
    return plainFolder(m_updates, "Updates");
}

const UString& ProgramFolders::getTemplatesDirectory()
{
    return plainFolder(m_templates, "Templates");
}

const UString& ProgramFolders::getQueueDirectory()
{
    return plainFolder(m_queue, "Queue");
}

const UString& ProgramFolders::getHtmlTempDirectory()
{
    return plainFolder(m_htmlTemp, "htmp");
}

const UString& ProgramFolders::getCoverPagesDirectory()
{
    return plainFolder(m_coverPages, "Cover Pages");
}

const UString& ProgramFolders::getTempDirectory()
{
    if (m_temp.isEmpty())
        m_temp = joinedOnce(getDocumentsDirectory(), "tmp");
    // What is printed passes through here: private to the program's user.
    tryCreateDirectory(m_temp);
    ::chmod(fileio::filePathOf(m_temp).c_str(), 0700);
    return m_temp;
}

const UString& ProgramFolders::getSharedFilesDirectory(UString& setting)
{
    if (!setting.isEmpty() && exists(setting))
        return setting;
    setting = joinedOnce(getDocumentsDirectory(), "Pelrano Files");
    if (!tryCreateDirectory(setting) && !setting.equals(getDocumentsDirectory())) {
        setting = getDocumentsDirectory();
        tryCreateDirectory(setting);
    }
    return setting;
}

std::vector<UString> ProgramFolders::ownFolders()
{
    return {getDocumentsDirectory(), getSettingsDirectory(), getQueueDirectory(), getClipboardDirectory(),
            m_environment.startupDataFolder};
}

void ProgramFolders::clearTempDirectories()
{
    try {
        deleteFolderTree(getHtmlTempDirectory());
        deleteFolderTree(getTempDirectory());
    } catch (...) {
        // Clearing is housekeeping: whatever stays is cleared on a later pass.
    }
}

void ProgramFolders::makeRoomForPrintCopies(std::int64_t addingBytes, std::int32_t addingFiles,
                                            std::int64_t maxBytes, const std::vector<std::string>& keep)
{
    namespace fs = std::filesystem;
    struct Copy {
        fs::file_time_type time;
        std::string path;
        std::int64_t bytes;
    };
    std::vector<Copy> removable;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::error_code ec;
    for (fs::directory_iterator it(fileio::filePathOf(getTempDirectory()), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code entryError;
        if (!fs::is_regular_file(it->symlink_status(entryError)) || entryError)
            continue;
        const auto size = static_cast<std::int64_t>(it->file_size(entryError));
        const fs::file_time_type time = it->last_write_time(entryError);
        if (entryError)
            continue;
        bytes += size;
        ++files;
        const std::string path = it->path().string();
        if (std::find(keep.begin(), keep.end(), path) == keep.end())
            removable.push_back({time, path, size});
    }
    std::sort(removable.begin(), removable.end(), [](const Copy& a, const Copy& b) {
        return std::tie(a.time, a.path) < std::tie(b.time, b.path);
    });
    const auto fits = [&] {
        return bytes + addingBytes <= maxBytes && files + addingFiles <= kMaxPrintCopies;
    };
    std::int64_t removedFiles = 0;
    std::int64_t removedBytes = 0;
    for (const Copy& copy : removable) {
        if (fits())
            break;
        std::error_code removeError;
        if (!fs::remove(copy.path, removeError))
            continue;
        bytes -= copy.bytes;
        --files;
        ++removedFiles;
        removedBytes += copy.bytes;
    }
    if (removedFiles > 0)
        logCoreLine("Temporary folder: " + std::to_string(removedFiles) + " earlier print copies removed (" +
                    std::to_string(removedBytes) + " bytes), the copies may take " +
                    std::to_string(maxBytes) + " bytes (print-copy-bytes) and " +
                    std::to_string(kMaxPrintCopies) + " files");
    if (addingFiles > 0 && !fits())
        throwAppException(AppException(
            kErrFileSave,
            UString(("The temporary folder cannot take the copy for printing: the copies may take " +
                     std::to_string(maxBytes) + " bytes (print-copy-bytes) and " +
                     std::to_string(kMaxPrintCopies) + " files")
                        .c_str())));
}

const UString& ProgramFolders::getSettingsDirectory()
{
    if (!m_settings.isEmpty())
        return m_settings;
    if (m_environment.serviceMode) {
        m_settings = getDocumentsDirectory();
        return m_settings;
    }
    const UString config = xdgConfigHome();
    if (config.isEmpty()) {
        m_settings = getDocumentsDirectory();
        return m_settings;
    }
    createDirectoryPath(config);
    UString path = joinedOnce(config, "pelrano");
    createPrivateDirectory(path);
    m_settings = path;
    return m_settings;
}

UString startupEntryPath()
{
    const UString config = xdgConfigHome();
    if (config.isEmpty())
        return UString();
    UString path = joinedOnce(config, "autostart");
    path.appendComponent("pelrano.desktop", "/");
    return path;
}

std::string desktopExecArgument(const std::string& program)
{
    // The Exec rules of a desktop entry: an argument with a reserved character is quoted in
    // whole, and inside the quotes ", `, $ and backslash take a backslash before them; "%"
    // starts a field code anywhere, so a literal one is doubled. Exec is a string value too,
    // whose own escapes double every backslash once more. The path is quoted whatever it holds.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '\n' || c == '\r' || c == '\0')
            return std::string();
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string desktopExecCommand(const std::string& program)
{
    const std::string argument = desktopExecArgument(program);
    if (argument.empty() || program.find('%') == std::string::npos)
        return argument;
    return "env " + argument;
}

SystemResult updateStartupEntry(bool autoStart, const UString& programPath)
{
    const UString path = startupEntryPath();
    if (path.isEmpty())
        return autoStart ? SystemResult::failure(ENOENT) : SystemResult::success();
    const std::string target = fileio::filePathOf(path);
    const SystemResult removed = fileio::removeFile(target);
    if (!autoStart)
        return fileio::pathExists(target) ? removed : SystemResult::success();
    const std::string exec = desktopExecCommand(std::string(programPath.toMultiByteSafe(kCodePageUTF8)));
    if (exec.empty())
        return SystemResult::failure(EINVAL);
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), made);
    if (made)
        return SystemResult::failure(made.value());
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Pelrano\nComment=Print server for phones and "
        "tablets\nExec=" +
        exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return fileio::replaceFileWithBytes(target, entry);
}

} // namespace pelrano
