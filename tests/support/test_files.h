#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "core/text/ustring.h"

// Files, folders and environment for the tests of every library.
namespace pelrano::test {

// A private folder under the system's temporary folder ($TMPDIR, else /tmp), removed with its
// whole content (read-only subfolders included) when the object goes.
class TempFolder {
public:
    TempFolder();
    // A folder of its own inside `parent` (another TempFolder's, say, for a case that must look
    // beside its folder without meeting what others left in the shared temporary folder).
    explicit TempFolder(const std::string& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder without a trailing '/'.
    const std::string& path() const { return m_path; }
    // The folder with a trailing '/'.
    std::string dir() const { return m_path + "/"; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    UString ufile(const std::string& name) const { return UString(file(name).c_str()); }
    // Names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);
// What a shell command (the caller's own, never outside input) writes to its standard output;
// empty when it cannot be started.
std::string commandOutput(const std::string& command);
// Replaces the file's content.
void writeWholeFile(const std::string& path, const std::string& bytes);
// The names of the folder's entries that end in `suffix`, sorted; empty when it cannot be read.
std::vector<std::string> sortedNamesEndingIn(const std::string& folder, const std::string& suffix);
// Whether anything (a link included) stands at the path.
bool fileExists(const std::string& path);
// Every entry below the folder by its path from there: "folder", "file " and its bytes, or
// "link " and its target (a link is not followed), so snapshots before and after show a change.
std::map<std::string, std::string> treeOf(const std::string& folder);
// The file's size; -1 when it cannot be read.
std::int64_t fileSize(const std::string& path);
// Runs `work` in a child process (forked; it never returns into the test): `work` writes a byte
// to the descriptor it is handed once it has got as far as the test needs, and then waits there
// (or the child ends). Answers the child's pid once that byte has come; -1 when it never came.
int forkUntilReady(const std::function<void(int ready)>& work);
// Kills the child (SIGKILL) and waits for its end.
void killChild(int child);
// Whether this process has a child named `name` (its name in /proc/<pid>/stat), running or
// ended and not yet reaped.
bool hasChildNamed(const std::string& name);

// Copies of the programs or scripts `paths`, side by side in the folder `into` (made when
// missing), each open to every user: for a case that runs them as another user, who cannot reach a
// build or source tree under a folder that only its owner may enter. A program finds its helpers
// beside itself, so they are copied together. The copy of the first; empty, with a failure added,
// when a copy failed.
std::string copyProgramsForEveryone(const std::string& into, const std::vector<std::string>& paths);

// The program or script at `path` as a sandbox run by this process can start it. Run by root, the
// sandbox starts as an unprivileged user of the host, so it gets a copy (a link when every user may
// run the file itself), with the files `beside` it that it runs in turn, in a folder of this process
// open to every user (made on first use, removed at exit); otherwise `path` itself.
std::string programForSandbox(const std::string& path, std::initializer_list<std::string> beside = {});

// Sets an environment variable for the object's life and restores the earlier value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value); // null value: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had;
};

} // namespace pelrano::test
