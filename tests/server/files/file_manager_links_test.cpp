// Links in the shared folder under the file manager's fetch, store, mkdir and list: followed
// only when root or the program's own user placed them, never into the program's own folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "server/files/file_manager.h"
#include "server/files/shared_folder.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

namespace fs = std::filesystem;

// Who placed a link: a user other than root and the program's, or the program's own user.
enum class Owner { Other, Program };

// The user the links are given: as root another one (nobody), else the test's own.
uid_t linkUid()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// The program's state folder holds the settings and the queue, and the shared folder inside it
// (as by default); the canary folder lies beside it.
class FileManagerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(base.file("state/queue"));
        fs::create_directories(base.file("state/Shared/sub/inner"));
        fs::create_directories(base.file("canary/dir"));
        test::writeWholeFile(base.file("state/Preferences"), "settings");
        test::writeWholeFile(base.file("state/queue/job"), "job");
        test::writeWholeFile(base.file("state/Shared/sub/inner/mine.txt"), "mine");
        test::writeWholeFile(base.file("canary/secret.txt"), "secret");
        test::writeWholeFile(base.file("canary/dir/inner.txt"), "inner");
    }

    std::string at(const std::string& name) const { return root + "/" + name; }

    // A link at `name` in the shared folder to `target`, placed by `owner`.
    void placeLink(const std::string& name, const std::string& target, Owner owner)
    {
        ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0) << name;
        ASSERT_EQ(::lchown(at(name).c_str(), linkUid(), static_cast<gid_t>(-1)), 0);
        owners[name] = owner;
    }

    // The manager runs as the program's user: the links' user for the links it placed, another
    // one (root as root) for the others. `shared`: the shared folder, `root` when empty.
    FileManager managerFor(Owner owner, const std::string& shared = std::string())
    {
        LinkRule rule;
        rule.programUid = owner == Owner::Program ? linkUid() : (::geteuid() == 0 ? 0 : ::geteuid() + 1);
        rule.guardedFolders = {UString(base.file("state").c_str()),
                               UString(base.file("state/queue").c_str())};
        const std::string folder = shared.empty() ? root : shared;
        return FileManager([folder] { return UString(folder.c_str()); }, [](const UString&) {},
                           [] { return 0.0; }, [rule] { return rule; });
    }

    test::TempFolder base;
    std::string root = base.file("state/Shared");
    std::map<std::string, Owner> owners;
};

// The code of the AppException the call raised; 0 when none.
template <typename Call> std::int32_t raised(Call call)
{
    try {
        call();
    } catch (const AppException& error) {
        return error.code;
    }
    return 0;
}

