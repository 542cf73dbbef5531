// The clip data stream: the version 3 layout written and read, parts split and joined, the older
// layouts, and the errors of damaged and hostile streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "server/clips/clip_stream.h"
#include "server/clips/send_clip_request.h"
#include "server/support/server_test_support.h"
#include "server/wire/peer_flags.h"

namespace pelrano::testing {
namespace {

// Builds stream bytes by hand, big-endian.
class ClipBytes {
public:
    ClipBytes& i16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2); }
    ClipBytes& i32(std::int64_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    ClipBytes& u8(std::uint8_t v) { return put(v, 1); }
    // A DataStream text in one byte per character.
    ClipBytes& text(const std::string& s)
    {
        i32(static_cast<std::int64_t>(s.size())).i32(0);
        bytes += s;
        return *this;
    }
    ClipBytes& raw(const std::string& s)
    {
        bytes += s;
        return *this;
    }
    // A version 3 stream of (type, name, data) entries.
    static std::string v3(const std::vector<std::vector<std::string>>& entries)
    {
        ClipBytes b;
        b.i16(3).i16(4).i32(static_cast<std::int64_t>(entries.size()));
        for (const auto& e : entries)
            b.text(e[0]).text(e[1]).i32(static_cast<std::int64_t>(e[2].size()));
        for (const auto& e : entries)
            b.raw(e[2]);
        return b.bytes;
    }
    std::string bytes;

private:
    ClipBytes& put(std::uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }
};

std::string itemBytes(ClipboardItem& item)
{
    std::string out(static_cast<std::size_t>(item.dataLength()), '\0');
    item.readBytes(out.data(), 0, item.dataLength());
    return out;
}

// type:name:data per item.
std::vector<std::string> describeClip(ClipboardData& clip)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < clip.items.count(); ++i) {
        ClipboardItem& item = *clip.items.get(i);
        out.push_back(std::string(item.type.toMultiByte(kCodePageUTF8)) + ":" +
                      item.name.toMultiByte(kCodePageUTF8) + ":" + itemBytes(item));
    }
    return out;
}

std::vector<std::string> readClip(const std::string& bytes)
{
    DataCollection body;
    body.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    ClipboardData clip;
    readClipDataStream(body, clip);
    return describeClip(clip);
}

// The error code of reading, 0 when it succeeds.
std::int32_t readError(const std::string& bytes, std::string* message = nullptr)
{
    try {
        readClip(bytes);
    } catch (const AppException& error) {
        if (message != nullptr)
            *message = error.message.toMultiByte(kCodePageUTF8);
        return error.codeText.toLong();
    } catch (const CException& failure) {
        ADD_FAILURE() << "framework failure " << failure.code << "/" << failure.messageNumber;
        return -1;
    }
    return 0;
}

ClipboardItem* addStreamItem(ClipboardData& clip, const char* type, const char* name, const std::string& data)
{
    auto* item = clip.add(new ClipboardItem(type));
    item->name = name;
    item->getData().appendBytes(data.data(), static_cast<std::int64_t>(data.size()));
    return item;
}

std::string streamBytesOf(ClipboardData& clip, std::int64_t partSize = kClipPartSize)
{
    DataCollection body;
    writeClipDataStream(clip, body, partSize);
    return bytesOf(body);
}

TEST(ClipStream, AnEmptyClipIsEightBytesAndReadsBackEmpty)
{
    ClipboardData clip;
    const std::string bytes = streamBytesOf(clip);
    EXPECT_EQ(bytes, std::string("\x00\x03\x00\x04\x00\x00\x00\x00", 8));
    EXPECT_TRUE(readClip(bytes).empty());
    EXPECT_EQ(readError(""), kErrRange);
}

TEST(ClipStream, VersionThreeRoundTripKeepsTypesNamesAndBytes)
{
    ClipboardData clip;
    addStreamItem(clip, "text", "", "hello\r\nworld");
    addStreamItem(clip, "jpg", "Photo \xc3\xa9t\xc3\xa9.jpg", std::string("\xff\xd8\x00\x01", 4));
    addStreamItem(clip, "public.data", "empty.bin", "");
    addStreamItem(clip, "Text", "x", "case kept");
    EXPECT_EQ(readClip(streamBytesOf(clip)),
              (std::vector<std::string>{"text::hello\r\nworld",
                                        std::string("jpg:Photo \xc3\xa9t\xc3\xa9.jpg:\xff\xd8\x00\x01", 24),
                                        "public.data:empty.bin:", "Text:x:case kept"}));
}

