// The frame writer: layout, length words of long frames, cipher and compression marks.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_source_dummy.h"
#include "core/crypto/aes_cipher.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/frame_format.h"

namespace pelrano::testing {
namespace {

// These are 92 characters, a number the tests below use as a literal. A change to the element
// order or the written versions changes every expected frame here.
const std::string kInviteXml =
    "<header><type>iai</type><version>1</version><envVersion>2</envVersion><iid>A1</iid></header>";

class EnvelopeCoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a flag set on peer in one test does not
    // reach the next. By default the peer takes no compressed frames.
    TestTempFiles temp;
    PeerFlags peer;
};

TEST_F(EnvelopeCoreTest, InviteFrameIsTheHundredBytesOfTheProtocol)
{
    InviteTestEnvelope invite;
    invite.iid = "A1";
    // Compression is asked for, yet the frame must come out plain because the peer has not
    // accepted it.
    const std::string frame = writeFrame(invite, true, false, peer, temp.opener());
    ASSERT_EQ(kInviteXml.size(), 92u);
    // The first word counts the whole frame, itself included: 4 + 4 + 92 = 100. The second counts
    // the XML part alone.
    EXPECT_EQ(frame, bigEndian(100) + bigEndian(92) + kInviteXml);
}

TEST_F(EnvelopeCoreTest, OutputHoldsOnlyTheNewFrame)
{
    InviteTestEnvelope invite;
    invite.iid = "A1";
    DataBuffer out;
    // Earlier content makes the difference between replacing and appending visible: write must
    // clear the output first.
    out.appendCString("left over from before");
    invite.write(out, false, false, {peer, temp.opener()});
    EXPECT_EQ(bytesOf(out), bigEndian(100) + bigEndian(92) + kInviteXml);
}

// The words after the first one for a 92-byte XML part and a body of the given size; the
// body is a sparse stand-in, so nothing of that size is ever in memory.
struct LongFormCase {
    std::int64_t bodyLength;
    std::vector<std::uint32_t> words; // from the first word to the XML length
    std::int64_t frameLength;
};

TEST_F(EnvelopeCoreTest, LongFramesCarryTheirPartLengths)
{
    // The short form adds 8 bytes of words to the 92 of XML, hence the 100 in the first row. The
    // long form counts its own extra words as well: for 3000000000 it has four words, so 16 + 92 +
    // 3000000000 = 3000000108, and taking off the marker's 2147483647 leaves 852516461. The last
    // row needs a fifth word, because the remainder after the marker is itself above 2147483647.
    const std::vector<LongFormCase> cases = {
        // Exactly 2^31 - 1 bytes: the short form.
        {2147483647 - 100, {2147483647u, 92}, 2147483647},
        // One byte more: the marker, one part of 9 and the end word.
        {2147483647 - 99, {0x80000001u, 9, 0, 92}, 2147483656},
        {2147483648, {0x80000001u, 109, 0, 92}, 2147483756},
        {3000000000, {0x80000001u, 852516461u, 0, 92}, 3000000108},
        {6000000000, {0x80000001u, 2147483647u, 1705032818u, 0, 92}, 6000000112},
    };
    for (const LongFormCase& c : cases) {
        SCOPED_TRACE(c.bodyLength);
        InviteTestEnvelope invite;
        invite.iid = "A1";
        DataSourceDummy sparse(c.bodyLength);
        invite.setBodyData(sparse);
        DataCollection out;
        invite.write(out, true, false, {peer, temp.opener()});
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            // The reader gives signed words; the cast below brings the marker back to 0x80000001
            // for the comparison.
            std::int32_t word = 0;
            out.readInt32At(word, static_cast<std::int64_t>(4 * i));
            words.push_back(static_cast<std::uint32_t>(word));
        }
        EXPECT_EQ(words, c.words);
        const std::int64_t header = static_cast<std::int64_t>(4 * c.words.size());
        EXPECT_EQ(out.length(), header + 92 + c.bodyLength);
        EXPECT_EQ(out.length(), c.frameLength);
        // Whatever the form, the first word (or the marker's 2^31 - 1 plus the parts) is the
        // frame's length: no byte of the frame is left uncounted.
        std::int64_t counted = 0;
        if (words[0] == 0x80000001u) {
            counted = 2147483647;
            // The end word 0 stops the loop, so no part may be 0. For the last row the sum is
            // 2147483647 + 2147483647 + 1705032818 = 6000000112.
            for (std::size_t i = 1; words[i] != 0; ++i)
                counted += words[i];
        } else {
            counted = words[0];
        }
        EXPECT_EQ(counted, out.length());
        // A long frame never carries the compression mark.
        EXPECT_NE(out.byteAt(header), 'z');
    }
}

