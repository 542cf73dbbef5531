/*
 * Gives tests disposable folders, whole-file and whole-tree reads, child processes and temporary
 * environment values. A folder lives as long as its TempFolder object, whose destructor empties it
 * with a recursive delete that can be repeated. Programs meant for another user pass through one
 * copying routine: one caller names the target folder, the other keeps a per-process cache in a
 * TempFolder that goes at normal exit. Children started by the fork helper report through a pipe
 * and leave without running that exit cleanup, so the parent's folders survive them.
 */
#include "support/test_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/bytes/unique_dir.h"

namespace pelrano::test {

namespace {

// Removes the tree; false when its folder could not go (something was written into it meanwhile).
bool removeTree(const std::string& path)
{
    if (const UniqueDir dir = UniqueDir::open(path); dir.valid()) {
        while (dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a folder is unlinked and what it points to
            // stays untouched.
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ::chmod(child.c_str(), 0700);
                // The result can be ignored: a child folder that stays behind makes the rmdir of
                // its parent fail, and so on up to the outermost call.
                removeTree(child);
            } else {
                ::unlink(child.c_str());
            }
        }
    }
    // A folder that is already gone counts as removed, which ends the destructor's retries.
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace

std::vector<std::string> sortedNamesEndingIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    if (const UniqueDir dir = UniqueDir::open(folder); dir.valid()) {
        while (dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            // The name must be longer than the suffix: for ".txt", "a.txt" (5 > 4) is compared
            // from position 1 and matches, while a file named just ".txt" is left out.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder()
    : TempFolder([] {
          // An unset, empty or relative TMPDIR gives /tmp, so the path is absolute and holds after
          // a change of working directory.
          const char* base = std::getenv("TMPDIR");
          return std::string(base != nullptr && *base == '/' ? base : "/tmp");
      }())
{
}

TempFolder::TempFolder(const std::string& parent)
{
    std::string pattern = parent + "/pelrano-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer; the folder it makes is open to its owner only.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    ::chmod(m_path.c_str(), 0700);
    // A process the test started and no longer waits for (a desktop opener, a child a killed program
    // left) may write a file while the tree is being removed: the removal then runs again.
    for (int attempt = 0; attempt < 20 && !removeTree(m_path); ++attempt) {
    }
}

std::vector<std::string> TempFolder::names() const
{
    std::vector<std::string> result;
    if (const UniqueDir dir = UniqueDir::open(m_path); dir.valid()) {
        while (dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                result.push_back(name);
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::string readWholeFile(const std::string& path)
{
    // Reading to the end of the stream, not by a size asked beforehand, also serves /proc files,
    // which report a size of 0.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string commandOutput(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> treeOf(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // The link test comes first because is_directory follows links and would record a link to
        // a folder as "folder".
        if (entry.is_symlink())
            tree[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder";
        else
            tree[name] = "file " + readWholeFile(entry.path().string());
    }
    return tree;
}

int forkUntilReady(const std::function<void(int ready)>& work)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // No exception may unwind into the forked copy of the test. _exit then skips the exit
        // handlers and static destructors, which would otherwise delete folders the parent still
        // uses.
        try {
            work(ready[1]);
        } catch (...) {
        }
        ::_exit(2);
    }
    ::close(ready[1]);
    char byte = 0;
    // With the parent's write end closed, a child that ends without writing makes read return 0
    // instead of blocking. A failed fork (-1) skips the read.
    const bool came = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!came && child > 0)
        killChild(child);
    return came ? child : -1;
}

void killChild(int child)
{
    // The -1 of a failed forkUntilReady may be passed in; kill would take 0 or a negative number
    // as a whole group of processes.
    if (child <= 0)
        return;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool hasChildNamed(const std::string& name)
{
    const std::string self = std::to_string(::getpid());
    const UniqueDir processes = UniqueDir::open("/proc");
    if (!processes.valid())
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(processes.get())) {
        // Process folders start with a digit. Once the child is found the remaining entries are
        // just passed over.
        if (found || entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // "<pid> (<name>) <state> <parent> ...": the name may hold blanks and parentheses itself.
        const std::string stat = readWholeFile(std::string("/proc/") + entry->d_name + "/stat");
        const std::size_t open = stat.find('(');
        // Searching from the end copes with a ')' in the name: "42 (a) b) S 7" gives open 3 and
        // close 8, so the name is "a) b", the state S and the parent 7.
        const std::size_t close = stat.rfind(')');
        // A process that ended since the listing reads as an empty text and is skipped here.
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        found = parent == self && stat.substr(open + 1, close - open - 1) == name;
    }
    return found;
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    // Unlike fileExists this follows links, so a dangling link exists but has size -1.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

namespace {

// The files `paths` side by side in `into`, open to every user: copied, or with `mayLink`, linked
// when every user may already read and run them (a build's program is large).
std::string placeForEveryone(const std::string& into, const std::vector<std::string>& paths, bool mayLink)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(into, error);
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const fs::perms runnable = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(into, open, error);
    std::string first;
    for (const std::string& path : paths) {
        const fs::path copy = fs::path(into) / fs::path(path).filename();
        // Neither a hard link nor copy_file without options replaces an existing file, so an
        // earlier copy goes first.
        fs::remove(copy, error);
        bool linked = false;
        // Mode 0755 has both bits for others and may be linked; 0750 has neither and is copied.
        if (mayLink && (fs::status(path, error).permissions() & runnable) == runnable) {
            fs::create_hard_link(path, copy, error);
            linked = !error;
        }
        // A link can fail, for instance across file systems, and then a copy is made. Permissions
        // are set on copies only, since a hard link shares its mode with the original.
        if (!linked) {
            error.clear();
            fs::copy_file(path, copy, error);
            if (!error)
                fs::permissions(copy, open, error);
        }
        if (error) {
            ADD_FAILURE() << "copying " << path << " to " << copy << ": " << error.message();
            return {};
        }
        if (first.empty())
            first = copy.string();
    }
    return first;
}

// The folder of this process's copies for the sandbox's user: a folder of its own per program,
// so that programs of the same name stay apart. Removed at exit.
class SandboxPrograms {
public:
    std::string copyOf(const std::string& path, std::initializer_list<std::string> beside)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The path alone is the key: once a copy exists, later calls get it whatever they pass in
        // `beside`. The lock is held while copying, so two threads asking for one program share
        // one copy.
        std::string& copy = m_copies[path];
        if (copy.empty()) {
            if (!m_folder) {
                // TempFolder's folder admits only its owner, so its mode is widened for the other
                // user to pass through.
                m_folder = std::make_unique<TempFolder>();
                ::chmod(m_folder->path().c_str(), 0755);
            }
            std::vector<std::string> files{path};
            files.insert(files.end(), beside);
            // The new entry is already counted, so the first program goes into subfolder "1".
            copy = placeForEveryone(m_folder->file(std::to_string(m_copies.size())), files, true);
        }
        return copy;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<TempFolder> m_folder;
    std::map<std::string, std::string> m_copies;
};

} // namespace

std::string copyProgramsForEveryone(const std::string& into, const std::vector<std::string>& paths)
{
    return placeForEveryone(into, paths, false);
}

std::string programForSandbox(const std::string& path, std::initializer_list<std::string> beside)
{
    if (::geteuid() != 0)
        return path;
    static SandboxPrograms programs;
    return programs.copyOf(path, beside);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    // The old value is copied before setenv or unsetenv, which may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had)
        m_old = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // m_had tells a variable that was unset from one that was set to an empty value.
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

} // namespace pelrano::test
