#pragma once

#include <string>
#include <vector>

namespace pelrano {

class ClipboardData;
class Logger;

// Whether the path ends in `ending` (lower-case ASCII), ignoring the path's case.
bool pathEndsWithIgnoringCase(const std::string& path, const char* ending);

// The last non-empty component of a "/"-separated path ("" for "/" or "").
std::string lastPathComponent(const std::string& path);

// The clip type word of a file sent as a clip: "text" for a name ending in ".txt", "jpg" for
// ".jpg" (endings ignoring case), else "public.data".
const char* clipTypeOfPath(const std::string& path);

// Appends one item per path, in order: typed by clipTypeOfPath, named by the path's last
// non-empty component, holding the whole file. A path that is not a readable regular file (a
// folder, a missing or unreadable file) is skipped with a log line. Answers how many were added.
int clipItemsFromPaths(const std::vector<std::string>& paths, ClipboardData& clip, Logger* logger);

} // namespace pelrano
