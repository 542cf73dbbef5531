// The file layer of the shared folder: regular files only, links followed to read and acted on
// themselves to rename and delete, stores that never replace anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "core/bytes/data_buffer.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "server/files/shared_folder.h"
#include "support/test_files.h"
#include "support/without_rename_noreplace.h"

namespace pelrano::testing {
namespace {

// Drives SharedFolder directly, beneath the file manager, and compares its answers with the files
// that are really on disk. Path texts become a SharedPath through this helper, which the open,
// rename and remove calls take; a store takes the descriptor of an open folder instead, obtained
// from makeFolders or openFolder. Refusals by the file system arrive as an errno in the result, so
// many tests pin the exact code, while a body that cannot be read throws.
SharedPath sharedPathOf(const char* text)
{
    return resolveSharedPath(UString(text), SharedPathUse::Folder);
}

// outside.txt lies next to the shared folder, not in it, so a link can point to it and a test can
// see whether it was harmed.
class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = base.file("shared");
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/sub").c_str(), 0755);
        test::writeWholeFile(root + "/a.txt", "hello");
        test::writeWholeFile(base.file("outside.txt"), "canary");
    }
    std::string at(const std::string& name) const { return root + "/" + name; }

    test::TempFolder base;
    std::string root;
};

TEST_F(SharedFolderTest, OnlyRegularFilesOpenAndLinksAreFollowedToRead)
{
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
    // Reading may go through a link even when its target lies outside the shared folder; renames
    // and deletes do not, as the tests further down show.
    ASSERT_EQ(::symlink(base.file("outside.txt").c_str(), at("placed.txt").c_str()), 0);
    SharedFolder folder(UString(root.c_str()));
    ASSERT_TRUE(folder.valid());
    struct stat info {};
    EXPECT_TRUE(folder.openFile(sharedPathOf("a.txt"), &info).ok());
    EXPECT_EQ(info.st_size, 5);
    EXPECT_TRUE(folder.openFile(sharedPathOf("placed.txt"), nullptr).ok());
    // A FIFO, a device and a folder are no files, as a missing name is not.
    const std::pair<const char*, int> refusals[] = {
        {"pipe", ENOENT}, {"zero", ENOENT}, {"sub", ENOENT}, {"missing", ENOENT}, {"a.txt/x", ENOTDIR}};
    for (const auto& [refused, error] : refusals)
        EXPECT_EQ(folder.openFile(sharedPathOf(refused), nullptr).error(), error) << refused;
    EXPECT_TRUE(folder.openFolder(sharedPathOf("sub")).ok());
    EXPECT_EQ(folder.openFolder(sharedPathOf("a.txt")).error(), ENOTDIR);
}

TEST_F(SharedFolderTest, StoresUnderTheFirstFreeNameAndReplacesNothing)
{
    SharedFolder folder(UString(root.c_str()));
    // Makes both new and new/deeper and returns the descriptor of the innermost folder, which the
    // stores then use.
    UniqueFd target = folder.makeFolders(sharedPathOf("new/deeper"));
    DataBuffer bytes;
    bytes.appendBytes("12345", 5);
    std::string stored;
    const char* expected[] = {"a.txt", "a-2.txt", "a-3.txt"};
    for (const char* name : expected) {
        // The leading dots are dropped, so each round asks for a.txt and gets the first free name
        // in the target folder. The a.txt in the root does not count, or the first store would
        // already be a-2.txt.
        ASSERT_TRUE(SharedFolder::storeFile(target.get(), UString("..a.txt"), bytes, 1000.0, stored).ok());
        EXPECT_EQ(stored, name);
    }
    struct stat info {};
    ASSERT_EQ(::stat(at("new/deeper/a-3.txt").c_str(), &info), 0);
    // Taking the group and other write bits out of 0644 changes nothing, as it has neither, so the
    // mode expected is 0644: readable by all, writable by the owner.
    EXPECT_EQ(info.st_mode & 0777, 0644U & ~0022U & 0777U);
    EXPECT_EQ(absoluteTimeOf(info.st_mtim), 1000.0);
    EXPECT_EQ(test::readWholeFile(at("a.txt")), "hello");
    EXPECT_EQ(base.names(), (std::vector<std::string>{"outside.txt", "shared"}));
}

