#pragma once

#include <string>

namespace pelrano {

// The folder that holds the program's own files (log, settings, queue...), ending in '/'.
struct DataFolderChoice {
    std::string folder; // empty when no folder could be had or made
    std::string notes;  // header lines saying why a setting was passed over, each ending in '\n'
};

// Desktop mode: $XDG_DATA_HOME/pelrano/ (an XDG_DATA_HOME that is not an absolute path is passed
// over with a note), else $HOME/.local/share/pelrano/, else the home folder of the user's account
// entry; created (with its parents) when missing, private to the user (0700).
DataFolderChoice desktopDataFolder();

// The service's data folder: the first folder of $STATE_DIRECTORY when the service manager set
// it, else /var/lib/pelrano/. Only the path; nothing is made.
std::string serviceDataFolderPath();
// Service mode: serviceDataFolderPath, made when missing. Answers false (and leaves `out` empty)
// when that folder does not exist and cannot be made.
bool getServiceDataFolder(std::string& out);

// Makes `path` and its missing parents (mode for the folders made). True when it exists as a
// folder afterwards.
bool makeFolderPath(const std::string& path, unsigned mode);

// `path` with a '/' at its end.
std::string withTrailingSlash(std::string path);

} // namespace pelrano
