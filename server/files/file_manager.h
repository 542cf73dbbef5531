#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/errors/system_result.h"
#include "core/text/ustring.h"
#include "server/files/file.h"
#include "server/files/mod_date_chore.h"
#include "server/files/server_folder.h"
#include "server/files/shared_folder.h"
#include "server/files/shared_path.h"

namespace pelrano {

class DataBuffer;
class DataCollection;
class DataFileSource;
class DataSource;

// The shared-folder file service behind the apps' file requests: lists a folder of the shared
// folder (keeping the result for the reply), looks up, loads and stores files, makes folders,
// renames and deletes entries, and gives file-type icons.
//
// Every path an app names goes through resolveSharedPath (AppException kErrUnexpected for a name
// that could leave the folder, before anything is touched) and every file operation through a
// SharedFolder opened anew on the setting's folder, so a change of the setting holds from the
// next request. Links are followed by the SharedFolder's rules (LinkRule); a request through a
// link it refuses raises kErrRefusedRequest ("Action not permitted"). Stored files and their times are
// re-applied by chores that runModDateChores steps on idle passes.
//
// Main thread only. The manager owns its lists and chores.
class FileManager {
public:
    // The shared folder's path, asked before each operation.
    using FolderSource = std::function<UString()>;
    using Log = std::function<void(const UString& line)>;
    // Absolute time now (seconds since 2001).
    using Clock = std::function<double()>;
    // Which links are followed, asked before each operation.
    using LinkRuleSource = std::function<LinkRule()>;

    // The listing stops once folders and files together hold this many records.
    static constexpr std::size_t kMaxRecords = 1000;

    // Empty log: the core log; empty clock: the wall clock; empty link rule: links of root and
    // the program's user, no folder guarded.
    explicit FileManager(FolderSource sharedFolder, Log log = {}, Clock clock = {},
                         LinkRuleSource links = {});
    virtual ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Removes the part files that killed stores left (PartFile::removeStalePart) in the
    // shared folder's tree, as far as one recursive listing reaches; made at construction, and
    // every listing does the same in the folders it reads.
    void removeStaleParts();

    // Refills the lists with the files and direct subfolders of the folder (each with the count
    // of its entries), or with recurse every folder of its tree. Names starting with ".",
    // entries other than folders and regular files, and files of 0 bytes get no record. A
    // refused path raises kErrUnexpected and leaves the lists as they were.
    void readFiles(const UString& folder, bool recurse);
    const std::vector<std::unique_ptr<File>>& files() const { return m_files; }
    const std::vector<ServerFolder>& folders() const { return m_folders; }

    // A new record of the regular file at the path (path with "/", name as asked, size, time),
    // or null when there is none.
    std::unique_ptr<File> getFileInfo(const UString& path);
    // Appends the file the record names (by its name) to target as a view of the open file;
    // false when it is no longer a regular file.
    [[nodiscard]] bool loadFileContent(DataCollection& target, const File& file);
    // Stores the bytes under the record's path: missing folders made, the name made valid and
    // free ("-2", "-3"... before the extension), the record's time given and kept by a chore.
    // Nothing is overwritten. A name ending in ".htme" (any case) is unpacked instead, as a page
    // with its pictures' folder (htme_unpacking.h), without a chore; a document that cannot be
    // unpacked is stored as it came. Success, or the failure of the bytes' writing (EIO for bytes
    // whose copy raised); no file is left then. Raises kErrUnexpected for a refused path,
    // kErrCantCreateDirectory for a folder that cannot be made.
    SystemResult saveReceivedFile(const File& file, DataSource& bytes);
    // Attaches `body` to a new part file in the shared folder's top, for the bytes of a file
    // being sent as they arrive (their writing to disk starts meanwhile); saveReceivedFile then
    // moves that part file into place instead of copying it. The part file goes when the body
    // is dropped without being stored. False, attaching nothing, when the folder cannot take it.
    [[nodiscard]] bool openReceivedBody(DataFileSource& body);
    // Makes each missing folder of the path. Raises kErrUnexpected or kErrCantCreateDirectory.
    void createFolderPath(const UString& path);
    // Success, or the errno of the refusal. The new name is one name (kErrUnexpected
    // otherwise); nothing is replaced; a link is renamed or removed itself.
    SystemResult renameFile(const UString& path, const UString& newName);
    SystemResult renameFolder(const UString& path, const UString& newName);
    SystemResult deleteFile(const UString& path);
    // The folder with everything below it.
    SystemResult deleteFolder(const UString& path);
    // The 32 by 32 PNG of the icon of files with the extension (lower-cased, "." in front);
    // false with out empty when none was made, and for an extension holding "/" or "\".
    static bool getFileIcon(DataBuffer& out, const UString& extension);

    // Steps the date chores; finished ones go.
    void runModDateChores();
    std::size_t modDateChoreCount() const { return m_chores.size(); }

private:
    // Appends the records of one folder (and with recurse of its tree) and answers the number
    // of entries counted directly in it.
    std::int32_t scanFolder(const SharedFolder& shared, const SharedPath& folder, bool recurse, bool details);
    SystemResult renameEntry(const UString& path, const UString& newName, bool folder);
    // Stores the bytes by moving their part file (openReceivedBody) into the folder. Success, or
    // the failure: EINVAL when they are not in such a part file whole, else why it could not be
    // moved; the bytes stay as they were then.
    SystemResult moveInReceivedBody(const SharedFolder& shared, int folderFd, const std::string& name,
                                    DataSource& bytes, double absoluteTime, std::string& storedName);
    // A record of a file: path (with "/") and name as given, a new id, the size and the
    // modification time of the status (the record's own time when that reads 0).
    static std::unique_ptr<File> recordOf(const UString& path, const UString& name, const struct stat& info);
    void log(const UString& line) const;
    // The shared folder of the setting, with the link rule.
    SharedFolder openShared(const UString& root) const;

    FolderSource m_sharedFolder;
    LinkRuleSource m_links;
    Log m_log;
    Clock m_clock;
    std::vector<std::unique_ptr<File>> m_files;
    std::vector<ServerFolder> m_folders;
    std::vector<std::unique_ptr<FileManagerModDateChore>> m_chores;
};

// The text of a name as it stands on disk (UTF-8).
UString textOfDiskName(const std::string& name);

} // namespace pelrano
