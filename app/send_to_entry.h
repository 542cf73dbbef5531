#pragma once

#include <string>

namespace pelrano {

// The desktop entry through which a file manager sends files to the program ("Send to Device
// @ Pelrano"): ~/.local/share/applications/pelrano-sendto.desktop, written afresh at every
// desktop start (so a change of language renames it). Running it starts a second instance with
// the files' paths, which hands them to the running one for the transfer page.
inline constexpr const char* kSendToEntryFileName = "pelrano-sendto.desktop";

// The entry's text: an application named `name` whose Exec line runs `programPath` (quoted,
// its special characters escaped as the desktop entry format asks: desktopExecCommand) with the
// files (%F).
std::string sendToEntryText(const std::string& name, const std::string& programPath);

// Replaces the entry in `folder` (ending in '/'), through a temporary file renamed over it.
// False, leaving any old entry, when it cannot be written or no Exec line can carry the path.
[[nodiscard]] bool writeSendToEntry(const std::string& folder, const std::string& name,
                                    const std::string& programPath);

} // namespace pelrano
