// The service's copies of the requesting user's cover pages and templates: made as root on that
// user's behalf, so nothing the user could plant (a link, a fifo, someone else's file, a huge
// file, a link in the service's folder) may reach the service or be written through.
#include "startup/service_copies.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::ScopedEnv;
using test::TempFolder;

// A user id that is neither the test's own nor the service's. Root can give files to a bare
// number, so no such account is needed.
constexpr uid_t kOtherUser = 54321;

// Sets up a copy between two folders inside one temporary folder. Tests fill either side with
// put() and run copy(), which uses m_request as it stands, so a test can change the request and
// copy again.
class ServiceCopiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_request.userFolder = folder.dir() + "user/";
        // The test creates the source files itself, so its own id must be the expected owner;
        // otherwise they would be skipped as someone else's.
        m_request.userId = ::geteuid();
        m_request.serviceFolder = folder.dir() + "state/pelrano/";
        // Only the parent is made here. The service folder is left for the copy to create, so a
        // test can see whether that happened.
        fs::create_directories(folder.dir() + "state");
        // As root the copies are given away, as the installation does; otherwise to oneself.
        m_request.serviceUserId = root() ? 54320 : ::geteuid();
        m_request.serviceGroupId = root() ? 54320 : ::getegid();
        // A small bound lets the tests step just over it with 1001 bytes.
        m_request.maxFileBytes = 1000;
    }
    static bool root() { return ::geteuid() == 0; }
    std::string user(const std::string& name) const { return m_request.userFolder + name; }
    std::string service(const std::string& name) const { return m_request.serviceFolder + name; }
    void put(const std::string& path, const std::string& text) const
    {
        fs::create_directories(fs::path(path).parent_path());
        test::writeWholeFile(path, text);
    }
    // 0 for a copy that succeeded, else the errno it ended with.
    int copy() { return copyFoldersForService(m_request, m_detail, m_skipped).error(); }
    // Uses lstat, so a link would be described itself and not what it leads to.
    struct stat lstatOf(const std::string& path) const
    {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }

    TempFolder folder;
    ServiceCopyRequest m_request;
    std::string m_detail;
    std::string m_skipped;
};

TEST_F(ServiceCopiesTest, CopiesNestedRegularFilesOwnedByTheService)
{
    put(user("Templates/card.txt"), "user card");
    put(user("Templates/lists/deeper/list.txt"), "user list");
    put(user("Cover Pages/fax.cov"), "cover");
    ASSERT_EQ(copy(), 0) << m_detail;
    EXPECT_EQ(m_skipped, "");
    EXPECT_EQ(readWholeFile(service("Templates/card.txt")), "user card");
    EXPECT_EQ(readWholeFile(service("Templates/lists/deeper/list.txt")), "user list");
    EXPECT_EQ(readWholeFile(service("Cover Pages/fax.cov")), "cover");
    // The empty name stands for the service folder itself, which must get the same owner and mode
    // as the folders below it.
    for (const char* name : {"", "Templates", "Templates/lists", "Templates/lists/deeper"}) {
        const struct stat st = lstatOf(service(name));
        EXPECT_EQ(st.st_uid, m_request.serviceUserId) << name;
        EXPECT_EQ(st.st_gid, m_request.serviceGroupId) << name;
        // The setgid bit in 02770 makes entries created later in these folders take the service's
        // group.
        EXPECT_EQ(st.st_mode & 07777, 02770u) << name;
    }
    const struct stat file = lstatOf(service("Templates/lists/deeper/list.txt"));
    EXPECT_EQ(file.st_uid, m_request.serviceUserId);
    EXPECT_EQ(file.st_gid, m_request.serviceGroupId);
    // Service user and group may read and write the copy, and others get nothing.
    EXPECT_EQ(file.st_mode & 07777, 0660u);
}

TEST_F(ServiceCopiesTest, SkipsLinksFifosForeignAndOversizedFiles)
{
    put(folder.file("secret"), "not the user's to give");
    put(user("Templates/keep.txt"), "kept");
    fs::create_directories(folder.dir() + "elsewhere");
    put(folder.file("elsewhere/inside.txt"), "behind a folder link");
    fs::create_symlink(folder.file("secret"), user("Templates/file-link"));
    fs::create_symlink(folder.dir() + "elsewhere", user("Templates/folder-link"));
    ASSERT_EQ(::mkfifo(user("Templates/fifo").c_str(), 0600), 0);
    put(user("Templates/big.bin"), std::string(1001, 'x'));
    put(user("Templates/limit.bin"), std::string(1000, 'y'));
    // Only root may give files to another user, so the foreign entries exist only in a run as
    // root.
    if (root()) {
        put(user("Templates/foreign.txt"), "someone else's");
        ASSERT_EQ(::chown(user("Templates/foreign.txt").c_str(), kOtherUser, kOtherUser), 0);
        put(user("Templates/foreign-folder/inside.txt"), "in someone else's folder");
        // Only the folder changes hands; the file inside still belongs to the expected user. The
        // folder's owner alone must therefore keep its content out.
        ASSERT_EQ(::chown(user("Templates/foreign-folder").c_str(), kOtherUser, kOtherUser), 0);
    }
    // Skipped entries are not errors: the copy still returns 0 and lists them in m_skipped.
    ASSERT_EQ(copy(), 0) << m_detail;
    EXPECT_EQ(readWholeFile(service("Templates/keep.txt")), "kept");
    EXPECT_EQ(readWholeFile(service("Templates/limit.bin")), std::string(1000, 'y'))
        << "the bound itself fits";
    // symlink_status does not follow links, so a link copied as a link would be found too. Without
    // root the two foreign names were never created, and the check holds for them as well.
    for (const char* name : {"file-link", "folder-link", "fifo", "big.bin", "foreign.txt", "foreign-folder"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(service(std::string("Templates/") + name)))) << name;
    for (const char* line :
         {"file-link: a link", "folder-link: a link", "fifo: not a regular file", "big.bin: too large"})
        EXPECT_NE(m_skipped.find(line), std::string::npos) << line << " in\n" << m_skipped;
    if (root()) {
        EXPECT_NE(m_skipped.find("foreign.txt: belongs to another user"), std::string::npos) << m_skipped;
        EXPECT_NE(m_skipped.find("foreign-folder: not a folder of the user's"), std::string::npos)
            << m_skipped;
    }
}