// A link to a folder as the first or a middle name, and a chain of a link the program's user
// placed to one another user placed: fetched, listed, made in and stored in only when every
// link on the way may be followed and the folder reached is not the program's own.
TEST_F(FileManagerLinkTest, FetchStoreMkdirAndListFollowOnlyTheLinksTheOwnerRuleAllows)
{
    struct Case {
        const char* path; // the folder the requests name
        Owner owner;
        std::string target;
        bool followed;
        // Where the folder lies (below base), to find what was stored.
        const char* reached;
    };
    const std::string canary = base.file("canary");
    const Case cases[] = {
        {"dirlink", Owner::Other, "../../canary", false, "canary"},
        {"dirlink", Owner::Program, "../../canary", true, "canary"},
        {"sub/midlink", Owner::Other, "../../../canary", false, "canary"},
        {"sub/midlink", Owner::Program, "../../../canary", true, "canary"},
        {"dirlink/dir", Owner::Program, canary, true, "canary/dir"},
        {"dirlink/dir", Owner::Other, canary, false, "canary/dir"},
        // Into the state folder, its queue, or out of the shared folder and back into it.
        {"dirlink", Owner::Program, "..", false, "state"},
        {"dirlink", Owner::Program, "../queue", false, "state/queue"},
        {"dirlink/queue", Owner::Program, base.file("state"), false, "state/queue"},
        {"dirlink", Owner::Program, "../Shared/sub/inner", true, "state/Shared/sub/inner"},
    };
    for (const Case& c : cases) {
        for (const char* op : {"fetch", "list", "mkdir", "store"}) {
            SCOPED_TRACE(std::string(c.path) + " " + op + (c.followed ? " followed" : " refused"));
            fs::remove_all(at("dirlink"));
            fs::remove(at("sub/midlink"));
            const std::string linkName =
                std::string(c.path).rfind("sub/midlink", 0) == 0 ? "sub/midlink" : "dirlink";
            placeLink(linkName, c.target, c.owner);
            fs::create_directories(base.file("canary/dir"));
            fs::remove_all(base.file("canary/made"));
            fs::remove_all(base.file("canary/dir/made"));
            const auto before = test::treeOf(base.path());
            FileManager files = managerFor(c.owner);
            const std::string reached = base.file(c.reached);
            std::int32_t error = 0;
            if (std::string(op) == "fetch") {
                // The first file of the folder reached, by the path through the link.
                std::string name;
                for (const auto& entry : fs::directory_iterator(reached))
                    if (entry.is_regular_file())
                        name = entry.path().filename().string();
                ASSERT_FALSE(name.empty());
                const UString path((std::string(c.path) + "/" + name).c_str());
                error = raised([&] {
                    const auto file = files.getFileInfo(path);
                    ASSERT_TRUE(file);
                    DataCollection content;
                    ASSERT_TRUE(files.loadFileContent(content, *file));
                    EXPECT_EQ(content.length(),
                              static_cast<std::int64_t>(fs::file_size(reached + "/" + name)));
                });
            } else if (std::string(op) == "list") {
                error = raised([&] { files.readFiles(UString(c.path), false); });
                if (error == 0) {
                    EXPECT_FALSE(files.files().empty() && files.folders().empty());
                }
            } else if (std::string(op) == "mkdir") {
                error =
                    raised([&] { files.createFolderPath(UString((std::string(c.path) + "/made").c_str())); });
                if (error == 0) {
                    EXPECT_TRUE(fs::is_directory(reached + "/made"));
                }
            } else {
                File sent;
                sent.setPath(UString((std::string(c.path) + "/made/stored.txt").c_str()));
                DataBuffer bytes;
                bytes.appendBytes("stored", 6);
                error = raised([&] { EXPECT_TRUE(files.saveReceivedFile(sent, bytes).ok()); });
                if (error == 0) {
                    EXPECT_EQ(test::readWholeFile(reached + "/made/stored.txt"), "stored");
                }
            }
            if (c.followed) {
                EXPECT_EQ(error, 0);
            } else {
                EXPECT_EQ(error, kErrRefusedRequest);
                EXPECT_EQ(test::treeOf(base.path()), before);
            }
            fs::remove_all(reached + "/made");
        }
    }
}

// A link as the last name: a file fetched through it only when its owner may, never one of the
// program's own files; a listing leaves out the links it may not follow.
TEST_F(FileManagerLinkTest, AFileLinkIsFetchedAndListedOnlyWhenItMayBeFollowed)
{
    struct Case {
        Owner owner;
        std::string target;
        bool followed;
    };
    const Case cases[] = {
        {Owner::Other, "../../canary/secret.txt", false},
        {Owner::Program, "../../canary/secret.txt", true},
        {Owner::Program, "../Preferences", false},
        {Owner::Program, base.file("state/queue/job"), false},
        {Owner::Program, "sub/inner/mine.txt", true},
        // The program's link to a link that another user placed.
        {Owner::Program, "otherlink", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + (c.followed ? " followed" : " refused"));
        fs::remove(at("filelink"));
        fs::remove(at("otherlink"));
        if (c.target == "otherlink") {
            if (::geteuid() != 0)
                continue; // only root can place a link as another user
            ASSERT_EQ(::symlink("../../canary/secret.txt", at("otherlink").c_str()), 0);
            ASSERT_EQ(::lchown(at("otherlink").c_str(), linkUid() - 1, static_cast<gid_t>(-1)), 0);
        }
        placeLink("filelink", c.target, c.owner);
        FileManager files = managerFor(c.owner);
        std::unique_ptr<File> file;
        const std::int32_t error = raised([&] { file = files.getFileInfo(UString("filelink")); });
        EXPECT_EQ(error, c.followed ? 0 : kErrRefusedRequest);
        EXPECT_EQ(file != nullptr, c.followed);
        files.readFiles(UString(), false);
        bool listed = false;
        for (const auto& record : files.files())
            listed = listed || record->getPath() == UString("filelink");
        EXPECT_EQ(listed, c.followed);
    }
    EXPECT_EQ(test::readWholeFile(base.file("canary/secret.txt")), "secret");
}

