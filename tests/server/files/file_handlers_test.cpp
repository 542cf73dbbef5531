// The shared-folder requests as the request manager answers them: the sharing switch, the
// delete switch, and each request's reply and refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <dirent.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/unique_dir.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_icon_envelopes.h"
#include "server/files/file_manager.h"
#include "server/files/folder_envelopes.h"
#include "server/files/part_file.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/error_response.h"
#include "server/wire/peer_flags.h"

namespace pelrano::testing {
namespace {

// Drives RequestManager's handlers against a real shared folder built in a temporary directory,
// and checks the typed reply or the exception as well as what is left on disk. SetUp fills the
// folder with a.txt and F/in.txt, turns sharing on and hands the file manager to the services,
// which the manager consults at request time, so tests can switch flags or the service afterwards.
// Most tests call a handler directly with a filled request. Two go through more layers: one parses
// hand-written XML first, another feeds a signed frame in pieces through a whole conversation.
class FileHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = base.file("shared");
        ::mkdir(root.c_str(), 0755);
        test::writeWholeFile(root + "/a.txt", "alpha");
        ::mkdir((root + "/F").c_str(), 0755);
        test::writeWholeFile(root + "/F/in.txt", "in");
        // The flag's sense is reversed: 0 turns sharing on, and 1 makes the handlers answer
        // FILE_SHARING_DISABLED.
        fixture.settings.setFlag(PreferencesFlag::allowFileSharing, 0);
        fixture.services.files = &files;
    }
    // Gives a marker text when the reply is no ErrorResponse, so a comparison fails with a
    // readable message instead of dereferencing null.
    static std::string errorText(const std::unique_ptr<EnvelopeCore>& reply)
    {
        auto* error = dynamic_cast<ErrorResponse*>(reply.get());
        return error == nullptr ? std::string("(no error)") : utf8Of(error->getUserMessage());
    }
    std::string lookup(const char* key) const { return utf8Of(AppLanguage::lookup(key)); }

    test::TempFolder base;
    std::string root;
    // The lambda reads root when it is called, so the folder chosen later in SetUp is the one
    // used.
    FileManager files{[this] { return UString(root.c_str()); }, [](const UString&) {}, [] { return 0.0; }};
    RequestServicesFixture fixture;
    // Declared after fixture because it is built from fixture.services; members are initialised in
    // the order of declaration.
    RequestManager manager{fixture.services};
};

TEST_F(FileHandlersTest, EveryRequestTypeIsMadeByTheFactory)
{
    for (const char* type :
         {"fileList", "file", "folderList", "renameFile", "deleteFile", "fIcon", "fileSend"})
        EXPECT_NE(RequestManager::createEnvelope(UString(type)), nullptr) << type;
}

TEST_F(FileHandlersTest, SharingOffOrNoServiceRefusesAllSevenAndTouchesNothing)
{
    FileListRequest list;
    FileRequest file;
    file.setFileName(UString("a.txt"));
    FolderListRequest folders;
    RenameFileRequest rename;
    rename.setPath(UString("a.txt"));
    rename.setFileName(UString("b.txt"));
    DeleteFileRequest remove;
    remove.setFileName(UString("a.txt"));
    FileIconRequest icon;
    FileSendRequest send;
    send.setFileName(UString("new.txt"));
    using Handler = std::unique_ptr<EnvelopeCore> (RequestManager::*)(EnvelopeCore&);
    // Handlers are held as member pointers beside the request each one takes, so one loop can run
    // all seven. Some requests have no name set, and the refusal must be the same for them.
    const std::pair<Handler, EnvelopeCore*> calls[] = {
        {&RequestManager::handleFileList, &list},      {&RequestManager::handleFile, &file},
        {&RequestManager::handleFolderList, &folders}, {&RequestManager::handleRenameFile, &rename},
        {&RequestManager::handleDeleteFile, &remove},  {&RequestManager::handleFileIcon, &icon},
        {&RequestManager::handleFileSend, &send},
    };
    // Each pass has a single cause for the refusal: first the service is present but the flag is
    // 1, then the flag is 0 but the service is null.
    for (const bool noService : {false, true}) {
        fixture.settings.setFlag(PreferencesFlag::allowFileSharing, noService ? 0 : 1);
        fixture.services.files = noService ? nullptr : &files;
        for (const auto& [handler, request] : calls) {
            auto reply = (manager.*handler)(*request);
            EXPECT_EQ(errorText(reply), lookup("FILE_SHARING_DISABLED")) << utf8Of(request->getType());
        }
    }
    // The rename, delete and send requests above would all leave a trace if they ran: a.txt gone
    // or renamed, or new.txt created.
    EXPECT_EQ(base.names(), std::vector<std::string>{"shared"});
    EXPECT_EQ(test::readWholeFile(root + "/a.txt"), "alpha");
    EXPECT_FALSE(test::fileExists(root + "/new.txt"));
}