TEST(ClipStream, ItemsLongerThanThePartSizeTravelAsPartsAndJoin)
{
    ClipboardData clip;
    addStreamItem(clip, "jpg", "at.jpg", "1234");
    addStreamItem(clip, "jpg", "over.jpg", "12345");
    addStreamItem(clip, "public.data", "notes", "abcdefghi");
    const std::string bytes = streamBytesOf(clip, 4);
    EXPECT_EQ(bytes, ClipBytes::v3({{"jpg", "at.jpg", "1234"},
                                    {"jpg", "over~[0].jpg", "1234"},
                                    {"jpg", "over~[1].jpg", "5"},
                                    {"public.data", "notes~[0]", "abcd"},
                                    {"public.data", "notes~[1]", "efgh"},
                                    {"public.data", "notes~[2]", "i"}}));
    EXPECT_EQ(readClip(bytes), (std::vector<std::string>{"jpg:at.jpg:1234", "jpg:over.jpg:12345",
                                                         "public.data:notes:abcdefghi"}));
}

// Items sent from files: a whole file joins the body by sharing it, a slice of one and a file cut
// into parts as any other bytes; all read back alike.
TEST(ClipStream, ItemsFromFilesReadBackAlike)
{
    test::TempFolder folder;
    test::writeWholeFile(folder.file("movie.bin"), "0123456789");
    DataFileSource file;
    file.open(folder.ufile("movie.bin"), 0, false, true);
    ClipboardData clip;
    for (const auto& [name, offset, length] : std::vector<std::tuple<const char*, int, int>>{
             {"whole.bin", 0, 10}, {"middle.bin", 2, 5}, {"tail.bin", 8, 2}}) {
        auto* item = clip.add(new ClipboardItem("public.data"));
        item->name = name;
        item->addRange(file, offset, length);
    }
    EXPECT_EQ(readClip(streamBytesOf(clip)),
              (std::vector<std::string>{"public.data:whole.bin:0123456789", "public.data:middle.bin:23456",
                                        "public.data:tail.bin:89"}));
    EXPECT_EQ(readClip(streamBytesOf(clip, 4)),
              (std::vector<std::string>{"public.data:whole.bin:0123456789", "public.data:middle.bin:23456",
                                        "public.data:tail.bin:89"}));
}

TEST(ClipStream, PartNamesFollowTheExtensionRule)
{
    struct Case {
        const char* name;
        const char* part1;
    } cases[] = {{"movie.mp4", "movie~[1].mp4"},     {"notes", "notes~[1]"}, {".hidden", ".hidden~[1]"},
                 {"dir.d\\file", "dir.d\\file~[1]"}, {"a.b.c", "a.b~[1].c"}, {"", "~[1]"}};
    for (const Case& c : cases)
        EXPECT_STREQ(clipPartName(c.name, 1).toMultiByte(kCodePageUTF8), c.part1) << c.name;
}

TEST(ClipStream, ReceivedPartsJoinInStreamOrder)
{
    struct Case {
        std::vector<std::vector<std::string>> entries;
        std::vector<std::string> items;
    } cases[] = {
        {{{"jpg", "clip~[0].jpg", "12345"}, {"jpg", "clip~[1].jpg", "678"}, {"text", "notes.txt", "abcd"}},
         {"jpg:clip.jpg:12345678", "text:notes.txt:abcd"}},
        {{{"jpg", "a~[0].jpg", "a0"},
          {"jpg", "a~[1].jpg", "a1"},
          {"public.png", "b~[0].png", "b0"},
          {"public.png", "b~[1].png", "b1"}},
         {"jpg:a.jpg:a0a1", "public.png:b.png:b0b1"}},
        // The open group's base "A" begins the name "AB~[0].png".
        {{{"public.png", "A~[0].png", "1"}, {"public.png", "AB~[0].png", "2"}}, {"public.png:A.png:12"}},
        {{{"text", "~[1].txt", "t"}}, {"text:~[1].txt:t"}},
        {{{"text", "x~[0].jpg", "x"}}, {"text:x.jpg:x"}},
        {{{"text", "notes~[old].txt", "n"}}, {"text:notes.txt:n"}},
        {{{"text", "a~[0", "1"}, {"text", "a~[1", "2"}}, {"text:a~[0:1", "text:a~[1:2"}},
        // A plain entry closes the group; the next part starts a new one.
        {{{"jpg", "a~[0].jpg", "1"}, {"text", "t.txt", "t"}, {"jpg", "a~[1].jpg", "2"}},
         {"jpg:a.jpg:1", "text:t.txt:t", "jpg:a.jpg:2"}},
        // Bytes after the last block are ignored.
        {{{"text", "t", "abc"}}, {"text:t:abc"}},
    };
    for (const Case& c : cases) {
        std::string bytes = ClipBytes::v3(c.entries);
        EXPECT_EQ(readClip(bytes), c.items) << c.entries[0][1];
    }
    EXPECT_EQ(readClip(ClipBytes::v3({{"text", "t", "abc"}}) + "tail"),
              (std::vector<std::string>{"text:t:abc"}));
}