// A second name of a link (a hard link to the symlink itself) is no sign of who placed it: a
// link of the program's user, followed while it has one name, is refused under both once it has
// two. Where the system lets a user hard-link only files it owns (fs.protected_hardlinks), the
// test's own link still may be.
TEST_F(FileManagerLinkTest, ALinkWithASecondNameIsNotFollowed)
{
    placeLink("single", base.file("canary"), Owner::Program);
    {
        FileManager files = managerFor(Owner::Program);
        EXPECT_NE(files.getFileInfo(UString("single/secret.txt")), nullptr) << "one name: followed";
    }
    if (::linkat(AT_FDCWD, at("single").c_str(), AT_FDCWD, at("second").c_str(), 0) != 0) {
        const std::string why =
            std::string("this system refuses a hard link to a symlink: ") + std::strerror(errno);
        if (std::getenv("CI") != nullptr)
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(at("second").c_str(), &info), 0);
    ASSERT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(info.st_nlink, 2u);
    FileManager files = managerFor(Owner::Program);
    for (const char* name : {"single", "second"}) {
        SCOPED_TRACE(name);
        const std::string inside = std::string(name) + "/secret.txt";
        EXPECT_EQ(raised([&] { (void)files.getFileInfo(UString(inside.c_str())); }), kErrRefusedRequest);
        EXPECT_EQ(raised([&] { files.readFiles(UString(name), false); }), kErrRefusedRequest);
        File sent;
        sent.setPath(UString((std::string(name) + "/planted.txt").c_str()));
        DataBuffer bytes;
        bytes.appendBytes("planted", 7);
        EXPECT_EQ(raised([&] { (void)files.saveReceivedFile(sent, bytes); }), kErrRefusedRequest);
    }
    files.readFiles(UString(), false);
    for (const ServerFolder& folder : files.folders())
        EXPECT_NE(utf8Of(folder.path), "second");
    EXPECT_FALSE(fs::exists(base.file("canary/planted.txt")));
}

// A shared folder that holds the program's own folders (an administrator picked their parent)
// serves everything else but never them, by name as through a link: no fetch, listing, store,
// folder, rename or delete reaches the settings or the queue, and a listing leaves them out.
// A shared folder that is one of them serves nothing; the default one inside them is served (the
// other cases here).
TEST_F(FileManagerLinkTest, TheProgramsOwnFoldersAreNeverServedByName)
{
    const auto before = test::treeOf(base.path());
    FileManager files = managerFor(Owner::Program, base.path());
    EXPECT_NE(files.getFileInfo(UString("canary/secret.txt")), nullptr) << "the rest is served";
    for (const char* path : {"state/Preferences", "state/queue/job", "state/Shared/sub/inner/mine.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(raised([&] { (void)files.getFileInfo(UString(path)); }), kErrRefusedRequest);
        EXPECT_FALSE(files.deleteFile(UString(path)).ok());
        EXPECT_FALSE(files.renameFile(UString(path), UString("taken")).ok());
    }
    for (const char* folder : {"state", "state/queue"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(raised([&] { files.readFiles(UString(folder), false); }), kErrRefusedRequest);
        EXPECT_EQ(raised([&] { files.createFolderPath(UString((std::string(folder) + "/made").c_str())); }),
                  kErrRefusedRequest);
        File sent;
        sent.setPath(UString((std::string(folder) + "/server-limits.txt").c_str()));
        DataBuffer bytes;
        bytes.appendBytes("connections 1\n", 14);
        EXPECT_EQ(raised([&] { (void)files.saveReceivedFile(sent, bytes); }), kErrRefusedRequest);
        EXPECT_FALSE(files.deleteFolder(UString(folder)).ok());
        EXPECT_FALSE(files.renameFolder(UString(folder), UString("taken")).ok());
    }
    files.readFiles(UString(), true);
    std::vector<std::string> listed;
    for (const ServerFolder& folder : files.folders())
        listed.push_back(utf8Of(folder.path));
    EXPECT_NE(std::find(listed.begin(), listed.end(), "canary"), listed.end());
    for (const std::string& path : listed)
        EXPECT_NE(path.rfind("state", 0), 0u) << path;
    EXPECT_EQ(test::treeOf(base.path()), before);

    FileManager state = managerFor(Owner::Program, base.file("state"));
    EXPECT_EQ(raised([&] { (void)state.getFileInfo(UString("Preferences")); }), kErrRefusedRequest);
    EXPECT_EQ(raised([&] { state.readFiles(UString(), false); }), kErrRefusedRequest);

    const std::vector<UString> own = {UString(base.file("state").c_str()),
                                      UString(base.file("state/queue").c_str())};
    EXPECT_TRUE(SharedFolder::holdsGuarded(UString(base.path().c_str()), own));
    EXPECT_TRUE(SharedFolder::holdsGuarded(UString(base.file("state").c_str()), own));
    EXPECT_FALSE(SharedFolder::holdsGuarded(UString(base.file("state/Shared").c_str()), own));
    EXPECT_FALSE(SharedFolder::holdsGuarded(UString(base.file("canary").c_str()), own));
    fs::create_symlink(base.file("state"), base.file("canary/via"));
    EXPECT_TRUE(SharedFolder::holdsGuarded(UString(base.file("canary/via").c_str()), own))
        << "a folder reached by a link is the folder itself";
}

} // namespace
} // namespace pelrano::testing
