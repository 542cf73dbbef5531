// The shared-folder file manager on a real temporary folder: listings and their cap, look-ups,
// stores, renames and deletes, icons, and the date chores under a stepped clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/htme/encapsulated_html_doc.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/time/date_time.h"
#include "server/files/file_manager.h"
#include "server/files/part_file.h"
#include "server/files/shared_folder.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

// Runs a FileManager on a real temporary directory and checks both its answers and what is left on
// disk. The manager's three callbacks lead back to the fixture: the shared root, a log gathered in
// logLines, and a clock read from now, so a test moves time by assigning now and then calling
// runModDateChores. A listing is a readFiles call whose result is read afterwards through files()
// and folders(), which fileNames and folderRecords turn into comparable values. The canary lies
// beside the shared folder, so a test can show that nothing outside the root was touched.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager member is built before SetUp runs, while root is still empty. Its callback
        // captures this and reads root at the moment of the call, so later calls get the path set
        // here.
        root = base.file("shared");
        ::mkdir(root.c_str(), 0755);
        test::writeWholeFile(base.file("canary.txt"), "canary");
    }
    std::string at(const std::string& name) const { return root + "/" + name; }
    void write(const std::string& name, const std::string& bytes) { test::writeWholeFile(at(name), bytes); }
    void mkdir(const std::string& name) { ::mkdir(at(name).c_str(), 0755); }

    // Sorted, because a directory hands out its entries in no promised order. The paths are
    // relative to the shared root.
    std::vector<std::string> fileNames() const
    {
        std::vector<std::string> names;
        for (const auto& file : manager.files())
            names.push_back(utf8Of(file->getPath()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Keeps the manager's own order, because the pre-order test depends on it. A test that expects
    // several folders in unknown order sorts the result itself.
    std::vector<std::pair<std::string, std::int32_t>> folderRecords() const
    {
        std::vector<std::pair<std::string, std::int32_t>> records;
        for (const ServerFolder& folder : manager.folders())
            records.emplace_back(utf8Of(folder.path), folder.fileCount);
        return records;
    }

    test::TempFolder base;
    std::string root;
    double now = 1000.0;
    std::vector<std::string> logLines;
    // Declared last on purpose: the callbacks use root, now and logLines, so those must be
    // constructed before the manager and destroyed after it.
    FileManager manager{[this] { return UString(root.c_str()); },
                        [this](const UString& line) { logLines.push_back(utf8Of(line)); },
                        [this] { return now; }};
};

TEST_F(FileManagerTest, ListsRegularFilesAndDirectSubfoldersWithTheirCounts)
{
    write("a.txt", "aaa");
    // The empty file and the dot file are both absent from the expected listing, which is just
    // a.txt.
    write("empty.txt", "");
    write(".settings", "x");
    mkdir("Photos");
    write("Photos/p1.jpg", "1");
    write("Photos/.hidden", "1");
    mkdir("Photos/Trip");
    write("Photos/Trip/t.jpg", "1");
    // Neither a FIFO nor a link to a device is a regular file. Opening the FIFO could block and
    // /dev/zero has no end, so a listing that treated them as files could hang.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
    ASSERT_EQ(::symlink(at("Photos").c_str(), at("Album.lnk").c_str()), 0);

    manager.readFiles(UString(), false);
    EXPECT_EQ(fileNames(), std::vector<std::string>{"a.txt"});
    auto folders = folderRecords();
    std::sort(folders.begin(), folders.end());
    // Photos holds p1.jpg, .hidden and Trip. The hidden file does not count and Trip counts as one
    // entry whatever it holds, so the number is 1 + 1 = 2. The link Album.lnk is listed as a
    // folder and gets the count of its target.
    EXPECT_EQ(folders, (std::vector<std::pair<std::string, std::int32_t>>{{"Album.lnk", 2}, {"Photos", 2}}));
    EXPECT_EQ(manager.files()[0]->getSize(), 3);

    // A leading slash, a trailing slash and a backslash all name the same folder, and the records
    // come back in one form, Photos/Trip, however the folder was asked for.
    for (const char* asked : {"/Photos", "Photos/", "Photos", "\\Photos"}) {
        manager.readFiles(UString(asked), false);
        EXPECT_EQ(fileNames(), std::vector<std::string>{"p1.jpg"}) << asked;
        EXPECT_EQ(folderRecords(), (std::vector<std::pair<std::string, std::int32_t>>{{"Photos/Trip", 1}}))
            << asked;
    }
    // Entries below a link keep the link's name in their path, so the app can ask for them by the
    // path it was given.
    manager.readFiles(UString("Album.lnk"), false);
    EXPECT_EQ(folderRecords(), (std::vector<std::pair<std::string, std::int32_t>>{{"Album.lnk/Trip", 1}}));

    // A missing folder is no exception: the p1.jpg of the listing before is replaced by an empty
    // list.
    manager.readFiles(UString("missing"), false);
    EXPECT_TRUE(manager.files().empty());
    manager.readFiles(UString("a.txt"), false);
    EXPECT_TRUE(manager.folders().empty());

    manager.readFiles(UString(), false);
    // A path that leaves the root throws before the lists are changed, so the listing made one
    // line earlier is still there afterwards.
    EXPECT_THROW(manager.readFiles(UString("../"), false), AppException);
    EXPECT_EQ(fileNames(), std::vector<std::string>{"a.txt"});
}

TEST_F(FileManagerTest, FolderTreeInPreOrderAndALinkLoopEnds)
{
    mkdir("A");
    mkdir("A/B");
    mkdir("A/B/C");
    mkdir("D");
    // The link points back to its own ancestor A, so a walk that followed it would go round as
    // A/B/Loop/B/Loop and so on.
    ASSERT_EQ(::symlink(at("A").c_str(), at("A/B/Loop").c_str()), 0);
    manager.readFiles(UString(), true);
    const auto records = folderRecords();
    // Gives -1 for an absent path. The ASSERT_GE checks stop the test before such a value is
    // converted to an index into records.
    auto indexOf = [&](const std::string& path) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].first == path)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(indexOf("A/B/C"), 0);
    EXPECT_LT(indexOf("A"), indexOf("A/B"));
    EXPECT_LT(indexOf("A/B"), indexOf("A/B/C"));
    ASSERT_GE(indexOf("A/B/Loop"), 0);
    // The link is listed with the count of its target: A holds just B, hence 1. The walk does not
    // go into it, so A/B/Loop/B has no record.
    EXPECT_EQ(records[static_cast<std::size_t>(indexOf("A/B/Loop"))].second, 1);
    EXPECT_EQ(indexOf("A/B/Loop/B"), -1);
    // The five are A, A/B, A/B/C, A/B/Loop and D.
    EXPECT_EQ(records.size(), 5U);
}