TEST_F(SharedFolderTest, AFailedStoreLeavesNoFile)
{
    SharedFolder folder(UString(root.c_str()));
    UniqueFd target = folder.openFolder(sharedPathOf("sub")).value();
    std::string stored;
    // The superuser is not held back by permission bits, so the refusal can be provoked only as an
    // ordinary user.
    if (::geteuid() != 0) {
        DataBuffer bytes;
        bytes.appendBytes("x", 1);
        ::chmod(at("sub").c_str(), 0555);
        // The folder was opened while it was still writable, but the permission is checked when an
        // entry is created, so the store is refused all the same. The mode is put back afterwards,
        // because the next store must get as far as reading its body.
        EXPECT_EQ(SharedFolder::storeFile(target.get(), UString("b.txt"), bytes, 0, stored).error(), EACCES);
        ::chmod(at("sub").c_str(), 0755);
    }
    // A body whose read fails half way: the temporary file goes again.
    class FailingSource : public DataBuffer {
    public:
        void read(void*, std::int64_t, std::int64_t) override
        {
            throwAppException(AppException(kErrFileRead, UString("broken")));
        }
    } failing;
    // Some bytes are needed, or the store would have nothing to read and would not reach the
    // failure.
    failing.appendBytes("abc", 3);
    // The exception passes through storeFile to the caller, and the temporary file has to be
    // removed on the way out.
    EXPECT_THROW(
        static_cast<void>(SharedFolder::storeFile(target.get(), UString("c.txt"), failing, 0, stored)),
        AppException);
    EXPECT_TRUE(std::filesystem::is_empty(at("sub")));
}

