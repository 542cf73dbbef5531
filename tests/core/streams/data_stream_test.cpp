/*
 * Pins down the byte layout of single values, the header rules and the enciphered file form of
 * DataStream. A table pairs a writer with its expected hex and a reader, and one loop runs each
 * pair in both directions on fresh streams. Further tests feed hand-built bytes through a small
 * reading wrapper to check older formats, refused versions, short data and a change from reading
 * to writing. The file tests write and read the same four sample values and let the openssl tool
 * decipher the saved body independently. One of them replaces a built-in secret shared by the
 * process and has to put it back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/crypto/builtin_secrets.h"
#include "core/crypto/digest.h"
#include "core/errors/c_exception.h"
#include "core/streams/data_stream.h"
#include "core/support/app_error.h"
#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::hexOf;

// The code page set here decides how writeString encodes the text: the same é would give other
// bytes under another tag.
UString tagged(const char16_t* text, std::int32_t codePage)
{
    UString s(text);
    s.setCodePage(codePage);
    return s;
}

// A stream over given bytes, ready for reading.
struct ReadStream {
    // The header is part of the bytes, while objectVersion is the highest version this reader
    // accepts. Since prepareRead does not raise for a bad header, tests can build the object first
    // and catch the error at the first read.
    explicit ReadStream(const std::string& bytes, std::int16_t objectVersion = 27)
        : stream(objectVersion, false)
    {
        stream.buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        stream.prepareRead();
    }
    DataStream stream;
};

std::string header(std::int16_t objectVersion, std::int16_t format)
{
    // High byte first: 27 and 4 become 00 1B 00 04. The braces build the string from four separate
    // characters, so zero bytes are kept, and a negative number such as -3 becomes FF FD.
    return {static_cast<char>(objectVersion >> 8), static_cast<char>(objectVersion),
            static_cast<char>(format >> 8), static_cast<char>(format)};
}

// One round trip. The write and the check run on different streams, so the only thing passed
// between them is the bytes.
struct GoldenCase {
    const char* name;
    std::function<void(DataStream&)> write;
    const char* hex; // after the header 001B0004
    std::function<void(DataStream&)> readAndCheck;
};

TEST(DataStreamTest, GoldenBytesOfEveryValueKindAndBack)
{
    const GoldenCase cases[] = {
        {"int8", [](DataStream& s) { s.writeInt8(-1); }, "FF",
         [](DataStream& s) {
             std::int8_t v = 0;
             s.readInt8(&v);
             EXPECT_EQ(v, -1);
         }},
        {"uint8", [](DataStream& s) { s.writeUInt8(200); }, "C8",
         [](DataStream& s) {
             std::uint8_t v = 0;
             s.readUInt8(&v);
             EXPECT_EQ(v, 200);
         }},
        {"int16", [](DataStream& s) { s.writeInt16(-2); }, "FFFE",
         [](DataStream& s) {
             std::int16_t v = 0;
             s.readInt16(&v);
             EXPECT_EQ(v, -2);
         }},
        {"uint16", [](DataStream& s) { s.writeUInt16(0xABCD); }, "ABCD",
         [](DataStream& s) {
             std::uint16_t v = 0;
             s.readUInt16(&v);
             EXPECT_EQ(v, 0xABCD);
         }},
        {"int32", [](DataStream& s) { s.writeInt32(1); }, "00000001",
         [](DataStream& s) {
             std::int32_t v = 0;
             s.readInt32(&v);
             EXPECT_EQ(v, 1);
         }},
        {"negative int32", [](DataStream& s) { s.writeInt32(-16909061); }, "FEFDFCFB",
         [](DataStream& s) {
             // The four bytes FE FD FC FB all differ, so a wrong byte order would be noticed, and
             // the top bit covers the sign.
             std::int32_t v = 0;
             s.readInt32(&v);
             EXPECT_EQ(v, -16909061);
         }},
        {"uint32", [](DataStream& s) { s.writeUInt32(0xDEADBEEF); }, "DEADBEEF",
         [](DataStream& s) {
             std::uint32_t v = 0;
             s.readUInt32(&v);
             EXPECT_EQ(v, 0xDEADBEEF);
         }},
        {"int64", [](DataStream& s) { s.writeInt64(0x0102030405060708); }, "0102030405060708",
         [](DataStream& s) {
             std::int64_t v = 0;
             s.readInt64(&v);
             EXPECT_EQ(v, 0x0102030405060708);
         }},
        {"double", [](DataStream& s) { s.writeDouble(1.0); }, "3FF0000000000000",
         [](DataStream& s) {
             double v = 0;
             s.readDouble(&v);
             EXPECT_EQ(v, 1.0);
         }},
        {"negative double", [](DataStream& s) { s.writeDouble(-2.5); }, "C004000000000000",
         [](DataStream& s) {
             double v = 0;
             s.readDouble(&v);
             EXPECT_EQ(v, -2.5);
         }},
        {"text tagged 0", [](DataStream& s) { s.writeString(tagged(u"abc", 0)); }, "0000000300000000616263",
         [](DataStream& s) {
             // The layout of a text is a four-byte count, a four-byte code page and the bytes,
             // with no closing zero.
             UString v;
             s.readString(&v);
             EXPECT_EQ(v.text(), u"abc");
             EXPECT_EQ(v.getCodePage(), 0);
         }},
        {"text tagged UTF-8", [](DataStream& s) { s.writeString(tagged(u"\u00E9", 65001)); },
         "0000000200000100C3A9",
         [](DataStream& s) {
             // The count is in encoded bytes, so one é counts as 2. The code page field holds
             // 00000100 for the tag 65001, and reading has to turn it back into 65001.
             UString v;
             s.readString(&v);
             EXPECT_EQ(v.text(), u"\u00E9");
             EXPECT_EQ(v.getCodePage(), 65001);
         }},
        {"text tagged 1252", [](DataStream& s) { s.writeString(tagged(u"\u20AC", 1252)); },
         "00000001000004E480",
         [](DataStream& s) {
             // Other tags are stored as their own number: 1252 is 0x04E4. The euro sign becomes
             // the single byte 80.
             UString v;
             s.readString(&v);
             EXPECT_EQ(v.text(), u"\u20AC");
             EXPECT_EQ(v.getCodePage(), 1252);
         }},
        {"text tagged UTF-16 LE, zero bytes kept", [](DataStream& s) { s.writeString(tagged(u"Ab", 1200)); },
         "00000004000004B041006200",
         [](DataStream& s) {
             // Two characters count as four bytes, low byte first. The text must not be cut at the
             // zero byte after the A.
             UString v;
             s.readString(&v);
             EXPECT_EQ(v.text(), u"Ab");
             EXPECT_EQ(v.getCodePage(), 1200);
         }},
        {"empty text", [](DataStream& s) { s.writeString(tagged(u"", 65001)); }, "0000000000000100",
         [](DataStream& s) {
             // Starts with old text to show that an empty text replaces it; the code page is
             // stored and restored even without any characters.
             UString v("old");
             s.readString(&v);
             EXPECT_TRUE(v.isEmpty());
             EXPECT_EQ(v.getCodePage(), 65001);
         }},
        {"protected text", [](DataStream& s) { s.writeProtectedString(tagged(u"pw", 0)); },
         "00000004000000006348633D0100000000",
         [](DataStream& s) {
             // The count and the code page are followed by the Base64 text cHc=, the flag byte 01
             // and a second code page field. The count 4 is the length of the Base64 text, not of
             // "pw".
             UString v;
             s.readProtectedString(&v);
             EXPECT_EQ(v.text(), u"pw");
         }},
        {"protected UTF-8 text", [](DataStream& s) { s.writeProtectedString(tagged(u"\u00E9", 65001)); },
         "00000008000000003737752F77366B3D0100"
         "00FDE9",
         [](DataStream& s) {
             // The field after the flag holds 65001 as it is, 0000FDE9, unlike the code page field
             // of an ordinary text. The first code page field stays 0, because it describes the
             // Base64 text.
             UString v;
             s.readProtectedString(&v);
             EXPECT_EQ(v.text(), u"\u00E9");
             EXPECT_EQ(v.getCodePage(), 65001);
         }},
        {"empty protected text", [](DataStream& s) { s.writeProtectedString(tagged(u"", 1252)); },
         "00000000000000000100"
         "0004E4",
         [](DataStream& s) {
             // Even an empty text carries the flag 01 and its code page, here 1252 as 000004E4.
             UString v("old");
             s.readProtectedString(&v);
             EXPECT_TRUE(v.isEmpty());
         }},
        {"raw block",
         [](DataStream& s) {
             DataBuffer data;
             data.appendBytes("xyz", 3);
             s.writeData(data);
         },
         "0000000378797A",
         [](DataStream& s) {
             DataBuffer data;
             // Old contents show that reading a block replaces the buffer and does not append to
             // it.
             data.appendBytes("old", 3);
             s.readData(data);
             EXPECT_EQ(bytesOf(data), "xyz");
         }},
        {"nested object version", [](DataStream& s) { s.writeObjectVersion(5); }, "0005",
         [](DataStream& s) {
             // The argument is the highest version accepted, and equal numbers pass. Popping
             // brings back 27 from the header.
             s.readObjectVersion(5);
             EXPECT_EQ(s.currentVersion(), 5);
             s.popObjectVersion();
             EXPECT_EQ(s.currentVersion(), 27);
         }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataStream out(27, false);
        c.write(out);
        // Each stream starts with the same header, put there by the first write, so the table
        // leaves it out.
        EXPECT_EQ(hexOf(bytesOf(out.buffer())), std::string("001B0004") + c.hex);
        ReadStream in(bytesOf(out.buffer()));
        c.readAndCheck(in.stream);
        // Catches a reader that gets the right value but leaves bytes behind or takes too many.
        EXPECT_EQ(in.stream.position(), out.buffer().length());
    }
}

TEST(DataStreamTest, TextReadingRules)
{
    // Code 134217984 reads as UTF-8; a negative count is an empty text that consumes nothing more.
    ReadStream in(header(27, 4) + std::string("\x00\x00\x00\x02\x08\x00\x01\x00\xC3\xA9", 10) +
                  std::string("\xFF\xFF\xFF\xFB\x00\x00\x00\x00\x00\x00\x00\x07", 12));
    UString text;
    in.stream.readString(&text);
    EXPECT_EQ(text.text(), u"\u00E9");
    EXPECT_EQ(text.getCodePage(), 65001);
    // FFFFFFFB is -5. Its code page field is still consumed, eight bytes in all, which is why the
    // next number read is 7 and not 0.
    in.stream.readString(&text);
    EXPECT_TRUE(text.isEmpty());
    std::int32_t next = 0;
    in.stream.readInt32(&next);
    EXPECT_EQ(next, 7);

    // A count beyond the stream is refused before anything is reserved.
    ReadStream hostile(header(27, 4) + std::string("\x7F\xFF\xFF\xFF\x00\x00\x00\x00xy", 10));
    // The count claims 2,147,483,647 bytes where only two follow.
    const AppError error = appErrorOf([&] { hostile.stream.readString(&text); });
    EXPECT_EQ(error.code, 114);
    EXPECT_EQ(error.message, englishText("ERR_UNEXPECTED"));
}

TEST(DataStreamTest, ProtectedTextsOfOlderFormats)
{
    // Format 3: Base64 without a code page field.
    ReadStream format3(header(27, 3) + std::string("\x00\x00\x00\x04\x00\x00\x00\x00"
                                                   "cHc="
                                                   "\x01",
                                                   13));
    UString text;
    // These 13 bytes end with the flag. Looking for a code page field, as format 4 has it, would
    // run past the end.
    format3.stream.readProtectedString(&text);
    EXPECT_EQ(text.text(), u"pw");
    // Formats 1 and 2: the bytes with their halves exchanged ("pw" is 70 77).
    ReadStream format2(header(27, 2) + std::string("\x00\x00\x00\x02\x00\x00\x00\x00\x07\x77\x01", 11));
    // The stored 07 is 70 with its two hex digits exchanged, while 77 stays the same. The count 2
    // is that of the text itself, as no Base64 is involved.
    format2.stream.readProtectedString(&text);
    EXPECT_EQ(text.text(), u"pw");
    // Flag 0: the stored text itself.
    ReadStream plain(header(27, 4) + std::string("\x00\x00\x00\x02\x00\x00\x00\x00"
                                                 "pw"
                                                 "\x00\x00\x00\x00\x00",
                                                 15));
    // Flag 0 changes how the text is decoded but not the layout: format 4 still has the code page
    // field after the flag.
    plain.stream.readProtectedString(&text);
    EXPECT_EQ(text.text(), u"pw");
}

struct VersionCase {
    std::int16_t objectVersion;
    std::int16_t format;
    std::int32_t code; // 0: accepted
};

TEST(DataStreamTest, VersionErrors)
{
    // With a reader at version 27 and format 4, formats from 5 to 1004 count as later ones and
    // give 133, while zero, negative numbers and 1005 give 116. Object versions above 27 or below
    // zero give 133; 0 itself is accepted.
    const VersionCase cases[] = {{27, 0, 116}, {27, 1005, 116}, {27, -3, 116}, {27, 5, 133}, {27, 1004, 133},
                                 {28, 4, 133}, {-1, 4, 133},    {26, 4, 0},    {27, 1, 0},   {0, 3, 0}};
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.objectVersion) + "/" + std::to_string(c.format));
        // The four zero bytes are the number that the accepted cases read. They are there for the
        // refused cases too, so shortage of data cannot be the reason for an error.
        ReadStream in(header(c.objectVersion, c.format) + std::string(4, '\0'));
        // Differs from the 0 in the stream, so an accepted case shows that the value was really
        // read.
        std::int32_t value = -1;
        const AppError error = appErrorOf([&] { in.stream.readInt32(&value); });
        EXPECT_EQ(error.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(in.stream.currentVersion(), c.objectVersion);
            EXPECT_EQ(value, 0);
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. Refused formats add details after it.
        EXPECT_EQ(error.message.rfind(englishText("ERR_STREAM_VERSION_LATER"), 0), 0u);
        // The error stays: the header is never skipped.
        EXPECT_EQ(appErrorOf([&] { in.stream.readInt32(&value); }).code, c.code);
    }
    ReadStream in(header(27, 5) + std::string(6, '\0'));
    // Asking for the version is enough to have the header read and checked. The position is 4
    // because the error comes after the header was taken, and the length is 4 + 6 = 10.
    const AppError error = appErrorOf([&] { in.stream.currentVersion(); });
    EXPECT_EQ(error.message,
              englishText("ERR_STREAM_VERSION_LATER") + "\r\nstreamVersion=5 currentPos=4 streamLen=10");
    // A refused object version gives the bare message, without the line of details that a refused
    // format adds.
    ReadStream later(header(28, 4));
    EXPECT_EQ(appErrorOf([&] { later.stream.currentVersion(); }).message,
              englishText("ERR_STREAM_VERSION_LATER"));

    // Three of four header bytes: the shortage is reported as 114 before any version is judged.
    ReadStream shortStream(std::string("\x00\x1B\x00", 3));
    EXPECT_EQ(appErrorOf([&] { shortStream.stream.currentVersion(); }).code, 114);
}

TEST(DataStreamTest, RawBlocksAndDirection)
{
    ReadStream in(header(27, 4) + std::string("\x00\x00\x00\x05"
                                              "abc",
                                              7));
    DataBuffer target;
    target.appendBytes("old", 3);
    // The block announces five bytes and has three.
    const AppError fault = appErrorOf([&] { in.stream.readData(target); });
    EXPECT_EQ(fault.code, 114);
    EXPECT_EQ(fault.message, "Load buffer fault");
    // The old contents are gone and the partial block is not kept, so after a failure the caller
    // finds an empty buffer.
    EXPECT_EQ(target.length(), 0);

    // Writing after a raw block was read.
    ReadStream block(header(27, 4) + std::string("\x00\x00\x00\x01"
                                                 "a",
                                                 5));
    block.stream.readData(target);
    // Nothing is wrong with the value; the stream is refused because it was already used for
    // reading.
    const AppError writeAfter = appErrorOf([&] { block.stream.writeInt8(1); });
    EXPECT_EQ(writeAfter.code, 105);
    EXPECT_EQ(writeAfter.message, "DataStream wrongDirectionW");

    // Reading a raw block after a write.
    DataStream out(27, false);
    out.writeInt32(0);
    const AppError readAfter = appErrorOf([&] { out.readData(target); });
    EXPECT_EQ(readAfter.code, 105);
    EXPECT_EQ(readAfter.message, "DataStream wrongDirectionR");
}

// The values and their order are repeated in readSample. The number comes first, so it can be read
// even when later fields follow the rules of another format.
void writeSample(DataStream& out)
{
    out.writeInt32(42);
    out.writeString(tagged(u"Gr\u00FC\u00DFe", 65001));
    out.writeProtectedString(tagged(u"secret", 0));
    out.writeDouble(3.25);
}

void readSample(DataStream& in)
{
    std::int32_t number = 0;
    UString text;
    UString secret;
    double value = 0;
    in.readInt32(&number);
    in.readString(&text);
    in.readProtectedString(&secret);
    in.readDouble(&value);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text.text(), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(secret.text(), u"secret");
    EXPECT_EQ(value, 3.25);
}

TEST(DataStreamTest, EncipheredFileKeepsItsHeaderPlainAndOpenSSLReadsTheBody)
{
    // Without the tool the test fails and is not skipped.
    ASSERT_TRUE(test::toolAvailable("openssl"));
    test::TempFolder folder;
    const std::string path = folder.file("settings.dat");
    DataStream out(27, true);
    writeSample(out);
    ASSERT_TRUE(out.saveToFile(UString(path.c_str())));

    const std::string file = test::readWholeFile(path);
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(hexOf(file.substr(0, 4)), "001B0004");
    // The cipher works on blocks of 16 bytes with padding, so the part after the plain header is a
    // whole number of blocks.
    EXPECT_EQ((file.size() - 4) % 16, 0u);

    // The pass phrase is the MD5 text of the key text; the key is the MD5 of the pass phrase.
    const UString keyText = DataStream::keyText();
    EXPECT_EQ(keyText.length(), 30);
    EXPECT_NE(keyText.text()[0], u'#');
    UString passPhrase;
    MD5HexOfUString(passPhrase, keyText);
    UString key;
    MD5HexOfUString(key, passPhrase);
    const std::string command = "openssl enc -d -aes-128-cbc -K " + std::string(key.toMultiByte(0)) +
                                " -iv 00000000000000000000000000000000";
    // The deciphered body equals the whole buffer, which starts with the header as well. The
    // header is thus stored twice, once plain in front and once inside the body. It also shows
    // that saving leaves the stream's own buffer plain.
    EXPECT_EQ(test::runTool(command, file.substr(4)), bytesOf(out.buffer()));

    DataStream in(27, true);
    ASSERT_TRUE(in.loadFromFile(UString(path.c_str())));
    readSample(in);

    // Another key text cannot read it.
    setBuiltinSecret(BuiltinSecret::StreamKeyText, UString("#abcdefghijklmnopqrstuvwxyz0123456"));
    DataStream other(27, true);
    try {
        static_cast<void>(other.loadFromFile(UString(path.c_str())));
        // This kind of failure lets the test go on, so the reset below is still reached.
        ADD_FAILURE() << "read under another key";
    } catch (const CException& e) {
        // A wrong key is reported by an exception, whereas a missing file only makes loadFromFile
        // return false.
        EXPECT_EQ(e.code, EBADMSG);
    }
    resetBuiltinSecrets();
    // Confirms that the replaced secret does not leak into later tests.
    EXPECT_EQ(DataStream::keyText().text(), keyText.text());
}

TEST(DataStreamTest, EncipheredStreamsReadOldPlainFilesAndRefuseShortOnes)
{
    test::TempFolder folder;
    DataStream plain(27, false);
    writeSample(plain);
    std::string bytes = bytesOf(plain.buffer());
    // Changes the low byte of the format from 4 to 2. An enciphering stream then takes the file as
    // plain bytes, judging by the header alone.
    bytes[3] = 2; // a format-2 file, from before encipherment
    test::writeWholeFile(folder.file("old.dat"), bytes);
    DataStream in(27, true);
    ASSERT_TRUE(in.loadFromFile(UString((folder.file("old.dat")).c_str())));
    EXPECT_EQ(in.formatVersion(), 2);
    // Only the first number is read: the protected text in these bytes was written in the form of
    // format 4, which does not match the changed header.
    std::int32_t number = 0;
    in.readInt32(&number);
    EXPECT_EQ(number, 42);

    test::writeWholeFile(folder.file("short.dat"), std::string("\x00\x1B", 2));
    DataStream shortOne(27, true);
    // Two bytes are too few for a header. The file exists, so this is an error and not a plain
    // false.
    EXPECT_EQ(appErrorOf([&] {
                  static_cast<void>(shortOne.loadFromFile(UString((folder.file("short.dat")).c_str())));
              }).code,
              114);
    DataStream missing(27, true);
    EXPECT_FALSE(missing.loadFromFile(UString((folder.file("missing.dat")).c_str())));

    // A stream with nothing written is saved with its header.
    DataStream empty(27, true);
    ASSERT_TRUE(empty.saveToFile(UString((folder.file("empty.dat")).c_str())));
    DataStream emptyIn(27, true);
    ASSERT_TRUE(emptyIn.loadFromFile(UString((folder.file("empty.dat")).c_str())));
    EXPECT_EQ(emptyIn.currentVersion(), 27);
    // The four bytes are the header, which saving has to supply because no write had put it into
    // the buffer.
    EXPECT_EQ(emptyIn.buffer().length(), 4);

    // A loaded stream saved again unread keeps its bytes; a buffer without a whole header is refused.
    DataStream resave(27, true);
    ASSERT_TRUE(resave.loadFromFile(UString((folder.file("empty.dat")).c_str())));
    ASSERT_TRUE(resave.saveToFile(UString((folder.file("again.dat")).c_str())));
    // The files can be compared byte by byte because the same contents under the same key are
    // enciphered to the same bytes.
    EXPECT_EQ(test::readWholeFile(folder.file("again.dat")), test::readWholeFile(folder.file("empty.dat")));
    DataStream partial(27, true);
    partial.buffer().appendBytes("ab", 2);
    // Refused by the return value, without an exception, unlike the loading of a file that is too
    // short.
    EXPECT_FALSE(partial.saveToFile(UString((folder.file("partial.dat")).c_str())));
}

} // namespace
} // namespace pelrano