TEST_F(FileManagerTest, AListingStopsAtTheRecordCap)
{
    mkdir("big");
    // Every third entry is a folder, which gives 500 folders and 1,000 files. A cap that counted
    // files alone would let 1,500 records through.
    for (int i = 0; i < 1500; ++i) {
        if (i % 3 == 0)
            mkdir("big/d" + std::to_string(i));
        else
            write("big/f" + std::to_string(i), "x");
    }
    // The apps' protocol caps a listing at 1,000 records, folders and files together.
    manager.readFiles(UString("big"), false);
    EXPECT_EQ(manager.files().size() + manager.folders().size(), 1000u);
    manager.readFiles(UString(), true);
    EXPECT_LE(manager.files().size() + manager.folders().size(), 1000u);
    // The contents of big could fill the cap on their own, yet the record of big itself has to
    // come first.
    EXPECT_EQ(utf8Of(manager.folders()[0].path), "big");
}

// Names on disk that an app could not send back are left out of the listings, so every
// entry listed can be fetched, renamed and deleted again.
TEST_F(FileManagerTest, EveryListedEntryCanBeNamedAgain)
{
    // One name for each reason: a lone byte that is not UTF-8, a backslash, which the manager
    // reads as a separator, a control character, a leading byte order mark, and a UTF-8 sequence
    // cut short.
    const char* unlisted[] = {"latin\xE9.txt", "back\\slash.txt", "bell\x07.txt",
                              "\xEF\xBB\xBF"
                              "bom.txt",
                              "half\xE2\x82.txt"};
    for (const char* name : unlisted) {
        write(name, "x");
        // Each bad name is used for a folder too, with a well-named file inside, so the recursive
        // listing below also shows that the walk does not go into such a folder.
        mkdir(std::string(name) + ".d");
        write(std::string(name) + ".d/inside.txt", "x");
    }
    write("fine \xC3\xA9.txt", "ok");
    mkdir("folder \xE2\x82\xAC");
    write("folder \xE2\x82\xAC/in.txt", "in");
    manager.readFiles(UString(), false);
    EXPECT_EQ(fileNames(), (std::vector<std::string>{"fine \xC3\xA9.txt"}));
    EXPECT_EQ(folderRecords(),
              (std::vector<std::pair<std::string, std::int32_t>>{{"folder \xE2\x82\xAC", 1}}));
    manager.readFiles(UString(), true);
    EXPECT_EQ(folderRecords(),
              (std::vector<std::pair<std::string, std::int32_t>>{{"folder \xE2\x82\xAC", 1}}));

    manager.readFiles(UString(), false);
    for (const auto& file : manager.files()) {
        const UString path = file->getPath();
        ASSERT_NE(manager.getFileInfo(path), nullptr) << utf8Of(path);
        // The entry is deleted under its new name straight away, which leaves "renamed" free. A
        // further rename to a name still in use would answer EEXIST.
        EXPECT_EQ(manager.renameFile(path, UString("renamed")).error(), 0) << utf8Of(path);
        EXPECT_EQ(manager.deleteFile(UString("renamed")).error(), 0) << utf8Of(path);
    }
    // Walks a copy of the records, so the loop does not depend on what the rename and delete calls
    // do to the manager's own list.
    for (const ServerFolder& folder : std::vector<ServerFolder>(manager.folders())) {
        EXPECT_EQ(manager.renameFolder(folder.path, UString("moved")).error(), 0) << utf8Of(folder.path);
        EXPECT_EQ(manager.deleteFolder(UString("moved")).error(), 0) << utf8Of(folder.path);
    }
    // Left out of the listings does not mean removed: the files are still on disk with their
    // contents.
    for (const char* name : unlisted)
        EXPECT_EQ(test::readWholeFile(at(name)), "x") << name;
}