TEST_F(ServiceCopiesTest, NeverReplacesOrWritesThroughWhatTheServiceHas)
{
    // "Cover Pages" goes first, whole; "Templates" then meets a linked folder and ends there.
    put(user("Cover Pages/card.txt"), "user card");
    put(user("Cover Pages/planted.txt"), "user text");
    put(user("Cover Pages/fresh.txt"), "fresh");
    put(user("Templates/sub/new.txt"), "new");
    // The service already has a file of this name, and its version must win over the user's.
    put(service("Cover Pages/card.txt"), "service card");
    put(folder.file("victim"), "untouched");
    fs::create_symlink(folder.file("victim"), service("Cover Pages/planted.txt"));
    fs::create_directories(folder.dir() + "outside");
    fs::create_directories(service("Templates"));
    fs::create_symlink(folder.dir() + "outside", service("Templates/sub"));
    // A link among the user's files is skipped, but a linked folder on the service's side stops
    // everything with ENOTDIR.
    EXPECT_EQ(copy(), ENOTDIR) << "a linked folder in the service's folder ends the copy";
    // The detail names the source path at which the copy stopped, not the destination.
    EXPECT_EQ(m_detail, user("Templates/sub"));
    EXPECT_EQ(readWholeFile(service("Cover Pages/card.txt")), "service card");
    EXPECT_EQ(readWholeFile(service("Cover Pages/fresh.txt")), "fresh");
    EXPECT_EQ(readWholeFile(folder.file("victim")), "untouched");
    // The planted link stays as it was: it is neither replaced by the user's file nor followed to
    // the victim.
    EXPECT_TRUE(fs::is_symlink(service("Cover Pages/planted.txt")));
    EXPECT_TRUE(fs::is_empty(folder.dir() + "outside"));
}

TEST_F(ServiceCopiesTest, ALinkedOrForeignSourceFolderGivesNothing)
{
    put(folder.file("other/Templates/card.txt"), "through a link");
    fs::create_directories(m_request.userFolder);
    fs::create_symlink(folder.dir() + "other/Templates", user("Templates"));
    ASSERT_EQ(copy(), 0) << m_detail;
    // A refused source folder leaves no empty counterpart on the service's side.
    EXPECT_FALSE(fs::exists(service("Templates")));
    EXPECT_NE(m_skipped.find("Templates: not a folder of the user's"), std::string::npos) << m_skipped;

    // The data folder itself as a link is refused too.
    m_request.userFolder = folder.dir() + "user-link";
    // The path has no slash at its end, because with one the system would resolve the link to the
    // folder behind it.
    fs::create_symlink(folder.dir() + "other", m_request.userFolder);
    EXPECT_NE(copy(), 0);
    EXPECT_FALSE(fs::exists(service("Templates")));

    if (root()) {
        m_request.userFolder = folder.dir() + "other";
        // The folder is a real one this time, but the request names a user who does not own it.
        m_request.userId = kOtherUser;
        EXPECT_EQ(copy(), EPERM) << "a data folder the user does not own";
    }
}

TEST_F(ServiceCopiesTest, NothingToCopyLeavesTheServiceFolderAlone)
{
    ASSERT_EQ(copy(), 0) << m_detail;
    // Without any source folder the copy succeeds and does not even create an empty service
    // folder.
    EXPECT_FALSE(fs::exists(m_request.serviceFolder));
}

TEST(ServiceCopiesRequester, TheUserWhoAskedThroughPkexecOrSudo)
{
    std::string folder;
    uid_t user = 0;
    {
        ScopedEnv pkexec("PKEXEC_UID", nullptr);
        ScopedEnv sudo("SUDO_UID", nullptr);
        EXPECT_FALSE(requestingUserFolder(folder, user)) << "nobody asked";
    }
    {
        ScopedEnv pkexec("PKEXEC_UID", "0");
        EXPECT_FALSE(requestingUserFolder(folder, user)) << "root's own folder is no user's";
    }
    const passwd* daemon = ::getpwuid(1);
    if (daemon == nullptr)
        GTEST_SKIP() << "no user 1 to ask as";
    // The record from getpwuid may be overwritten by a later lookup, so the expected path is built
    // before the function under test runs.
    const std::string expected = std::string(daemon->pw_dir) + "/.local/share/pelrano/";
    {
        ScopedEnv pkexec("PKEXEC_UID", "1");
        // PKEXEC_UID is used here and the malformed SUDO_UID does no harm, so the first takes
        // precedence.
        ScopedEnv sudo("SUDO_UID", "1x");
        ASSERT_TRUE(requestingUserFolder(folder, user));
        EXPECT_EQ(folder, expected);
        EXPECT_EQ(user, 1u);
    }
    {
        ScopedEnv pkexec("PKEXEC_UID", nullptr);
        // The value starts with a valid digit, so a conversion that stopped at the first letter
        // would wrongly accept it as user 1.
        ScopedEnv sudo("SUDO_UID", "1x");
        EXPECT_FALSE(requestingUserFolder(folder, user)) << "not a number";
    }
}

} // namespace
} // namespace pelrano
