#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/windows/file_spec.h"

namespace pelrano {

class UString;

// The framework beep: the application's beep hook (Qt's beep without an application).
// Main thread.
void systemBeep();

// ---- Opening with the desktop's applications (xdg-open)

// What may be handed to the desktop's opener: an http, https or mailto address, or an existing
// local file (a path or a file:// address) that is not a folder, not executable (no execute
// bit), not a script ("#!" first) and not a launcher (".desktop", compared without case). The
// answer is the argument to pass (a file becomes its absolute path, so it never reads as an
// option), or empty when refused; *reason (when asked) then says why.
std::string shellOpenTarget(std::string_view urlOrPath, std::string* reason = nullptr);

// Opens an address or a file with its associated application: `xdg-open` found on PATH, run
// with an argument vector (posix_spawnp, no shell), its input from /dev/null, and not waited
// for (a thread reaps it). True when it started. Refused targets, a failed start and service
// mode (where nothing is opened) give false; outside service mode the alert then reads "Can't
// open URL" and why (the application's alert hook). When xdg-open, once started, ends with a
// failure (no application for the target, the application failed), the same alert with its
// reason is posted to the application's loop and shown there. Main thread.
bool shellOpen(std::string_view urlOrPath);
// The same for a local file only (UTF-8 path); the reason of a failure reads "Error opening
// file".
bool shellOpenFile(std::string_view path);
// Opens a folder in the desktop's file manager, the same way. Only for folders the program
// itself names (its own data and clip folders), never for a path that came from outside: the
// path must be an existing folder (a link to one counts) and is handed on as its absolute,
// cleaned form. A failure's reason reads "Error opening folder".
bool shellOpenFolder(std::string_view folder);

// ---- Special folders (UTF-8, ending in exactly one "/"; false when there is none)

// The folder of the program file.
bool getProgramFilesFolder(std::string* folder);
// Where the program's "send to" launcher goes: $XDG_DATA_HOME/applications/.
bool getSendToFolder(std::string* folder);
// The user's documents folder (XDG user dirs).
bool getDocumentsFolder(std::string* folder);
// The documents folder of getDocumentsFolder when it exists (no folder is shared by all users
// here); false otherwise.
bool getCommonDocumentsFolder(std::string* folder);
// The user's data folder ($XDG_DATA_HOME, else ~/.local/share).
bool getAppDataFolder(std::string* folder);
// The system's variable-data folder, /var/lib/.
bool getCommonAppDataFolder(std::string* folder);

// ---- Paths handed to the program

// What a path handed to the program (a dropped or sent file) stands for. Shortcut files are not
// interpreted on this platform (a ".lnk" is a file like any other), so the path is never
// replaced (*replaced false) and the answer is always 0. *isFolder is true when the path ends
// with "/" (the disk is not asked), else when it does not open as a file but exists (a folder).
std::int32_t resolveShortcutPath(const std::string& path, bool* isFolder, bool* replaced);

// ---- Names

// The file type of a path's final extension of a dot and three characters ('.pdf' for
// report.PDF: the characters read from the most significant byte, lower-cased); 0 otherwise.
std::uint32_t fileTypeFromPath(std::string_view path);
// The four characters of a type, lower-cased.
std::string fileTypeToText(std::uint32_t type);

// -1, 0 or 1: the order of two UTF-8 texts by the user's locale (LANG), ignoring case. Texts
// that are not valid UTF-8 are ordered by their bytes with ASCII letters folded.
int compareNoCase(const char* a, const char* b);

// The text after the last "/" as a length-prefixed string (cut at 255 bytes): 0; without a
// "/" the whole text and kNoPathSeparator (15).
std::int32_t fileNamePart(std::string_view path, unsigned char* name);

// The path cut right after its last "/" that is not its final character; unchanged without one.
std::string parentFolder(std::string_view path);

// The text without a final "." and three characters: cut when it is longer than 3 characters
// and its fourth character from the end is ".".
std::string stripShortExtension(std::string_view text);

// ---- File dialogs

// Runs the open (save false) or save dialog (a QFileDialog, Qt's own widgets) in the
// framework's modal loop (runModalWidget: the windows behind it take no clicks or keys), owned
// by the desktop's front window or else the main window. With
// file types, the filter reads "Choose a file(*.txt,*.pdf)" offering those; with exactly one,
// it is also the default suffix. The open dialog takes existing files only; the save dialog
// asks before replacing one. True with *path (UTF-8) and *fileType (0 without a three-letter
// extension) when a file was chosen; false when cancelled or when the application stopped
// running meanwhile, and without an application. The dialog's object name is "fileDialog".
// Main thread.
bool runFileDialog(std::string* path, std::uint32_t* fileType, bool save,
                   const std::vector<std::uint32_t>& types, std::string_view initialFolder,
                   std::string_view defaultName);
// The same, giving the chosen file as a file specification (makeFileSpec); false also when
// the chosen path cannot be made one.
bool runFileDialog(FileSpec* spec, std::uint32_t* fileType, bool save,
                   const std::vector<std::uint32_t>& types, std::string_view initialFolder,
                   std::string_view defaultName);
// The folder dialog the same way (object name "folderDialog", titled as the folder chooser is
// without a title), starting in `folder` (UTF-8): true with `folder` replaced by the chosen
// folder; false, `folder` unchanged, when cancelled.
bool runFolderDialog(std::string& folder);

// The folder chooser: a folder dialog (Qt's own widgets) in the framework's modal loop, owned
// as the file dialogs are, titled `title` or, when null, the translated
// "CHOOSE_FILES_DIR_TITLE". True when the user accepted an existing folder of the file system;
// `path` then holds its full path. False when cancelled, when the choice is no folder, or
// without an application; `path` is then unchanged. Its object name is "folderDialog".
// Refused with AppException kErrServiceMode in service mode and off the application's thread.
bool chooseFolder(UString& path, const char* title);

} // namespace pelrano