TEST_F(EnvelopeCoreTest, ProtocolExampleBodiesOfThreeAndSixBillionBytes)
{
    // The 100-byte XML parts of the protocol's examples: the words the writer must give.
    DataCollection out3;
    // The argument is the length in the short form, with 8 bytes for two words. The result is 8
    // greater, for the added part word and end word, and the part is 3000000116 - 2147483647 =
    // 852516469.
    EXPECT_EQ(appendFrameLengthWords(out3, 8 + 100 + 3000000000LL), 3000000116LL);
    std::int32_t w = 0;
    out3.readInt32At(w, 4);
    EXPECT_EQ(w, 852516469);
    out3.readInt32At(w, 8);
    EXPECT_EQ(w, 0);

    DataCollection out6;
    // Two parts and the end word add 12 bytes. The first part is full, and the second holds
    // 6000000120 - 2 * 2147483647 = 1705032826.
    EXPECT_EQ(appendFrameLengthWords(out6, 8 + 100 + 6000000000LL), 6000000120LL);
    out6.readInt32At(w, 4);
    EXPECT_EQ(w, 2147483647);
    out6.readInt32At(w, 8);
    EXPECT_EQ(w, 1705032826);
    out6.readInt32At(w, 12);
    EXPECT_EQ(w, 0);
}

TEST_F(EnvelopeCoreTest, EncipheredFrameCarriesTheCipherTextAndAPlainBody)
{
    InviteTestEnvelope invite;
    invite.iid = "A1";
    DataBuffer body;
    body.appendCString("plain body");
    invite.setBodyData(body);
    const std::string frame = writeFrame(invite, false, true, peer, temp.opener());

    DataBuffer cipher;
    // The expected cipher text is made directly from the XML with the same key, so the comparison
    // covers the writer's key and input, not only the layout.
    aesEncryptSource(cipher, kInviteXml.data(), static_cast<std::int64_t>(kInviteXml.size()),
                     buildEnvelopeKey(kEnvelopeCipherKey).text8());
    const std::uint32_t cipherLength = static_cast<std::uint32_t>(cipher.length());
    // The mark x is counted in the frame's length but not in the XML length word, which gives the
    // size of the cipher text. The final 10 is the length of the unenciphered body.
    EXPECT_EQ(frame, bigEndian(8 + 1 + cipherLength + 10) + bigEndian(cipherLength) + "x" + bytesOf(cipher) +
                         "plain body");
}

TEST_F(EnvelopeCoreTest, CompressedFrameCountsItselfAndTheXmlBeforeCompression)
{
    peer.peerAcceptsCompressed = true;
    InviteTestEnvelope invite;
    invite.iid = "A1";
    DataBuffer body;
    // One repeated character shrinks far under gzip, which is what makes the bound of 500 bytes
    // below a sure sign that the body was compressed too.
    body.appendCString(std::string(5000, 'q').c_str());
    invite.setBodyData(body);
    const std::string frame = writeFrame(invite, true, false, peer, temp.opener());
    EXPECT_EQ(frame.substr(0, 4), bigEndian(static_cast<std::uint32_t>(frame.size())));
    // Unlike the enciphered frame, whose word counts the cipher text, this one still gives the
    // XML's size before compression.
    EXPECT_EQ(frame.substr(4, 4), bigEndian(92));
    EXPECT_EQ(frame.substr(8, 3), std::string("z\x1F\x8B"));
    EXPECT_LT(frame.size(), 500u);
    // Both temporary files are gone once the frame is out.
    EXPECT_EQ(temp.fileCount(), 0u);
}