TEST_F(FileHandlersTest, ListsAndFetches)
{
    FileListRequest list;
    auto listed = manager.handleFileList(list);
    // Casting to a reference throws std::bad_cast when the reply has another type, so an error
    // reply fails the test here.
    auto& listReply = dynamic_cast<FileListResponse&>(*listed);
    ASSERT_EQ(listReply.getFiles().size(), 1U);
    EXPECT_EQ(utf8Of(listReply.getFiles()[0]->getPath()), "a.txt");
    ASSERT_EQ(listReply.getFolders().size(), 1U);
    // The folder entry carries the number of files inside: F holds just in.txt, so 1.
    EXPECT_EQ(listReply.getFolders()[0].fileCount, 1);

    FolderListRequest folders;
    auto tree = manager.handleFolderList(folders);
    EXPECT_EQ(dynamic_cast<FolderListResponse&>(*tree).getFolders().size(), 1U);

    // A fixed modification time, set before the fetch, lets the timestamp in the reply be compared
    // exactly.
    setFileModificationTime(UString((root + "/F/in.txt").c_str()), 9000.0);
    FileRequest file;
    // The request uses a backslash as separator; the reply must name the file with a forward
    // slash, F/in.txt.
    file.setFileName(UString("F\\in.txt"));
    auto fetched = manager.handleFile(file);
    auto& fileReply = dynamic_cast<FileResponse&>(*fetched);
    EXPECT_EQ(utf8Of(fileReply.getFileName()), "F/in.txt");
    EXPECT_EQ(fileReply.getFileTimestamp(), 9000.0);
    EXPECT_EQ(fileReply.getBodyData().length(), 2);

    // A folder asked for as a file gets an ordinary error reply, unlike the path below, which
    // raises an exception.
    file.setFileName(UString("F"));
    EXPECT_EQ(errorText(manager.handleFile(file)), lookup("ERR_NO_FILE"));
    // This path leaves the folder and comes back to an existing file, so it must be refused for
    // its form and not because nothing is found.
    file.setFileName(UString("../shared/a.txt"));
    try {
        manager.handleFile(file);
        FAIL() << "a path out of the folder is served";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrUnexpected);
    }
}

