#pragma once

#include <string>
#include <vector>

#include "core/errors/system_result.h"
#include "core/text/ustring.h"

namespace pelrano {

// What start-up recorded that the folders depend on.
struct FolderEnvironment {
    // The data folder start-up chose for its log ($XDG_DATA_HOME/pelrano/ on the desktop,
    // /var/lib/pelrano/ in service mode), ending in "/"; empty when it had none.
    UString startupDataFolder;
    // The folder of the program file, ending in "/".
    UString programFolder;
    bool serviceMode = false;
};

// The user's folders by the XDG rules: $XDG_CONFIG_HOME (else ~/.config), $XDG_DATA_HOME (else
// ~/.local/share), and the documents folder ($XDG_DOCUMENTS_DIR, else its line in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents). A value that is not an absolute path is
// passed over. Empty when there is no home folder either. No trailing "/".
UString xdgConfigHome();
UString xdgDataHome();
UString userDocumentsFolder();

// The program's layout on disk: the documents (data) folder, its subfolders, the settings folder
// and the shared folder. Each path is worked out on first use and kept for the run; folders are
// made on demand (0700 where they are made here). Paths use "/"; a plain subfolder is joined as
// documents folder + "/" + name (two slashes after a folder that ends with one, read as one), the
// hidden ones and "tmp" with exactly one. Main thread; no lock.
class ProgramFolders {
public:
    explicit ProgramFolders(FolderEnvironment environment);

    // The start-up data folder when it exists; else (installed on the system file system) a
    // legacy "Orvandelle Print" folder in $XDG_DATA_HOME or the program folder; else
    // "Pelrano" made in the user's documents folder (first attempt, system installs only; else
    // in $XDG_DATA_HOME/pelrano) and, when that fails on a system install, in the program
    // folder. Each only when this process may write it: a folder that is there but cannot be
    // written (start-up's data folder fell back to a read-only program folder) is passed over,
    // and one of "Pelrano" fails as one that could not be made. Logs "App Docs Dir=<path>". Raises
    // AppException kErrCantCreateDirectory "Couldn't create a documents directory at <path>" after the last
    // failed attempt (logged; the caller tells the user).
    const UString& getDocumentsDirectory();
    // Made when missing (hidden by their leading dot).
    const UString& getUpdateInfoDirectory();
    const UString& getServerCacheDirectory();
    // Made on every call; a failure is logged, not raised.
    const UString& getClipboardDirectory();
    const UString& getUpdatesDirectory();
    const UString& getTemplatesDirectory();
    const UString& getQueueDirectory();
    const UString& getHtmlTempDirectory();
    const UString& getCoverPagesDirectory();
    const UString& getTempDirectory();
    // The chosen shared folder when it exists; else `setting` becomes documents + "/Pelrano
    // Files" (made; the documents folder itself when that fails). Returns setting.
    const UString& getSharedFilesDirectory(UString& setting);
    // Deletes the "htmp" and "tmp" trees; never raises.
    void clearTempDirectories();
    // The files lying directly in the temporary folder are the copies of printed documents that
    // were handed on (what else goes there has a folder of its own); they stay until the folder is
    // emptied, an hour after the last print started. Before a print adds `addingFiles` copies of
    // `addingBytes`, and after it (none), deletes the oldest copies (by modification time), never
    // one of `keep` (full paths: the copies of the print under way), until the copies with those
    // added take at most `maxBytes` and kMaxPrintCopies files; logs what it deleted. When the
    // added copies do not fit even then, raises AppException kErrFileSave saying so and deletes
    // nothing more. Time n log n in the files there.
    static constexpr std::int32_t kMaxPrintCopies = 1000;
    void makeRoomForPrintCopies(std::int64_t addingBytes, std::int32_t addingFiles, std::int64_t maxBytes,
                                const std::vector<std::string>& keep);

    // The settings file's folder: $XDG_CONFIG_HOME/pelrano (made, 0700) on the desktop, the
    // documents folder in service mode.
    const UString& getSettingsDirectory();
    // The folders that hold what the program keeps for itself: the documents (data) folder, the
    // settings, the queue, the clips and start-up's data folder with the log. The shared folder
    // never serves them.
    std::vector<UString> ownFolders();
    const UString& getProgramFolder() const { return m_environment.programFolder; }
    bool isServiceMode() const { return m_environment.serviceMode; }
    // The program folder lies on the file system of "/".
    bool programFolderOnSystemDrive() const;

private:
    const UString& hiddenFolder(UString& member, const char* name);
    const UString& plainFolder(UString& member, const char* name);
    UString makeDocumentsFolder(bool firstAttempt);

    FolderEnvironment m_environment;
    UString m_documents;
    UString m_settings;
    UString m_updateInfo;
    UString m_serverCache;
    UString m_clipboard;
    UString m_updates;
    UString m_templates;
    UString m_queue;
    UString m_htmlTemp;
    UString m_coverPages;
    UString m_temp;
};

// Renews the log-on start entry $XDG_CONFIG_HOME/autostart/pelrano.desktop: removes it, and with
// autoStart writes a new one (Type=Application, Name=Pelrano, Exec=<program path>) through a
// temporary file. The program path is quoted by the desktop entry rules (desktopExecCommand). Never raises;
// answers whether the entry is as asked afterwards: ENOENT without a configuration folder (no HOME), EINVAL
// for a path no entry can hold, else the failure of the folder's making, the removal or the write.
[[nodiscard]] SystemResult updateStartupEntry(bool autoStart, const UString& programPath);
// The program path as the one argument of a desktop entry's Exec line, as the file holds it:
// in double quotes, with the escapes of the quoting and of the string value, and "%" doubled.
// Empty for a path with a line break or a NUL, which no Exec line can carry.
std::string desktopExecArgument(const std::string& program);
// The Exec line's command that runs the program (its arguments may follow): desktopExecArgument,
// or, for a path that holds a "%", "env " and it, since GLib (a GNOME session's reader of the
// entries) looks for the program under the Exec line's first word before it turns "%%" back into
// "%", and refuses an entry whose program it does not find. Empty as desktopExecArgument is.
std::string desktopExecCommand(const std::string& program);
// The path of that entry.
UString startupEntryPath();

} // namespace pelrano
