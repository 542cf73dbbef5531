#include "settings/network_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::commandOutput;
using test::fileExists;
using test::TempFolder;
using test::writeWholeFile;

std::string text(const UString& value)
{
    return utf8Of(value);
}

TEST(NetworkServerKinds, FlagsAndNamesPerKind)
{
    AppLanguage::shared().setLanguage("en-us");
    struct Row {
        std::uint8_t kind;
        const char* name;
        bool needsAddress;
        bool credentials;
        bool browse;
    };
    const Row rows[] = {
        {2, "Pelrano", true, false, false},
        {3, "FTP", true, true, true},
        {4, "WebDAV", true, true, true},
        {5, "iDisk", true, true, true},
        {7, "HTTP", true, false, false},
        {8, "Pelrano", false, true, true},
        {12, "Box", true, true, true},
        {23, "iCloud", false, true, false},
        {24, "CloudMe", true, true, true},
        {37, "Files App", false, false, false},
        {40, "Pelrano Cloud", true, false, false},
        {41, "Convert to Image", true, false, false},
        {0, "", true, false, false},
        {1, "", true, false, false},
        {27, "", true, false, false},
        {34, "", true, false, false},
        {42, "", true, false, false},
    };
    for (const Row& row : rows) {
        const NetworkServer server(row.kind);
        UString name;
        EXPECT_EQ(text(server.getKindName(name)), row.name) << int(row.kind);
        EXPECT_EQ(server.needsServerAddress(), row.needsAddress) << int(row.kind);
        EXPECT_EQ(server.usesCredentials(), row.credentials) << int(row.kind);
        EXPECT_EQ(server.canBrowse(), row.browse) << int(row.kind);
    }
}

TEST(NetworkServerKinds, TextsOfAServer)
{
    AppLanguage::shared().setLanguage("en-us");
    struct Row {
        std::uint8_t kind;
        const char* address;
        const char* path;
        std::uint16_t port;
        const char* display;
        const char* location;
        const char* id;
        const char* described;
    };
    const Row rows[] = {
        {4, "dav.example", "/files", 8080, "WebDAV: /files", "WebDAV: dav.example",
         "id=3 WebDAV: dav.example:8080 /files", "WebDAV: dav.example port=8080 realm=r"},
        {4, "dav.example", "", 0, "WebDAV: ", "WebDAV: dav.example", "id=3 WebDAV: dav.example ",
         "WebDAV: dav.example port=0 realm=r"},
        {4, "dav.example", "WebDAV", 0, "WebDAV", "WebDAV: dav.example", "id=3 WebDAV: dav.example",
         "WebDAV: dav.example port=0 realm=r"},
        {12, "https://dav.box.com/dav", "/", 0, "Box: /", "Box", "id=3 Box /",
         "Box: https://dav.box.com/dav port=0 realm=r"},
        {37, "files", "p", 0, "Files App: p", "files", "id=3 files p", "Files App: files port=0 realm=r"},
        {3, "", "", 21, "FTP: ", "FTP", "id=3 FTP:21 ", "FTP:  port=21 realm=r"},
        {0, "10.0.0.9", "x", 0, ": x", "10.0.0.9", "id=3 10.0.0.9 x", ": 10.0.0.9 port=0 realm=r"},
        {40, "relay.example", "", 443, "Pelrano Cloud: ", "Pelrano Cloud: relay.example",
         "id=3 Pelrano Cloud: relay.example:443 ", "Pelrano Cloud: token=me"},
    };
    for (const Row& row : rows) {
        NetworkServer server(row.kind);
        server.setAddress(row.address);
        server.setPath(row.path);
        server.setPort(row.port);
        server.setId(3);
        server.setRealm("r");
        server.setUserName("me");
        server.setToken("secret", true);
        UString out;
        EXPECT_EQ(text(server.getDisplayName(out)), row.display) << int(row.kind);
        EXPECT_EQ(text(server.getLocationText(out)), row.location) << int(row.kind);
        EXPECT_EQ(text(server.getIdText(out)), row.id) << int(row.kind);
        EXPECT_EQ(text(server.describe(out)), row.described) << int(row.kind);
        EXPECT_EQ(text(out).find("secret"), std::string::npos);
    }
}