TEST_F(FileHandlersTest, SendsTwiceAndMakesFolders)
{
    // The same request is sent twice. The first send also creates the folder up; the second finds
    // new.txt taken and is stored as new-2.txt, so nothing is overwritten.
    FileSendRequest send;
    send.setFileName(UString("up/new.txt"));
    send.setFileTimestamp(4000.0);
    DataBuffer bytes;
    bytes.appendBytes("sent", 4);
    send.setBodyData(bytes);
    EXPECT_EQ(manager.handleFileSend(send)->getType(), UString("success"));
    EXPECT_EQ(manager.handleFileSend(send)->getType(), UString("success"));
    EXPECT_EQ(test::readWholeFile(root + "/up/new-2.txt"), "sent");
    EXPECT_EQ(fileModificationTime(UString((root + "/up/new.txt").c_str())), 4000.0);
    // One chore for each of the two stored files.
    EXPECT_EQ(files.modDateChoreCount(), 2U);

    FileSendRequest folder;
    folder.setFileName(UString("made/deeper"));
    // With isFile off the name stands for a folder, and both levels, made and deeper, are created
    // even though the request carries a body.
    folder.setIsFile(false);
    folder.setBodyData(bytes);
    EXPECT_EQ(manager.handleFileSend(folder)->getType(), UString("success"));
    EXPECT_TRUE(test::fileExists(root + "/made/deeper"));

    // Root is not held back by permission bits, so the refusal can be provoked only as another
    // user. The mode is put back before the check so that later cleanup can remove the contents.
    if (::geteuid() != 0) {
        ::chmod((root + "/up").c_str(), 0555);
        auto refused = manager.handleFileSend(send);
        ::chmod((root + "/up").c_str(), 0755);
        EXPECT_EQ(errorText(refused), lookup("ERR_CANT_SAVE_TO_DISC") + " Error: " + std::to_string(EACCES));
    }
}

TEST_F(FileHandlersTest, RenameAndDeleteAnswerTheirRefusals)
{
    RenameFileRequest rename;
    rename.setPath(UString("missing.txt"));
    rename.setFileName(UString("b.txt"));
    EXPECT_EQ(errorText(manager.handleRenameFile(rename)), lookup("ERR_NO_FILE"));
    rename.setPath(UString("a.txt"));
    // F is an existing folder, so the rename must fail with EEXIST. The text is built from three
    // parts: the refusal, the action's name and the errno value.
    rename.setFileName(UString("F"));
    EXPECT_EQ(errorText(manager.handleRenameFile(rename)), lookup("ERR_ACTION_NOT_ALLOWED") + ": " +
                                                               lookup("RENAME") +
                                                               " Error: " + std::to_string(EEXIST));
    // The path is still a.txt, so success here also shows that the refused rename left the file
    // where it was.
    rename.setFileName(UString("b.txt"));
    EXPECT_EQ(manager.handleRenameFile(rename)->getType(), UString("success"));

    DeleteFileRequest remove;
    remove.setFileName(UString("F"));
    // This flag is reversed too: 1 forbids deleting. That refusal carries no error number, whereas
    // the one below, with deleting allowed, reports the errno of the failed attempt.
    fixture.settings.setFlag(PreferencesFlag::fileSharingCanDelete, 1);
    EXPECT_EQ(errorText(manager.handleDeleteFile(remove)),
              lookup("ERR_ACTION_NOT_ALLOWED") + ": " + lookup("DELETE"));
    fixture.settings.setFlag(PreferencesFlag::fileSharingCanDelete, 0);
    // The request still says it means a file while F is a folder, hence EISDIR.
    EXPECT_EQ(errorText(manager.handleDeleteFile(remove)), lookup("ERR_ACTION_NOT_ALLOWED") + ": " +
                                                               lookup("DELETE") +
                                                               " Error: " + std::to_string(EISDIR));
    // Once marked as a folder, F is removed together with in.txt inside it.
    remove.setIsFile(false);
    EXPECT_EQ(manager.handleDeleteFile(remove)->getType(), UString("success"));
    EXPECT_FALSE(test::fileExists(root + "/F"));
    remove.setFileName(UString("gone"));
    EXPECT_EQ(errorText(manager.handleDeleteFile(remove)), lookup("ERR_NO_FILE"));
}

