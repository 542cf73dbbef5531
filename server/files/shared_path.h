#pragma once

#include <string>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// A path that an app names inside the shared folder, reduced to its names (UTF-8 bytes, the
// form they have on disk). The one way app texts become paths: every file operation of the
// shared folder goes through resolveSharedPath or sharedEntryName.
//
// Rules: the text is split at "/" and at "\"; leading, trailing and doubled separators are
// dropped, so every path counts from the shared folder ("/Photos" is "Photos"). A name ".." or
// ".", a name holding a control character (below U+0020, or U+007F), a name over 255 bytes or
// a path over 4096 bytes raises AppException kErrUnexpected (translated "ERR_UNEXPECTED");
// nothing has been touched then.
struct SharedPath {
    std::vector<std::string> names;

    bool isRoot() const { return names.empty(); }
    // The names joined by "/"; empty for the shared folder itself.
    std::string text() const;
    // The path without its last name (the shared folder for a single name).
    SharedPath parent() const;
    const std::string& leaf() const { return names.back(); }
};

inline constexpr std::size_t kMaxSharedNameBytes = 255;
inline constexpr std::size_t kMaxSharedPathBytes = 4096;

// What the path must name: a folder (the shared folder itself allowed) or an entry (a file or
// folder inside it, never the shared folder itself: an empty path raises kErrUnexpected too).
enum class SharedPathUse { Folder, Entry };

SharedPath resolveSharedPath(const UString& text, SharedPathUse use);

// Whether one name (its bytes, however many) passes the rules above: not empty, "." or "..", at
// most 255 bytes, no separator and no control byte (NUL included).
bool isSharedName(const std::string& name);
// Whether a name found on disk can be named again by an app: a shared name that is valid UTF-8
// (its text gives back the same bytes), so a listing shows only entries an app can fetch,
// rename and delete.
bool isAddressableDiskName(const std::string& name);
// A new name for an entry: exactly one name under the same rules (a separator raises
// kErrUnexpected).
std::string sharedEntryName(const UString& text);

} // namespace pelrano