// A store killed while it copies leaves its part file; the next start, or the next listing of
// that folder, removes it, while a part file that a running store holds stays.
TEST_F(FileManagerTest, PartFilesOfKilledStoresGoAtStartAndOnListing)
{
    mkdir("sub");
    // A body whose reading never ends: the child stops there, its part file half written.
    class EndlessSource : public DataBuffer {
    public:
        explicit EndlessSource(int ready) : m_ready(ready) {}
        void read(void* out, std::int64_t, std::int64_t count) override
        {
            std::memset(out, 'x', static_cast<std::size_t>(count));
            // The byte tells the parent that the copy has begun, and pause then holds the child
            // inside the store. If the write fails or pause returns, _exit ends the child without
            // running the exit handlers it inherited from the test program.
            if (::write(m_ready, "r", 1) == 1)
                ::pause();
            ::_exit(3);
        }

    private:
        int m_ready;
    };
    // Returns a child that is still alive and stopped in the middle of its copy. The caller
    // decides when to kill it, which is how one of them can serve as the running store.
    const auto killedStore = [&](const std::string& folder) {
        // A separate process is needed: killed there, the store runs no destructor that could
        // remove its part file.
        const int child = test::forkUntilReady([&](int ready) {
            SharedFolder shared(UString(root.c_str()));
            // Creates the folders that are missing, which is how sub/deeper comes into being
            // further down.
            const UniqueFd target =
                shared.makeFolders(resolveSharedPath(UString(folder.c_str()), SharedPathUse::Folder));
            EndlessSource body(ready);
            // The body needs some bytes, or the store would have no reason to call read, where the
            // child reports and stops.
            body.appendBytes("0123456789", 10);
            std::string stored;
            static_cast<void>(SharedFolder::storeFile(target.get(), UString("big.bin"), body, 0, stored));
        });
        EXPECT_GT(child, 0) << "the store in the child never started copying";
        return child;
    };
    // Counts by name in one folder without going deeper; an empty name means the shared root.
    const auto partsIn = [&](const std::string& folder) {
        std::vector<std::string> parts;
        for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? root : at(folder)))
            if (PartFile::isPartName(entry.path().filename().string()))
                parts.push_back(entry.path().filename().string());
        return parts.size();
    };
    const auto kill = [](int child) { test::killChild(child); };
    // Near misses of a part file's name: this one has no middle section, and the next has a g
    // among what are otherwise hexadecimal digits. Neither is counted by partsIn, and both must
    // survive each clean-up.
    write(".pelrano-part.part", "not ours");
    write(".pelrano-0123456789abcdeg.part", "not ours");
    kill(killedStore("sub"));
    kill(killedStore(""));
    const int running = killedStore("sub");
    // One file of the killed store and one of the running store; both look alike by name.
    ASSERT_EQ(partsIn("sub"), 2U);
    ASSERT_EQ(partsIn(""), 1U);

    // At start: the killed stores' files go, the running one's stays.
    FileManager started([this] { return UString(root.c_str()); }, [](const UString&) {}, [] { return 0.0; });
    EXPECT_EQ(partsIn("sub"), 1U);
    EXPECT_EQ(partsIn(""), 0U);
    // With its store dead, the file that was spared above is now a leftover, and a plain listing
    // of sub takes it away.
    kill(running);
    manager.readFiles(UString("sub"), false);
    EXPECT_EQ(partsIn("sub"), 0U);
    kill(killedStore("sub/deeper"));
    manager.readFiles(UString(), false);
    EXPECT_EQ(partsIn("sub/deeper"), 1U) << "a listing reaches the folders it reads only";
    manager.readFiles(UString(), true);
    EXPECT_EQ(partsIn("sub/deeper"), 0U);
    EXPECT_EQ(test::readWholeFile(at(".pelrano-part.part")), "not ours");
    EXPECT_EQ(test::readWholeFile(at(".pelrano-0123456789abcdeg.part")), "not ours");
    // Both near misses start with a dot, so they stay on disk without being listed.
    EXPECT_TRUE(manager.files().empty());
}

