#pragma once

#include <string>

namespace pelrano {

// The folder that holds the program's own files (log, settings, queue...), ending in '/'.
struct DataFolderChoice {
    std::string folder; // empty when no folder could be had or made
    std::string notes;  // header lines saying why a setting was passed over, each ending in '\n'
};

// The data folder's permissions: the desktop's is private to its user; the service's is shared
// with the service's group, whose members (the desktop users beside the service) write the
// service's settings there.
constexpr unsigned kDesktopFolderMode = 0700;
constexpr unsigned kServiceFolderMode = 0770;

// Desktop mode: $XDG_DATA_HOME/pelrano/ (an XDG_DATA_HOME that is not an absolute path is passed
// over with a note), else $HOME/.local/share/pelrano/, else the home folder of the user's account
// entry; created (with its parents) when missing, and given kDesktopFolderMode when this user
// owns it.
DataFolderChoice desktopDataFolder();

// The service's data folder: the first folder of $STATE_DIRECTORY when the service manager set
// it, else /var/lib/pelrano/. Only the path; nothing is made.
std::string serviceDataFolderPath();
// Service mode: serviceDataFolderPath, made when missing and given kServiceFolderMode (its
// set-group-id bit kept) when this user owns it. Answers false (and leaves `out` empty) when that
// folder does not exist and cannot be made.
bool getServiceDataFolder(std::string& out);

// Makes `path` and its missing parents (mode for the folders made). True when it exists as a
// folder afterwards.
[[nodiscard]] bool makeFolderPath(const std::string& path, unsigned mode);

// Gives the folder exactly `mode` (its set-group-id bit kept) when this user owns it; false when
// it is no folder of this user's or chmod fails.
bool setFolderMode(const std::string& path, unsigned mode);

// `path` with a '/' at its end.
std::string withTrailingSlash(std::string path);

} // namespace pelrano