class NetworkServerCache : public testing::Test {
protected:
    NetworkServerCache()
    {
        server.setId(7);
        root = UString(folder.path().c_str());
        UString files;
        server.getFilesCacheFolder(files, root);
        filesPath = text(files);
    }
    // A cached file of `size` bytes last changed on the day.
    void cached(const std::string& name, std::size_t size, const char* day)
    {
        const std::string path = filesPath + "/" + name;
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
        writeWholeFile(path, std::string(size, 'x'));
        commandOutput("touch -d '" + std::string(day) + "' '" + path + "'");
    }
    std::vector<std::string> left(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const std::string& name : names) {
            if (fileExists(filesPath + "/" + name))
                out.push_back(name);
        }
        return out;
    }

    TempFolder folder;
    UString root;
    NetworkServer server{4};
    std::string filesPath;
};

TEST_F(NetworkServerCache, FoldersArePrivateAndJoinedWithSlashes)
{
    UString out;
    EXPECT_EQ(text(server.getCacheFolder(out, root)), folder.path() + "/7");
    EXPECT_EQ(text(server.getContentCacheFolder(out, root)), folder.path() + "/7/content");
    EXPECT_FALSE(fileExists(folder.path() + "/7/content"));
    EXPECT_EQ(filesPath, folder.path() + "/7/files");
    struct stat info {};
    ASSERT_EQ(::stat(filesPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NetworkServerCache, TrimmingDeletesTheOldestFirst)
{
    const std::vector<std::string> names = {"new.jpg", "old.jpg", "sub/mid.jpg", "sub/older.jpg"};
    const struct {
        std::int64_t limit;
        std::vector<std::string> kept;
    } rows[] = {
        {400, {"new.jpg", "old.jpg", "sub/mid.jpg", "sub/older.jpg"}},
        {399, {"new.jpg", "old.jpg", "sub/mid.jpg"}},
        {200, {"new.jpg", "sub/mid.jpg"}},
        {1, {}},
        {-1, {}},
    };
    for (const auto& row : rows) {
        cached("new.jpg", 100, "2024-05-04");
        cached("old.jpg", 100, "2024-05-02");
        cached("sub/mid.jpg", 100, "2024-05-03");
        cached("sub/older.jpg", 100, "2024-05-01");
        EXPECT_EQ(server.getCacheSize(root), 400);
        server.trimCacheTo(row.limit, root);
        EXPECT_EQ(left(names), row.kept) << row.limit;
        EXPECT_TRUE(fileExists(filesPath + "/sub")) << row.limit;
    }
}

TEST_F(NetworkServerCache, ZeroEmptiesFilesButKeepsIt)
{
    cached("a.jpg", 10, "2024-05-04");
    cached("sub/b.jpg", 10, "2024-05-04");
    server.setCacheLimit(0);
    server.trimCache(root);
    EXPECT_TRUE(fileExists(filesPath));
    EXPECT_EQ(folder.names().size(), 1u);
    EXPECT_EQ(commandOutput("ls -A '" + filesPath + "'"), "");
}

TEST_F(NetworkServerCache, LinksNeverLeadTheTrimOutOfTheCache)
{
    TempFolder outside;
    writeWholeFile(outside.file("keep.jpg"), std::string(500, 'o'));
    commandOutput("touch -d 2020-01-01 '" + outside.file("keep.jpg") + "'");
    ASSERT_EQ(::symlink(outside.path().c_str(), (filesPath + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("keep.jpg").c_str(), (filesPath + "/keep-link.jpg").c_str()), 0);
    cached("a.jpg", 10, "2024-05-04");
    server.trimCacheTo(-1, root);
    EXPECT_TRUE(fileExists(outside.file("keep.jpg")));
    EXPECT_FALSE(fileExists(filesPath + "/a.jpg"));

    // A "files" that is itself a link is left alone, also when everything is to go.
    NetworkServer other(4);
    other.setId(8);
    UString cache;
    other.getCacheFolder(cache, root);
    ASSERT_EQ(::symlink(outside.path().c_str(), (text(cache) + "/files").c_str()), 0);
    other.trimCacheTo(0, root);
    other.trimCacheTo(-1, root);
    EXPECT_TRUE(fileExists(outside.file("keep.jpg")));
}

} // namespace
} // namespace pelrano