TEST(ClipStream, OlderLayoutsAreRead)
{
    // Object version 1, format 1: one-byte class codes, no names.
    ClipBytes v1;
    v1.i16(1).i16(1).i32(2).u8(0x4C).text("text").i32(2).raw("hi").u8(0x4C).text("jpg").i32(0);
    EXPECT_EQ(readClip(v1.bytes), (std::vector<std::string>{"text::hi", "jpg::"}));
    // Object version 2, format 4: two-byte class codes and names.
    ClipBytes v2;
    v2.i16(2).i16(4).i32(1).i16(0x4C).text("url").i32(4).raw("http").text("link.url");
    EXPECT_EQ(readClip(v2.bytes), (std::vector<std::string>{"url:link.url:http"}));
}

TEST(ClipStream, DamagedStreamsRaiseTheirErrors)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t code;
        const char* message;
    };
    const std::string good = ClipBytes::v3({{"text", "a.txt", "abc"}});
    std::vector<Case> cases = {
        {"header cut", std::string("\x00\x03\x00", 3), kErrRange, ""},
        {"count cut", ClipBytes().i16(3).i16(4).i16(0).bytes, kErrRange, ""},
        {"block beyond the end", good.substr(0, good.size() - 1), kErrRange, "Load buffer fault"},
        {"format 0", ClipBytes().i16(3).i16(0).i32(0).bytes, kErrInvalidVersion, "streamVersion=0"},
        {"format 1005", ClipBytes().i16(3).i16(1005).i32(0).bytes, kErrInvalidVersion, "streamVersion=1005"},
        {"format 5", ClipBytes().i16(3).i16(5).i32(0).bytes, kErrStreamVersionLater, "streamVersion=5"},
        {"object version 4", ClipBytes().i16(4).i16(4).i32(0).bytes, kErrStreamVersionLater, ""},
        {"object version -1", ClipBytes().i16(-1).i16(4).i32(0).bytes, kErrStreamVersionLater, ""},
        {"10,001 entries", ClipBytes().i16(3).i16(4).i32(10001).bytes, kErrUnexpected, "Invalid list size"},
        {"entries beyond the end", ClipBytes().i16(3).i16(4).i32(10000).bytes, kErrRange, ""},
        {"older: 10,000,001 items", ClipBytes().i16(2).i16(4).i32(10000001).bytes, kErrUnexpected,
         "Invalid list size in DataStream::read:10000001"},
        {"older: class 77", ClipBytes().i16(2).i16(4).i32(1).i16(77).text("text").i32(0).text("").bytes,
         kErrUnknownClass, ": 77"},
        {"name longer than the bytes left",
         ClipBytes().i16(3).i16(4).i32(1).i32(1000).i32(0).raw(std::string(16, 'x')).bytes, kErrRange, ""},
        {"name over the cap",
         ClipBytes()
             .i16(3)
             .i16(4)
             .i32(1)
             .i32(kMaxClipNameBytes + 1)
             .i32(0)
             .raw(std::string(70000, 'x'))
             .bytes,
         kErrRange, ""},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(readError(c.bytes, &message), c.code) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST(ClipStream, HostileBytesRaiseAndNeverCrash)
{
    ClipboardData clip;
    addStreamItem(clip, "text", "a~[0].txt", "hello");
    addStreamItem(clip, "jpg", "b.jpg", "12345678");
    const std::string good = streamBytesOf(clip);
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::int32_t code = readError(good.substr(0, n));
        EXPECT_TRUE(code == kErrRange) << "cut at " << n << ": " << code;
    }
    std::mt19937 random(44);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        for (int flips = 0; flips < 3; ++flips)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        const std::int32_t code = readError(bytes);
        EXPECT_TRUE(code == 0 || code == kErrRange || code == kErrInvalidVersion ||
                    code == kErrStreamVersionLater || code == kErrUnexpected || code == kErrUnknownClass)
            << code;
    }
}

TEST(SendClipboardRequest, TheNameGoesInUtf8AndTheBodyIsTheStream)
{
    SendClipboardRequest request;
    request.setName("Caf\xc3\xa9.1234");
    ClipboardData clip;
    addStreamItem(clip, "text", "", "x");
    request.setClipboardData(clip);
    PeerFlags peer;
    peer.peerUsesUTF8 = false;
    DataBuffer header;
    request.writeHeader(header, peer);
    EXPECT_NE(bytesOf(header).find("<name>Caf\xc3\xa9.1234</name>"), std::string::npos) << bytesOf(header);

    SendClipboardRequest received;
    EXPECT_TRUE(received.readElement("name", "Caf\xc3\xa9.1234"));
    received.setBodyData(request.getBodyData());
    ClipboardData back;
    received.readClipDataStream(back);
    EXPECT_EQ(describeClip(back), (std::vector<std::string>{"text::x"}));

    SendClipboardRequest empty;
    ClipboardData none;
    EXPECT_THROW(empty.readClipDataStream(none), AppException);
}

} // namespace
} // namespace pelrano::testing