TEST_F(FileManagerTest, LooksUpAndLoadsRegularFilesOnly)
{
    mkdir("docs");
    write("docs/r.pdf", "%PDF-1.4");
    setFileModificationTime(UString(at("docs/r.pdf").c_str()), 5000.0);
    auto file = manager.getFileInfo(UString("docs\\r.pdf"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(utf8Of(file->getPath()), "docs/r.pdf");
    // The path is brought to forward slashes, while the name keeps the text that was asked for,
    // backslash included.
    EXPECT_EQ(utf8Of(file->getName()), "docs\\r.pdf");
    EXPECT_EQ(file->getSize(), 8);
    EXPECT_EQ(file->getTime(), 5000.0);
    DataCollection body;
    ASSERT_TRUE(manager.loadFileContent(body, *file));
    char bytes[8] = {};
    body.read(bytes, 0, 8);
    EXPECT_EQ(std::string(bytes, 8), "%PDF-1.4");

    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
    // A well-formed path that leads to no regular file gives null, whether it names a folder, a
    // FIFO, a device or nothing at all.
    for (const char* missing : {"docs", "pipe", "zero", "nothing"})
        EXPECT_EQ(manager.getFileInfo(UString(missing)), nullptr) << missing;
    // Paths that name no entry below the root throw instead. The last one mixes separators: docs,
    // up, up, canary.txt ends one level above the root, which shows only if backslashes are split
    // before the climb is judged.
    for (const char* refused : {"", "/", "../canary.txt", "docs/..\\..\\canary.txt"})
        EXPECT_THROW(manager.getFileInfo(UString(refused)), AppException) << refused;
}

TEST_F(FileManagerTest, ReportsASparseFileOfFiveGigabytesExactly)
{
    // Above 2^32 = 4,294,967,296, so a size cut to 32 bits would come out as 705,032,704.
    const std::int64_t size = 5000000000LL;
    const int fd = ::open(at("huge.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate leaves a hole, so on a file system with sparse files the test needs
    // almost no disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    manager.readFiles(UString(), false);
    ASSERT_EQ(manager.files().size(), 1U);
    EXPECT_EQ(manager.files()[0]->getSize(), size);
    auto file = manager.getFileInfo(UString("huge.bin"));
    DataCollection body;
    ASSERT_TRUE(manager.loadFileContent(body, *file));
    EXPECT_EQ(body.length(), size);
}

// A store that fails answers the failure it met, never an errno that an earlier step left: here a
// body whose copy raised (EIO) after the look at whether it could be moved in as a part file.
TEST_F(FileManagerTest, AFailedStoreAnswersItsOwnFailure)
{
    // Fails in the copy to a descriptor, not in read, so the error arises when the store is
    // already under way.
    class RaisingCopy : public DataBuffer {
    public:
        bool copyRangeTo(std::int64_t, std::int64_t, int, std::int64_t) override
        {
            throwAppException(AppException(kErrFileRead, UString("broken")));
        }
    } bytes;
    bytes.appendBytes("data", 4);
    File received;
    received.setPath("sub/r.txt");
    // Cleared first, so that an EIO in the answer cannot be a value left over from before the
    // call.
    errno = 0;
    // The body's exception does not leave saveReceivedFile; it is answered as EIO. A path outside
    // the root, by contrast, does throw.
    EXPECT_EQ(manager.saveReceivedFile(received, bytes).error(), EIO);
    // The folder sub was made for this store and stays; only the file is gone.
    EXPECT_TRUE(std::filesystem::is_empty(at("sub"))) << "nothing is left of the failed store";
}

TEST_F(FileManagerTest, StoresUnderFreeNamesAndKeepsTheDateWithAChore)
{
    DataBuffer bytes;
    bytes.appendBytes("data", 4);
    File received;
    // The backslash separates folders and the leading dots of the last name are dropped, so this
    // becomes new/deep/r.txt, with both folders created on the way.
    received.setPath("new\\deep/..r.txt");
    received.setTime(7000.0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.saveReceivedFile(received, bytes).ok());
    EXPECT_EQ(test::readWholeFile(at("new/deep/r.txt")), "data");
    EXPECT_TRUE(test::fileExists(at("new/deep/r-2.txt")));
    EXPECT_TRUE(test::fileExists(at("new/deep/r-3.txt")));
    // The date is set at the time of storing, and each of the three stores also leaves a chore
    // that sets it again later.
    EXPECT_EQ(fileModificationTime(UString(at("new/deep/r-3.txt").c_str())), 7000.0);
    EXPECT_EQ(manager.modDateChoreCount(), 3U);

    File link;
    link.setPath("photo.lnk");
    ASSERT_TRUE(manager.saveReceivedFile(link, bytes).ok());
    struct stat info {};
    // Uses lstat, because stat would follow a link and report its target. The .lnk name must give
    // an ordinary file.
    ASSERT_EQ(::lstat(at("photo.lnk").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    File outside;
    outside.setPath("../x.txt");
    EXPECT_THROW(static_cast<void>(manager.saveReceivedFile(outside, bytes)), AppException);
    write("blocker", "x");
    File blocked;
    blocked.setPath("blocker/x.txt");
    // A file in the place of a folder is reported by exception, with its own code, and not through
    // the returned result.
    try {
        static_cast<void>(manager.saveReceivedFile(blocked, bytes));
        FAIL() << "stored through a file";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrCantCreateDirectory);
    }
    manager.createFolderPath(UString("/one/two/three"));
    EXPECT_TRUE(std::filesystem::is_directory(at("one/two/three")));
    // The rejected ../x.txt would have appeared here, next to the canary.
    EXPECT_EQ(base.names(), (std::vector<std::string>{"canary.txt", "shared"}));
}

TEST_F(FileManagerTest, HtmeDocumentsBecomeAPageWithItsPicturesFolder)
{
    EncapsulatedHTMLDoc doc;
    // The name a.png occurs once as text and once as a src value; only the src value may be
    // rewritten. The other two references belong to embedded files whose names are refused, so
    // they stay as they are.
    doc.html = "<p>a.png</p><img src=\"a.png\"><img src=\"../../canary.txt\"><td background=\"b?.gif\">";
    const std::vector<std::pair<const char*, const char*>> embedded = {{"a.png", "PNG"},
                                                                       {"a.png", "second"},
                                                                       {"../../canary.txt", "overwritten"},
                                                                       {"b?.gif", "GIF"},
                                                                       {"..", "x"}};
    for (const auto& [name, data] : embedded) {
        auto* file = new EmbeddedFile;
        file->name = name;
        file->data.appendBytes(data, static_cast<std::int64_t>(std::strlen(data)));
        doc.files.append(file);
    }
    EncapsulatedHTMLStream stream;
    stream.writeObject(doc);
    File received;
    // The extension is in upper case, and the document must still be recognised.
    received.setPath("pages/Trip.HTME");
    received.setTime(7000.0);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(manager.saveReceivedFile(received, stream.buffer()).ok());
    for (const char* page : {"pages/Trip.html", "pages/Trip-2.html"}) {
        SCOPED_TRACE(page);
        const std::string folder = std::string(page) + ".images";
        // A byte order mark is put in front of the page. Picture links are relative to the page,
        // so substr(6) drops "pages/" and leaves Trip.html.images/a.png.
        EXPECT_EQ(test::readWholeFile(at(page)), "\xef\xbb\xbf<p>a.png</p><img src=\"" + folder.substr(6) +
                                                     "/a.png\"><img src=\"../../canary.txt\"><td "
                                                     "background=\"b?.gif\">");
        EXPECT_EQ(test::readWholeFile(at(folder + "/a.png")), "PNG") << "the first of two names wins";
        EXPECT_EQ(std::filesystem::directory_iterator(folder.empty() ? root : at(folder))->path().filename(),
                  "a.png")
            << "only it";
    }
    // The received record has a time, but pages made from a document leave no date chore.
    EXPECT_EQ(manager.modDateChoreCount(), 0U);
    EXPECT_EQ(test::readWholeFile(base.file("canary.txt")), "canary");
    EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                        "HTME embedded file skipped, its name is no file name: ../../canary.txt"),
              logLines.end());
    EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                        "HTME embedded file skipped, its name came before: a.png"),
              logLines.end());

    // Bytes that are no HTME document are stored as they came, with their date.
    DataBuffer bytes;
    bytes.appendBytes("<img src='../../canary/p.png'>", 30);
    // The record still has the time 7000 from above, so this plain store leaves one chore and the
    // count goes from 0 to 1.
    received.setPath("page.htme");
    ASSERT_TRUE(manager.saveReceivedFile(received, bytes).ok());
    EXPECT_EQ(test::readWholeFile(at("page.htme")), "<img src='../../canary/p.png'>");
    EXPECT_EQ(manager.modDateChoreCount(), 1U);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(logLines.back().rfind("Error saving HTME file: ", 0), 0U) << logLines.back();
    EXPECT_EQ(base.names(), (std::vector<std::string>{"canary.txt", "shared"}));
}

TEST_F(FileManagerTest, AnImpossibleTimeStampKeepsTheTimeOfStoring)
{
    DataBuffer bytes;
    bytes.appendBytes("x", 1);
    // Besides the endless, undefined and huge values there is 2e11, which is finite and fits a
    // 64-bit integer, but as seconds spans about 6,300 years.
    const double times[] = {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 2e11};
    for (const double time : times) {
        File received;
        received.setPath("t.txt");
        received.setTime(time);
        ASSERT_TRUE(manager.saveReceivedFile(received, bytes).ok()) << time;
    }
    // Later than the last chore time of ten seconds, so a chore that tried to apply one of these
    // dates would have done so before the check.
    now += 20;
    manager.runModDateChores();
    // The five stores share one name and end as t.txt to t-5.txt; the first and the last stand for
    // 1e300 and 2e11.
    for (const char* name : {"t.txt", "t-5.txt"}) {
        const double stored = fileModificationTime(UString(at(name).c_str()));
        EXPECT_NEAR(stored, nowAbsoluteTime(), 600) << name;
    }
}

TEST_F(FileManagerTest, ChoreAppliesTheDateAtOneThreeAndTenSeconds)
{
    DataBuffer bytes;
    bytes.appendBytes("x", 1);
    File received;
    received.setPath("c.txt");
    received.setTime(7000.0);
    ASSERT_TRUE(manager.saveReceivedFile(received, bytes).ok());
    const UString path(at("c.txt").c_str());
    // Spoils the date, moves the clock to the given number of seconds after the store, and tells
    // whether the chores put 7000 back. Spoiling it each time is what makes a single application
    // visible.
    auto touchAndRun = [&](double elapsed) {
        setFileModificationTime(path, 1.0);
        now = 1000.0 + elapsed;
        manager.runModDateChores();
        return fileModificationTime(path) == 7000.0;
    };
    // 0.5 is too early, 1.2 passes the mark at 1, 2.0 has nothing new, 3.1 passes the mark at 3,
    // and 9.0 again has nothing. At exactly 10.0 the last mark counts as reached and the chore is
    // dropped, so 12.0 changes nothing.
    EXPECT_FALSE(touchAndRun(0.5));
    EXPECT_TRUE(touchAndRun(1.2));
    EXPECT_FALSE(touchAndRun(2.0));
    EXPECT_TRUE(touchAndRun(3.1));
    EXPECT_FALSE(touchAndRun(9.0));
    EXPECT_EQ(manager.modDateChoreCount(), 1U);
    EXPECT_TRUE(touchAndRun(10.0));
    EXPECT_EQ(manager.modDateChoreCount(), 0U);
    EXPECT_FALSE(touchAndRun(12.0));

    int applied = 0;
    FileManagerModDateChore late([&](double) { ++applied; }, 1.0, 0.0);
    // A first run after all three marks makes up for each of them, so the date is applied three
    // times in one call and the chore reports that it is done.
    EXPECT_TRUE(late.run(12.0));
    EXPECT_EQ(applied, 3);
}

TEST_F(FileManagerTest, RenamesAndDeletesAnswerTheirRefusals)
{
    write("a.txt", "a");
    write("b.txt", "b");
    mkdir("F");
    write("F/in.txt", "i");
    // Refusals that depend on what is on disk come back as an errno, while a new name that is not
    // a single plain name, such as x/y or .., throws.
    EXPECT_EQ(manager.renameFile(UString("a.txt"), UString("b.txt")).error(), EEXIST);
    EXPECT_EQ(manager.renameFile(UString("missing"), UString("c.txt")).error(), ENOENT);
    EXPECT_EQ(manager.renameFolder(UString("a.txt"), UString("G")).error(), ENOTDIR);
    EXPECT_THROW(static_cast<void>(manager.renameFile(UString("a.txt"), UString("x/y"))), AppException);
    EXPECT_THROW(static_cast<void>(manager.renameFile(UString("a.txt"), UString(".."))), AppException);
    EXPECT_EQ(manager.renameFile(UString("a.txt"), UString("c.txt")).error(), 0);
    EXPECT_EQ(manager.renameFolder(UString("F"), UString("G")).error(), 0);
    EXPECT_EQ(manager.deleteFile(UString("G")).error(), EISDIR);
    EXPECT_EQ(manager.deleteFile(UString("gone")).error(), ENOENT);
    EXPECT_THROW(static_cast<void>(manager.deleteFolder(UString(""))), AppException);
    // The shared folder itself cannot be named for deletion.
    EXPECT_THROW(static_cast<void>(manager.deleteFolder(UString("/"))), AppException);
    // G still holds in.txt, so the folder goes together with its contents.
    EXPECT_EQ(manager.deleteFolder(UString("G")).error(), 0);
    EXPECT_EQ(manager.deleteFile(UString("c.txt")).error(), 0);
    EXPECT_EQ(base.names(), (std::vector<std::string>{"canary.txt", "shared"}));
    // Only b.txt may be left, with the contents of the root read directly from disk instead of
    // through the manager. A single name needs no sorting.
    EXPECT_EQ(std::vector<std::string>({"b.txt"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root))
            names.push_back(entry.path().filename().string());
        return names;
    }());
}

TEST_F(FileManagerTest, IconsAskForTheLowerCasedExtension)
{
    DataBuffer upper;
    DataBuffer lower;
    ASSERT_TRUE(FileManager::getFileIcon(upper, UString("PDF")));
    ASSERT_TRUE(FileManager::getFileIcon(lower, UString("pdf")));
    EXPECT_GT(upper.length(), 8);
    // A PNG file opens with an 8-byte signature whose second to fourth bytes are the letters PNG,
    // hence the offset of 1 and the length check above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(upper.data()) + 1, 3), "PNG");
    EXPECT_TRUE(upper.isEqual(lower));
}

} // namespace
} // namespace pelrano::testing