TEST_F(EnvelopeCoreTest, CompressionOnlyWhereEverythingAllowsIt)
{
    struct Case {
        const char* what;
        bool compressFlag;
        bool peerAccepts;
        std::int64_t bodyLength;
        bool zipBody;
        bool expectCompressed;
    };
    // Compared with the first row, each refusing row changes one condition only. The two rows
    // around 30000000 fix the bound as exclusive: a body of 29999999 bytes is still compressed.
    const Case cases[] = {
        {"allowed", true, true, 100, false, true},
        {"writer says no", false, true, 100, false, false},
        {"peer takes none", true, false, 100, false, false},
        {"body just below the bound", true, true, 29999999, false, true},
        {"body at the bound", true, true, 30000000, false, false},
        {"zip archive body", true, true, 100, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerFlags flags;
        flags.peerAcceptsCompressed = c.peerAccepts;
        InviteTestEnvelope invite;
        invite.iid = "A1";
        DataCollection body;
        if (c.zipBody)
            body.appendCString("PK\x03\x04");
        // The filler is 4 bytes shorter when the archive signature stands before it, so the body
        // keeps its 100 bytes and only its first bytes can explain the refusal.
        DataSourceDummy zeros(c.bodyLength - (c.zipBody ? 4 : 0));
        body.appendSource(zeros);
        invite.setBodyData(body);
        DataCollection out;
        invite.write(out, c.compressFlag, false, {flags, temp.opener()});
        // All these frames have the short form, so byte 8 is the first one after the two words: z
        // when compressed, else the start of the XML.
        EXPECT_EQ(out.byteAt(8) == 'z', c.expectCompressed);
    }
}

TEST_F(EnvelopeCoreTest, VersionReadsAsTheGreaterOfBothElements)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> elements;
        std::int32_t version;
    };
    // The first two rows swap the order, so neither the last element nor envVersion simply wins.
    // Text that is no number reads as 0, and -3 loses to 1.
    const Case cases[] = {
        {{{"version", "1"}, {"envVersion", "2"}}, 2},
        {{{"envVersion", "2"}, {"version", "1"}}, 2},
        {{{"version", "5"}}, 5},
        {{{"version", "abc"}}, 0},
        {{{"envVersion", "-3"}, {"version", "1"}}, 1},
    };
    for (const Case& c : cases) {
        // The greater version is kept from element to element, so a reused envelope would carry
        // one row's result into the next.
        InviteTestEnvelope envelope;
        for (const auto& [name, text] : c.elements)
            EXPECT_TRUE(envelope.readElement(UString(name), UString(text)));
        EXPECT_EQ(envelope.getVersion(), c.version);
    }
    InviteTestEnvelope envelope;
    // InviteTestEnvelope knows only iid and passes other names to its base, so this false is the
    // base's answer for an element it does not know.
    EXPECT_FALSE(envelope.readElement(UString("lang"), UString("de")));
}

TEST_F(EnvelopeCoreTest, CopyFromTakesVersionAndBodyButNotTheType)
{
    InviteTestEnvelope source;
    source.setVersion(2);
    DataBuffer body;
    body.appendCString("abc");
    source.setBodyData(body);
    InviteTestEnvelope target;
    // Both envelopes start as "iai"; without a different type here, a copied type would go
    // unnoticed.
    target.setType("other");
    target.copyFrom(source);
    EXPECT_EQ(target.getVersion(), 2);
    EXPECT_EQ(bytesOf(target.getBodyData()), "abc");
    EXPECT_EQ(target.getType(), UString("other"));
}

} // namespace
} // namespace pelrano::testing