// A NUL inside a decoded name or path is refused like any control character, whichever
// request carries it, and nothing on disk changes.
TEST_F(FileHandlersTest, ANulInADecodedNameIsRefused)
{
    const std::pair<const char*, const char*> cases[] = {
        {"fileSend", "<filename>utf-8$base64$bnVsAC50eHQ=</filename>"},
        {"fileSend", "<filename>utf-8$base64$Ri8AL3gudHh0</filename>"},
        {"renameFile", "<path>a.txt</path><filename>utf-8$base64$YgAudHh0</filename>"},
        {"renameFile", "<path>utf-8$base64$YS50eHQAeA==</path><filename>b.txt</filename>"},
        {"deleteFile", "<filename>utf-8$base64$YS50eHQA</filename>"},
        {"deleteFile", "<filename>utf-8$base64$RgAudG1w</filename><isFile>0</isFile>"},
        {"file", "<filename>utf-8$base64$YS50eHQALmpwZw==</filename>"},
        {"fileList", "<path>utf-8$base64$RgA=</path>"},
    };
    for (const auto& [type, elements] : cases) {
        const std::string xml = std::string("<header><type>") + type +
                                "</type><version>1</version><envVersion>2</envVersion>" + elements +
                                "</header>";
        PeerFlags peer;
        peer.peerUsesUTF8 = false;
        peer.lastPeerEnvelopeVersion = 2;
        // Parsing and handling share one try block, so the refusal may come from either stage;
        // what counts is that no reply is produced.
        try {
            EnvelopeParser parser(RequestManager::requestFactory(), &peer);
            auto request = parser.parseEnvelope(xml.data(), static_cast<std::int64_t>(xml.size()));
            using Handler = std::unique_ptr<EnvelopeCore> (RequestManager::*)(EnvelopeCore&);
            const std::string kind = type;
            const Handler handler = kind == "fileSend"     ? &RequestManager::handleFileSend
                                    : kind == "renameFile" ? &RequestManager::handleRenameFile
                                    : kind == "deleteFile" ? &RequestManager::handleDeleteFile
                                    : kind == "file"       ? &RequestManager::handleFile
                                                           : &RequestManager::handleFileList;
            auto reply = (manager.*handler)(*request);
            // ADD_FAILURE does not leave the test, so the disk checks below still run for this
            // case and the remaining cases follow.
            ADD_FAILURE() << elements << " answered " << utf8Of(reply->getType());
        } catch (const AppException& error) {
            EXPECT_EQ(error.code, kErrUnexpected) << elements;
        }
        // C file calls end a name at its first NUL, so a name let through could act on a
        // different, shorter one. The disk is therefore checked after every case, not just the
        // error code.
        EXPECT_EQ(base.names(), std::vector<std::string>{"shared"});
        EXPECT_EQ(test::readWholeFile(root + "/a.txt"), "alpha");
        EXPECT_EQ(test::readWholeFile(root + "/F/in.txt"), "in");
        EXPECT_FALSE(test::fileExists(root + "/nul"));
        EXPECT_FALSE(test::fileExists(root + "/b"));
    }
}

// The part files now in the shared folder's top, by name.
std::vector<std::string> partsIn(const std::string& folder)
{
    std::vector<std::string> parts;
    // A folder that can't be opened gives an empty list, the same as one without part files.
    if (const UniqueDir dir = UniqueDir::open(folder); dir.valid()) {
        while (const dirent* entry = ::readdir(dir.get())) {
            if (PartFile::isPartName(entry->d_name))
                parts.emplace_back(entry->d_name);
        }
    }
    return parts;
}