TEST_F(SharedFolderTest, RenameAndDeleteActOnLinksThemselves)
{
    ::mkdir(base.file("elsewhere").c_str(), 0755);
    test::writeWholeFile(base.file("elsewhere/keep.txt"), "keep");
    ASSERT_EQ(::symlink(base.file("elsewhere").c_str(), at("dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(base.file("outside.txt").c_str(), at("filelink").c_str()), 0);
    SharedFolder folder(UString(root.c_str()));
    // The last argument says whether a folder is meant. A taken name answers EEXIST even if a
    // folder has it; an entry of the wrong kind answers EISDIR or ENOTDIR.
    EXPECT_EQ(folder.renameEntry(sharedPathOf("a.txt"), "sub", false).error(), EEXIST);
    EXPECT_EQ(folder.renameEntry(sharedPathOf("sub"), "x", false).error(), EISDIR);
    EXPECT_EQ(folder.renameEntry(sharedPathOf("a.txt"), "x", true).error(), ENOTDIR);
    EXPECT_EQ(folder.renameEntry(sharedPathOf("gone"), "x", false).error(), ENOENT);
    // A link to a folder passes as a folder here. What is renamed, and removed on the next line,
    // is the link; keep.txt behind it is checked below.
    EXPECT_EQ(folder.renameEntry(sharedPathOf("dirlink"), "renamed", true).error(), 0);
    EXPECT_EQ(folder.removeFolderTree(sharedPathOf("renamed")).error(), 0);
    EXPECT_EQ(folder.removeFile(sharedPathOf("filelink")).error(), 0);
    EXPECT_EQ(test::readWholeFile(base.file("elsewhere/keep.txt")), "keep");
    EXPECT_EQ(test::readWholeFile(base.file("outside.txt")), "canary");

    ::mkdir(at("sub/inner").c_str(), 0755);
    test::writeWholeFile(at("sub/inner/f"), "f");
    // A link inside a tree that is being deleted goes as a plain entry. If the deletion went into
    // it, keep.txt outside would be lost.
    ASSERT_EQ(::symlink(base.file("elsewhere").c_str(), at("sub/inner/link").c_str()), 0);
    EXPECT_EQ(folder.removeFile(sharedPathOf("sub")).error(), EISDIR);
    EXPECT_EQ(folder.removeFolderTree(sharedPathOf("sub")).error(), 0);
    EXPECT_FALSE(test::fileExists(at("sub")));
    EXPECT_EQ(test::readWholeFile(base.file("elsewhere/keep.txt")), "keep");
}

// Where the file system cannot rename without replacing, stores and file renames still take only
// free names, and a folder rename is refused with the rename's own errno.
TEST_F(SharedFolderTest, WithoutNoReplaceStoresAndRenamesStillReplaceNothing)
{
    SharedFolder folder(UString(root.c_str()));
    // A SharedPath with nothing in it stands for the shared folder itself.
    UniqueFd target = folder.openFolder(SharedPath()).value();
    DataBuffer bytes;
    bytes.appendBytes("12345", 5);
    std::vector<std::string> stored;
    std::vector<int> renames;
    // The function only gathers results, and the checks follow afterwards, because it is not known
    // until the call returns whether the filter could be set at all.
    const bool filtered = test::runWithoutRenameNoReplace([&] {
        for (int i = 0; i < 2; ++i) {
            std::string name;
            if (SharedFolder::storeFile(target.get(), UString("a.txt"), bytes, 0, name).ok())
                stored.push_back(name);
        }
        // These depend on the stores above: a-2.txt is taken because the first store made it,
        // while b.txt is free. The rename to b.txt comes second, since it takes a.txt away.
        renames = {folder.renameEntry(sharedPathOf("a.txt"), "a-2.txt", false).error(),
                   folder.renameEntry(sharedPathOf("a.txt"), "b.txt", false).error(),
                   folder.renameEntry(sharedPathOf("sub"), "moved", true).error()};
    });
    if (!filtered)
        GTEST_SKIP() << "no seccomp filter can be set here";
    // The fixture's a.txt holds the plain name, so the two stores begin at a-2.txt.
    EXPECT_EQ(stored, (std::vector<std::string>{"a-2.txt", "a-3.txt"}));
    EXPECT_EQ(renames, (std::vector<int>{EEXIST, 0, EINVAL}));
    EXPECT_EQ(test::readWholeFile(at("b.txt")), "hello");
    EXPECT_EQ(test::readWholeFile(at("a-2.txt")), "12345");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // a.txt is gone because it became b.txt, and sub keeps its name because its rename was
    // refused.
    EXPECT_EQ(names, (std::vector<std::string>{"a-2.txt", "a-3.txt", "b.txt", "sub"}))
        << "no part file is left";
}

// A link to a folder outside, as the first, a middle or the last name of the path that a
// rename or a delete names: never followed, so the outside tree stays as it was; as the last
// name the link itself is renamed or removed.
TEST_F(SharedFolderTest, RenameAndDeleteNeverFollowALinkOnTheWay)
{
    enum class Op { RenameFile, RenameFolder, DeleteFile, DeleteFolder };
    struct Case {
        const char* path;
        Op op;
        bool done; // acted on the link itself; otherwise refused
    };
    // Rows with something behind a link are refused, whether the link is the first name or a
    // middle one. Rows that end in a link are carried out, and dirlink, though it leads to a
    // folder, can be removed by the file delete as well as by the folder delete.
    const Case cases[] = {
        {"dirlink/secret.txt", Op::RenameFile, false},
        {"dirlink/secret.txt", Op::DeleteFile, false},
        {"dirlink/dir", Op::RenameFolder, false},
        {"dirlink/dir", Op::DeleteFolder, false},
        {"dirlink/dir/inner.txt", Op::DeleteFile, false},
        {"sub/midlink/secret.txt", Op::RenameFile, false},
        {"sub/midlink/secret.txt", Op::DeleteFile, false},
        {"sub/midlink/dir", Op::RenameFolder, false},
        {"sub/midlink/dir", Op::DeleteFolder, false},
        {"sub/midlink/dir/inner.txt", Op::RenameFile, false},
        {"dirlink", Op::RenameFolder, true},
        {"dirlink", Op::DeleteFolder, true},
        {"dirlink", Op::DeleteFile, true},
        {"sub/filelink", Op::RenameFile, true},
        {"sub/filelink", Op::DeleteFile, true},
    };
    const std::string canary = base.file("canary");
    ::mkdir(canary.c_str(), 0755);
    ::mkdir((canary + "/dir").c_str(), 0755);
    test::writeWholeFile(canary + "/secret.txt", "secret");
    test::writeWholeFile(canary + "/dir/inner.txt", "inner");
    const auto before = test::treeOf(canary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts from a fresh tree, because the cases that succeed rename or remove a
        // link that later ones need.
        std::filesystem::remove_all(root);
        ::mkdir(root.c_str(), 0755);
        ::mkdir(at("sub").c_str(), 0755);
        // A relative link is resolved from the folder it lies in: one step up from the root
        // reaches canary, while the links in sub need two.
        ASSERT_EQ(::symlink("../canary", at("dirlink").c_str()), 0);
        ASSERT_EQ(::symlink("../../canary", at("sub/midlink").c_str()), 0);
        ASSERT_EQ(::symlink("../../canary/secret.txt", at("sub/filelink").c_str()), 0);
        const auto shared = test::treeOf(root);
        // Made anew for each case, since the root directory of the case before has been deleted.
        SharedFolder folder(UString(root.c_str()));
        const SharedPath path = sharedPathOf(c.path);
        SystemResult result;
        switch (c.op) {
        case Op::RenameFile:
            result = folder.renameEntry(path, "renamed", false);
            break;
        case Op::RenameFolder:
            result = folder.renameEntry(path, "renamed", true);
            break;
        case Op::DeleteFile:
            result = folder.removeFile(path);
            break;
        case Op::DeleteFolder:
            result = folder.removeFolderTree(path);
            break;
        }
        // Checked whatever the answer was: a call that reported a refusal after changing something
        // outside would fail here.
        EXPECT_EQ(test::treeOf(canary), before);
        if (c.done) {
            EXPECT_EQ(result.error(), 0);
            // is_symlink looks at the entry itself, so false means that the link has left its old
            // name, by rename or by removal.
            EXPECT_FALSE(std::filesystem::is_symlink(at(c.path)));
        } else {
            // The errno is left open here; what counts is that the call was refused and that the
            // shared tree is as it was before.
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(test::treeOf(root), shared);
        }
    }
}

} // namespace
} // namespace pelrano::testing
