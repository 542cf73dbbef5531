// The envelopes of the shared folder: folder list, rename, delete, file list, file, file send
// and file icon, written and read back, and the forms a peer may send.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "server/files/file_envelopes.h"
#include "server/files/file_icon_envelopes.h"
#include "server/files/folder_envelopes.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/peer_flags.h"

namespace pelrano::testing {
namespace {

EnvelopeFactory fileEnvelopeFactory()
{
    EnvelopeFactory factory = testFactory();
    factory.registerType("folderList", [] { return std::make_unique<FolderListRequest>(); });
    factory.registerType("folderListResp", [] { return std::make_unique<FolderListResponse>(); });
    factory.registerType("deleteFile", [] { return std::make_unique<DeleteFileRequest>(); });
    factory.registerType("renameFile", [] { return std::make_unique<RenameFileRequest>(); });
    factory.registerType("fileList", [] { return std::make_unique<FileListResponse>(); });
    factory.registerType("fileListRq", [] { return std::make_unique<FileListRequest>(); });
    factory.registerType("file", [] { return std::make_unique<FileRequest>(); });
    factory.registerType("fileReply", [] { return std::make_unique<FileResponse>(); });
    factory.registerType("fileSend", [] { return std::make_unique<FileSendRequest>(); });
    factory.registerType("fIcon", [] { return std::make_unique<FileIconRequest>(); });
    factory.registerType("fIconResp", [] { return std::make_unique<FileIconResponse>(); });
    return factory;
}

std::string fileHeaderOf(EnvelopeCore& envelope, const PeerFlags& peer = PeerFlags())
{
    DataBuffer xml;
    envelope.writeHeader(xml, peer);
    return bytesOf(xml);
}

std::unique_ptr<EnvelopeCore> parseFileXml(const std::string& xml, PeerFlags* peer = nullptr)
{
    const EnvelopeFactory factory = fileEnvelopeFactory();
    EnvelopeParser parser(factory, peer);
    return parser.parseEnvelope(xml.data(), static_cast<std::int64_t>(xml.size()));
}

// Reads the XML with the type text replaced, so that a reply and its request (both "file" or
// "fileList") each reach their own class.
template <class T>
std::unique_ptr<T> parseFileAs(std::string xml, const char* from = nullptr, const char* to = nullptr)
{
    if (from != nullptr) {
        const std::string tag = std::string("<type>") + from + "</type>";
        xml.replace(xml.find(tag), tag.size(), std::string("<type>") + to + "</type>");
    }
    auto parsed = parseFileXml(xml);
    auto* typed = dynamic_cast<T*>(parsed.get());
    EXPECT_NE(typed, nullptr);
    parsed.release();
    return std::unique_ptr<T>(typed);
}

std::string fileEnvelopeXml(const char* type, const std::string& elements)
{
    return std::string("<header><type>") + type + "</type><version>1</version><envVersion>2</envVersion>" +
           elements + "</header>";
}

TEST(FolderEnvelopesTest, FolderListWrittenAndReadBackInOrder)
{
    EXPECT_NE(fileHeaderOf(*std::make_unique<FolderListResponse>()).find("<folders></folders>"),
              std::string::npos);

    std::vector<ServerFolder> folders(3);
    folders[0].setPath(UString("Photos"));
    folders[0].fileCount = 4;
    folders[1].setPath(UString("Photos\\Trip"));
    folders[1].fileCount = 0;
    folders[2].setPath(UString(u"M\u00FCsik"));
    folders[2].fileCount = 2147483647;
    FolderListResponse reply(folders);
    folders.clear();
    auto back = parseFileAs<FolderListResponse>(fileHeaderOf(reply));
    ASSERT_EQ(back->getFolders().size(), 3U);
    EXPECT_EQ(utf8Of(back->getFolders()[0].path), "Photos");
    EXPECT_EQ(utf8Of(back->getFolders()[1].path), "Photos/Trip");
    EXPECT_EQ(utf8Of(back->getFolders()[2].path), "M\xC3\xBCsik");
    EXPECT_EQ(back->getFolders()[0].fileCount, 4);
    EXPECT_EQ(back->getFolders()[2].fileCount, 2147483647);
}

TEST(FolderEnvelopesTest, ReceivedFolderListForms)
{
    auto late = parseFileAs<FolderListResponse>(fileEnvelopeXml(
        "folderListResp",
        "<folders><folder><path>a</path></folder><path>b</path><fileCount>12ab</fileCount></folders>"));
    ASSERT_EQ(late->getFolders().size(), 1U);
    EXPECT_EQ(utf8Of(late->getFolders()[0].path), "b");
    EXPECT_EQ(late->getFolders()[0].fileCount, 12);
    try {
        parseFileXml(fileEnvelopeXml("folderListResp", "<path>a</path>"));
        FAIL() << "a path before any folder is taken";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrUnknownTag);
    }
}

TEST(FolderEnvelopesTest, RequestsKeepTheirFieldsAndDefaultToAFile)
{
    RenameFileRequest rename;
    rename.setPath(UString("a/b.txt"));
    rename.setFileName(UString(u"c\u00E9.txt"));
    rename.setIsFile(false);
    const std::string xml = fileHeaderOf(rename);
    EXPECT_LT(xml.find("<isFile>"), xml.find("<filename>"));
    EXPECT_LT(xml.find("<filename>"), xml.find("<path>"));
    auto renameBack = parseFileAs<RenameFileRequest>(xml);
    EXPECT_EQ(utf8Of(renameBack->getPath()), "a/b.txt");
    EXPECT_EQ(renameBack->getFileName(), rename.getFileName());
    EXPECT_FALSE(renameBack->isFile());

    DeleteFileRequest remove;
    remove.setFileName(UString("x"));
    auto removeBack = parseFileAs<DeleteFileRequest>(fileHeaderOf(remove));
    EXPECT_TRUE(removeBack->isFile());
    EXPECT_EQ(utf8Of(removeBack->getFileName()), "x");
    EXPECT_TRUE(
        parseFileAs<DeleteFileRequest>(fileEnvelopeXml("deleteFile", "<filename>x</filename>"))->isFile());
    EXPECT_TRUE(parseFileAs<RenameFileRequest>(fileEnvelopeXml("renameFile", "<path>x</path>"))->isFile());

    const std::pair<const char*, bool> flags[] = {
        {"TRUE", true}, {"1", true}, {"yes", false}, {"false", false}};
    for (const auto& [text, expected] : flags) {
        auto list = parseFileAs<FolderListRequest>(
            fileEnvelopeXml("folderList", std::string("<recursive>") + text + "</recursive>"));
        EXPECT_EQ(list->recursive, expected) << text;
        auto send = parseFileAs<FileSendRequest>(
            fileEnvelopeXml("fileSend", std::string("<filename>f</filename><isFile>") + text + "</isFile>"));
        EXPECT_EQ(send->isFile(), expected) << text;
    }
    EXPECT_FALSE(parseFileAs<FolderListRequest>(fileEnvelopeXml("folderList", ""))->recursive);
}

TEST(FileEnvelopesTest, EmptyFileListHasEmptyFilesAndFolders)
{
    FileListResponse reply(UString(), {}, {});
    const std::string xml = fileHeaderOf(reply);
    EXPECT_NE(xml.find("<path></path><files></files><folders></folders>"), std::string::npos) << xml;
}

TEST(FileEnvelopesTest, FileListWrittenAndReadBackWithSizesTimesAndOrder)
{
    std::vector<std::unique_ptr<File>> files;
    const std::int64_t sizes[] = {5000000000LL, 2147483647, -3};
    const double times[] = {100.4, 100.6, -2.0};
    const char* names[] = {"big.iso", "a\\b.txt", "x&y <z>.txt"};
    for (int i = 0; i < 3; ++i) {
        auto file = std::make_unique<File>();
        file->setPath(names[i]);
        file->setSize(sizes[i]);
        file->setTime(times[i]);
        files.push_back(std::move(file));
    }
    std::vector<ServerFolder> folders(2);
    folders[0].setPath(UString("F1"));
    folders[1].setPath(UString("F2"));
    folders[1].fileCount = 7;
    FileListResponse reply(UString("Photos"), files, folders);
    files[0]->setSize(1);
    const std::string xml = fileHeaderOf(reply);
    EXPECT_NE(xml.find("<filetimestamp>100</filetimestamp>"), std::string::npos);
    EXPECT_NE(xml.find("<filetimestamp>101</filetimestamp>"), std::string::npos);

    auto back = parseFileAs<FileListResponse>(xml);
    ASSERT_EQ(back->getFiles().size(), 3U);
    EXPECT_EQ(utf8Of(back->getPath()), "Photos");
    EXPECT_EQ(back->getFiles()[0]->getSize(), 5000000000LL);
    EXPECT_EQ(back->getFiles()[1]->getSize(), 2147483647);
    EXPECT_EQ(back->getFiles()[2]->getSize(), -3);
    EXPECT_EQ(utf8Of(back->getFiles()[1]->getPath()), "a/b.txt");
    EXPECT_EQ(utf8Of(back->getFiles()[2]->getPath()), "x&y <z>.txt");
    EXPECT_EQ(back->getFiles()[0]->getTime(), 100.0);
    ASSERT_EQ(back->getFolders().size(), 2U);
    EXPECT_EQ(utf8Of(back->getFolders()[1].path), "F2");
    EXPECT_EQ(back->getFolders()[1].fileCount, 7);
}

TEST(FileEnvelopesTest, ReceivedFileListForms)
{
    auto reply = parseFileAs<FileListResponse>(fileEnvelopeXml(
        "fileList",
        "<files><file><filename>a\\b</filename><filetimestamp>12.75</filetimestamp></file>"
        "<file><filelen>9</filelen></file></files><folders><folder><path>p</path></folder></folders>"
        "<fileCount>5</fileCount><path>top</path>"));
    ASSERT_EQ(reply->getFiles().size(), 2U);
    EXPECT_EQ(utf8Of(reply->getFiles()[0]->getPath()), "a\\b");
    EXPECT_EQ(reply->getFiles()[0]->getTime(), 12.75);
    EXPECT_EQ(reply->getFiles()[0]->getSize(), 0);
    EXPECT_EQ(reply->getFiles()[1]->getSize(), 9);
    ASSERT_EQ(reply->getFolders().size(), 1U);
    EXPECT_EQ(utf8Of(reply->getFolders()[0].path), "p");
    EXPECT_EQ(reply->getFolders()[0].fileCount, 0);
    EXPECT_EQ(utf8Of(reply->getPath()), "top");

    auto caseDiffers = parseFileAs<FileListResponse>(
        fileEnvelopeXml("fileList", "<files><file><Filename>a</Filename></file></files>"));
    EXPECT_TRUE(caseDiffers->getFiles().empty());
    try {
        parseFileXml(fileEnvelopeXml("fileList", "<filename>a</filename>"));
        FAIL() << "a file element before any file is taken";
    } catch (const AppException& error) {
        EXPECT_EQ(error.code, kErrUnknownTag);
    }
}

TEST(FileEnvelopesTest, FileRequestsAndRepliesNeedAName)
{
    FileRequest request;
    request.setFileName(UString(u"\u00C4/b c.pdf"));
    EXPECT_EQ(parseFileAs<FileRequest>(fileHeaderOf(request))->getFileName(), request.getFileName());
    const std::pair<const char*, const char*> refused[] = {{"file", ""},
                                                           {"fileSend", "<isFile>true</isFile>"}};
    for (const auto& [type, elements] : refused) {
        try {
            parseFileXml(fileEnvelopeXml(type, elements));
            FAIL() << type << " without filename is taken";
        } catch (const AppException& error) {
            EXPECT_EQ(error.code, kErrInvalidHeader) << type;
        }
    }

    FileResponse reply;
    reply.setFileName(UString("d/e.txt"));
    reply.setFileTimestamp(800000000.5);
    auto back = parseFileAs<FileResponse>(fileHeaderOf(reply), "file", "fileReply");
    EXPECT_EQ(utf8Of(back->getFileName()), "d/e.txt");
    EXPECT_EQ(back->getFileTimestamp(), 800000001.0);

    FileSendRequest send;
    send.setFileName(UString("n.txt"));
    send.setFileTimestamp(5);
    send.setIsFile(false);
    auto sendBack = parseFileAs<FileSendRequest>(fileHeaderOf(send));
    EXPECT_FALSE(sendBack->isFile());
    EXPECT_EQ(sendBack->getFileTimestamp(), 5.0);
    EXPECT_TRUE(
        parseFileAs<FileSendRequest>(fileEnvelopeXml("fileSend", "<filename>n</filename>"))->isFile());
}

TEST(FileEnvelopesTest, EncodedNamesSurviveAPeerOfEnvelopeVersionTwo)
{
    PeerFlags peer;
    peer.peerUsesUTF8 = false;
    peer.lastPeerEnvelopeVersion = 2;
    FileRequest request;
    UString name(u"\u65E5\u672C/\u00E9.txt");
    name.setCodePage(kCodePageUTF8);
    request.setFileName(name);
    const std::string xml = fileHeaderOf(request, peer);
    EXPECT_NE(xml.find("base64"), std::string::npos) << xml;
    PeerFlags reader = peer;
    auto back = parseFileXml(xml, &reader);
    EXPECT_EQ(dynamic_cast<FileRequest&>(*back).getFileName().text(), name.text());
}

TEST(FileIconEnvelopesTest, SuffixTravelsAndOnlyItsExactNameIsTaken)
{
    FileIconRequest request;
    request.suffix = UString("PDF");
    EXPECT_EQ(utf8Of(parseFileAs<FileIconRequest>(fileHeaderOf(request))->suffix), "PDF");
    EXPECT_TRUE(parseFileAs<FileIconRequest>(fileEnvelopeXml("fIcon", "<SFX>png</SFX>"))->suffix.isEmpty());
    FileIconResponse reply;
    EXPECT_EQ(parseFileAs<FileIconResponse>(fileHeaderOf(reply))->getType(), UString("fIconResp"));
}

} // namespace
} // namespace pelrano::testing