// A large body is written once, as it arrives: into a part file of the shared folder, which then
// takes the file's name (no copy, no temporary file). A conversation that ends before the body
// is whole, or a name that is refused, leaves no part file behind.
TEST_F(FileHandlersTest, ALargeSentFileIsWrittenOnceIntoItsPartFile)
{
    std::string body(2 << 20, '\0');
    // The i / 4096 term shifts the pattern from block to block: byte 0 is 0 while byte 4096 is 1,
    // so swapping neighbouring 4096-byte blocks would show in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    enum class End { Whole, Dropped, Refused };
    for (const End end : {End::Whole, End::Dropped, End::Refused}) {
        SCOPED_TRACE(static_cast<int>(end));
        RequestManager conversation{fixture.services};
        RequestClient client(fixture.temp.opener());
        // The hello must be read first, because its seq goes into the signature of the request.
        const std::vector<Reply> hello = client.read(bytesOf(*conversation.createHelloResponse()));
        ASSERT_EQ(hello.size(), 1u);
        FileSendRequest send;
        send.setFileName(UString(end == End::Refused ? "../out.bin" : "up/big.bin"));
        DataBuffer data;
        data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        send.setBodyData(data);
        RequestClient::sign(send, UString(hello[0].seq.c_str()));
        const std::string frame = writeFrame(send, false, false, PeerFlags(), fixture.temp.opener());
        std::vector<Reply> replies;
        ino_t partInode = 0;
        for (std::size_t at = 0; at < frame.size(); at += 65536) {
            // Runs once per conversation, when at least half the frame has been fed. The part file
            // must exist by then for all three ends, the refused name included, and it lies in the
            // top of the shared folder although the target is in up.
            if (at >= frame.size() / 2 && partInode == 0) {
                const std::vector<std::string> parts = partsIn(root);
                ASSERT_EQ(parts.size(), 1u);
                struct stat info {};
                ASSERT_EQ(::stat((root + "/" + parts[0]).c_str(), &info), 0);
                // A third of the body, 699050 of 2097152 bytes, is less than the half already fed,
                // which leaves room for the header and for bytes not yet written out.
                EXPECT_GE(info.st_size, static_cast<off_t>(body.size() / 3));
                EXPECT_LT(fixture.temp.fileBytes(), EnvelopeManager::kDivertedCacheBytes);
                // Kept to compare with the finished file. A rename preserves the inode, while a
                // copy would have a new one.
                partInode = info.st_ino;
                if (end == End::Dropped)
                    break;
            }
            const std::string piece = frame.substr(at, 65536);
            bool finished = false;
            for (auto& answer :
                 conversation.receiveAllData(piece.data(), static_cast<std::int64_t>(piece.size()), finished))
                for (const Reply& reply : client.read(bytesOf(*answer)))
                    replies.push_back(reply);
        }
        // Ends the conversation before the folder is examined; in the dropped case this is what
        // must clear away the unfinished part file.
        conversation.reset();
        EXPECT_TRUE(partsIn(root).empty());
        if (end == End::Whole) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].type, "success");
            // Compared with == inside EXPECT_TRUE, so a mismatch does not print two bodies of 2
            // MiB.
            EXPECT_TRUE(test::readWholeFile(root + "/up/big.bin") == body);
            struct stat stored {};
            ASSERT_EQ(::stat((root + "/up/big.bin").c_str(), &stored), 0);
            EXPECT_EQ(stored.st_ino, partInode);
            EXPECT_EQ(stored.st_mode & 0777, 0644u);
        } else if (end == End::Refused) {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].type, "error");
            // The refused name ../out.bin would land beside the shared folder, so that is where it
            // is looked for.
            EXPECT_FALSE(test::fileExists(base.file("out.bin")));
        } else {
            // The request never became whole, so there was nothing to answer.
            EXPECT_TRUE(replies.empty());
        }
    }
}

TEST_F(FileHandlersTest, IconRepliesCarryAPngAndNothingForAPathInTheExtension)
{
    // A suffix with either kind of slash is treated as a path and gets no picture; upper and lower
    // case suffixes are both drawn.
    const std::pair<const char*, bool> cases[] = {
        {"TXT", true}, {"pdf", true}, {"a/b", false}, {"a\\b", false}, {"/", false}, {"..\\txt", false},
    };
    for (const auto& [suffix, drawn] : cases) {
        FileIconRequest icon;
        icon.suffix = UString(suffix);
        auto reply = manager.handleFileIcon(icon);
        // The reply type is the same in both cases: a rejected suffix yields an empty body, not an
        // error.
        EXPECT_EQ(reply->getType(), UString("fIconResp")) << suffix;
        // A PNG signature alone takes 8 bytes, so a drawn icon must be longer than that.
        if (drawn)
            EXPECT_GT(reply->getBodyData().length(), 8) << suffix;
        else
            EXPECT_EQ(reply->getBodyData().length(), 0) << suffix;
    }
}

} // namespace
} // namespace pelrano::testing
