// The frame reader: frames in any split, several frames in one chunk, every refusal answered
// with an empty buffer, and the hostile corpus.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/text/code_page.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_keys.h"

// The heap's bytes in use as the sanitizers count them, else as the C library does.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace pelrano::testing {
namespace {

std::int64_t heapBytesInUse()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr)
        return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    return static_cast<std::int64_t>(mallinfo2().uordblks);
}

class EnvelopeManagerTest : public ::testing::Test {
protected:
    void TearDown() override { encryptionAvailable = 1; }

    std::string inviteFrame(const std::string& iid, const std::string& body, bool compress, bool encipher)
    {
        PeerFlags writer;
        writer.peerAcceptsCompressed = compress;
        InviteTestEnvelope invite;
        invite.iid = UString(iid.c_str());
        DataBuffer bytes;
        bytes.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        invite.setBodyData(bytes);
        return writeFrame(invite, compress, encipher, writer, temp.opener());
    }

    // Hands the manager `bytes` in one call, then calls again while frames wait: the answers of
    // each call.
    static std::vector<std::size_t> answersPerCall(EnvelopeManager& manager, const std::string& bytes)
    {
        bool finished = false;
        std::vector<std::size_t> perCall;
        perCall.push_back(
            manager.receiveData(bytes.data(), static_cast<std::int64_t>(bytes.size()), finished).size());
        while (manager.framesWaiting())
            perCall.push_back(manager.receiveData(nullptr, 0, finished).size());
        return perCall;
    }

    static std::string bodyOf(std::size_t n)
    {
        std::string body;
        for (std::size_t i = 0; i < n; ++i)
            body += static_cast<char>((i * 7 + i / 13) & 0xFF);
        return body;
    }

    TestTempFiles temp;
    EnvelopeFactory factory = testFactory();
};

TEST_F(EnvelopeManagerTest, FramesParseTheSameInAnySplit)
{
    struct Variant {
        const char* what;
        bool compress;
        bool encipher;
        char mark;
    };
    const Variant variants[] = {
        {"plain", false, false, '<'},
        {"enciphered", false, true, 'x'},
        {"compressed", true, false, 'z'},
        {"enciphered and compressed", true, true, 'x'},
    };
    for (const Variant& v : variants) {
        const std::string body = bodyOf(3000);
        const std::string frame = inviteFrame("A1", body, v.compress, v.encipher);
        ASSERT_EQ(frame[8], v.mark) << v.what;
        if (v.compress && v.encipher) {
            ASSERT_EQ(frame[9], 'z');
        }
        for (int split = 0; split < 5; ++split) {
            SCOPED_TRACE(std::string(v.what) + " split " + std::to_string(split));
            RecordingManager manager(factory, temp.opener());
            if (split == 0)
                manager.feed(frame, {frame.size()});
            else if (split == 1)
                manager.feed(frame, {1});
            else
                manager.feedRandomly(frame, static_cast<std::uint32_t>(split));
            ASSERT_EQ(manager.received.size(), 1u);
            EXPECT_EQ(manager.received[0].errorCode, 0);
            EXPECT_EQ(manager.received[0].type, "iai");
            EXPECT_EQ(manager.received[0].version, 2);
            EXPECT_EQ(manager.received[0].body, body);
            EXPECT_EQ(manager.bufferedBytes(), 0);
        }
    }
}

// Compressed frames are compressed in memory below 1 MiB of XML part and body and through a
// temporary gzip file above; the reader gets the same envelope from both.
TEST_F(EnvelopeManagerTest, CompressedFramesOnBothSidesOfTheMemoryBound)
{
    for (const std::size_t size :
         {std::size_t{10}, std::size_t{(1 << 20) - 200}, std::size_t{(1 << 20) + 5000}}) {
        SCOPED_TRACE(size);
        const std::string body = bodyOf(size);
        const std::string frame = inviteFrame("A1", body, true, true);
        ASSERT_EQ(frame.substr(8, 4), std::string("xz\x1F\x8B"));
        EXPECT_EQ(temp.fileCount(), 0u);
        RecordingManager manager(factory, temp.opener());
        manager.feedRandomly(frame, 7);
        ASSERT_EQ(manager.received.size(), 1u);
        EXPECT_EQ(manager.received[0].errorCode, 0);
        EXPECT_EQ(manager.received[0].body, body);
    }
}

TEST_F(EnvelopeManagerTest, BodiesLargerThanTheMemoryCacheGoThroughTheFile)
{
    const std::string body = bodyOf(2 * 1000 * 1000 + 17);
    const std::string frame = inviteFrame("big", body, false, false);
    RecordingManager manager(factory, temp.opener());
    manager.feedRandomly(frame, 7);
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].body, body);
}

TEST_F(EnvelopeManagerTest, LargeCompressedBodiesInflateThroughAFile)
{
    std::string body;
    for (int i = 0; i < 150000; ++i)
        body += "line " + std::to_string(i % 977) + "\n";
    ASSERT_GT(body.size(), 1000000u);
    const std::string frame = inviteFrame("big", body, true, true);
    ASSERT_LT(frame.size(), body.size() / 4);
    RecordingManager manager(factory, temp.opener());
    manager.keepBodies = true;
    manager.feedRandomly(frame, 3);
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].body, body);
    // The inflated body stays in a file of its own, not in memory, which a handler can take
    // over by rename.
    ASSERT_EQ(manager.keptBodies[0]->partCount(), 1);
    auto* file = dynamic_cast<DataFileSource*>(&manager.keptBodies[0]->getPart(0));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isAtFileStart());
}

// A compressed frame is inflated a share per call, so that a large one never holds the thread
// that serves the other conversations: the owner is asked back (framesWaiting) until it is
// answered, and the frame behind it waits its turn.
TEST_F(EnvelopeManagerTest, ACompressedFrameIsInflatedOverSeveralCalls)
{
    const std::string body(std::size_t{6} << 20, 'j');
    const std::string frames =
        inviteFrame("big", body, true, false) + inviteFrame("next", "after", false, false);
    ASSERT_LT(frames.size(), body.size() / 100);
    RecordingManager manager(factory, temp.opener());
    const std::vector<std::size_t> perCall = answersPerCall(manager, frames);
    EXPECT_GE(perCall.size(), static_cast<std::size_t>(body.size() / EnvelopeManager::kInflatedBytesPerPass));
    ASSERT_EQ(manager.received.size(), 2u);
    EXPECT_EQ(manager.received[0].body, body);
    EXPECT_EQ(manager.received[1].body, "after");
    EXPECT_EQ(manager.bufferedBytes(), 0);
}

TEST_F(EnvelopeManagerTest, BytesAfterAFrameStayForTheNextOne)
{
    const std::string first = inviteFrame("A1", "one", false, false);
    const std::string second = inviteFrame("A2", "second body", true, true);
    const std::string third = inviteFrame("A3", "", false, true);
    RecordingManager manager(factory, temp.opener());
    bool finished = false;
    // The first frame and half of the second in one chunk.
    const std::string chunk = first + second.substr(0, second.size() / 2);
    auto answers = manager.receiveData(chunk.data(), static_cast<std::int64_t>(chunk.size()), finished);
    EXPECT_EQ(answers.size(), 1u);
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].body, "one");
    EXPECT_EQ(manager.bufferedBytes(), static_cast<std::int64_t>(second.size() / 2));
    // The rest of the second and all of the third in one chunk: both answered, in order.
    const std::string rest = second.substr(second.size() / 2) + third;
    answers = manager.receiveData(rest.data(), static_cast<std::int64_t>(rest.size()), finished);
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_EQ(manager.received.size(), 3u);
    EXPECT_EQ(manager.received[1].body, "second body");
    EXPECT_EQ(manager.received[2].body, "");
    EXPECT_EQ(manager.bufferedBytes(), 0);
}

TEST_F(EnvelopeManagerTest, KeptBodiesOutliveTheNextFrames)
{
    {
        RecordingManager manager(factory, temp.opener());
        manager.keepBodies = true;
        manager.feed(inviteFrame("A1", "kept body one", false, false) +
                         inviteFrame("A2", "kept body two", false, false),
                     {5});
        // A frame too big for the memory cache, with the next frame right behind it.
        manager.feed(inviteFrame("A3", bodyOf(700000), false, false) +
                         inviteFrame("A4", "after big", false, false) +
                         inviteFrame("A5", bodyOf(600000), false, false),
                     {65536});
        ASSERT_EQ(manager.keptBodies.size(), 5u);
        EXPECT_EQ(bytesOf(*manager.keptBodies[3]), "after big");
        EXPECT_EQ(bytesOf(*manager.keptBodies[4]), bodyOf(600000));
        EXPECT_EQ(bytesOf(*manager.keptBodies[0]), "kept body one");
        EXPECT_EQ(bytesOf(*manager.keptBodies[1]), "kept body two");
        EXPECT_EQ(bytesOf(*manager.keptBodies[2]), bodyOf(700000));
    }
    // Every temporary file went with its last user.
    EXPECT_EQ(temp.fileCount(), 0u);
}

// A handler that keeps the first body as a file of its own through saveBodyToFile, noting the
// inode the body's file had before.
class BodySavingManager : public RecordingManager {
public:
    using RecordingManager::RecordingManager;
    std::string target;
    bool saved = false;
    ino_t bodyInode = 0;

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override
    {
        if (!received.empty())
            return RecordingManager::processEnvelope(envelope);
        if (DataFileSource* file = envelope.getBodyData().getFileSource()) {
            UString path;
            struct stat info {};
            if (::stat(file->getPath(path).toMultiByte(kCodePageUTF8), &info) == 0)
                bodyInode = info.st_ino;
        }
        saved = envelope.saveBodyToFile(UString(target.c_str()));
        return RecordingManager::processEnvelope(envelope);
    }
};

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A large body arriving in pieces, or inflated from a compressed frame, goes to a file of its
// own, which the handler gets by rename; every other body, and a target that is taken, is
// copied. Nothing is left in the temporary
// folder either way, and a frame right behind the body is read as usual.
TEST_F(EnvelopeManagerTest, LargeBodiesArrivingInPiecesAreHandedOverByRename)
{
    struct Row {
        const char* what;
        std::size_t bodySize;
        bool compress;
        bool encipher;
        std::size_t chunk; // 0: random pieces
        bool targetTaken;
        bool renamed;
    };
    const Row rows[] = {
        {"64 KiB pieces", 900000, false, false, 65536, false, true},
        {"random pieces", 700000, false, false, 0, false, true},
        {"enciphered XML part", 700000, false, true, 4096, false, true},
        {"the whole frame in one piece", 700000, false, false, 2000000, false, false},
        {"a body below the memory cache", 400000, false, false, 4096, false, false},
        {"compressed", 700000, true, false, 4096, false, true},
        {"target already there", 700000, false, false, 65536, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempFolder out;
        const std::string target = out.file("kept.bin");
        if (row.targetTaken)
            test::writeWholeFile(target, "older content");
        const std::string body = bodyOf(row.bodySize);
        const std::string frames = inviteFrame("A1", body, row.compress, row.encipher) +
                                   inviteFrame("A2", "after the body", false, false);
        {
            BodySavingManager manager(factory, temp.opener());
            manager.target = target;
            if (row.chunk == 0)
                manager.feedRandomly(frames, 11);
            else
                manager.feed(frames, {row.chunk});
            ASSERT_EQ(manager.received.size(), 2u);
            EXPECT_EQ(manager.received[0].errorCode, 0);
            EXPECT_EQ(manager.received[0].body, body);
            EXPECT_EQ(manager.received[1].body, "after the body");
            EXPECT_EQ(manager.bufferedBytes(), 0);
            EXPECT_TRUE(manager.saved);
            EXPECT_EQ(manager.bodyInode == inodeOf(target), row.renamed);
        }
        EXPECT_EQ(test::readWholeFile(target), body);
        EXPECT_EQ(temp.fileCount(), 0u);
    }
}

// A large body goes to its file as it arrives: while the frame is still coming, no more than
// the body file's small write cache of it is held in memory.
TEST_F(EnvelopeManagerTest, ALargeBodyArrivingReachesItsFileAsItComes)
{
    const std::string body = bodyOf(900000);
    const std::string frame = inviteFrame("A1", body, false, false);
    const std::int64_t head = static_cast<std::int64_t>(frame.size() - body.size());
    RecordingManager manager(factory, temp.opener());
    std::size_t fed = 0;
    for (const std::size_t arrived : {300000u, 600000u, 800000u}) {
        SCOPED_TRACE(arrived);
        manager.feed(frame.substr(fed, arrived - fed), {4096});
        fed = arrived;
        const std::int64_t bodyArrived = static_cast<std::int64_t>(arrived) - head;
        EXPECT_GE(temp.fileBytes(), bodyArrived - EnvelopeManager::kDivertedCacheBytes);
        EXPECT_TRUE(manager.received.empty());
    }
    manager.feed(frame.substr(fed), {4096});
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].body, body);
}

// Many frames in one chunk are served a few per call, in order, each cut from the buffer where
// it lies; the bytes of a frame still arriving stay behind them.
TEST_F(EnvelopeManagerTest, PipelinedFramesAreServedAFewPerCall)
{
    const int count = 3 * EnvelopeManager::kFramesPerPass + 2;
    std::string chunk;
    for (int i = 0; i < count; ++i)
        chunk += inviteFrame("A" + std::to_string(i), "body " + std::to_string(i), i % 3 == 1, i % 2 == 1);
    const std::string next = inviteFrame("next", "after", false, false);
    chunk += next.substr(0, 7);
    RecordingManager manager(factory, temp.opener());
    bool finished = false;
    EXPECT_EQ(answersPerCall(manager, chunk), (std::vector<std::size_t>{8, 8, 8, 2}));
    ASSERT_EQ(manager.received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(manager.received[static_cast<std::size_t>(i)].body, "body " + std::to_string(i));
    EXPECT_EQ(manager.bufferedBytes(), 7);
    const std::string rest = next.substr(7);
    EXPECT_EQ(manager.receiveData(rest.data(), static_cast<std::int64_t>(rest.size()), finished).size(), 1u);
    EXPECT_EQ(manager.received.back().body, "after");
    EXPECT_EQ(manager.bufferedBytes(), 0);
}

// The owner's room for answers ends a call once its answers reach it: the frame begun is answered
// whole, and a call answers its first frame however little room is left.
TEST_F(EnvelopeManagerTest, TheAnswerRoomEndsACallOnceItsAnswersReachIt)
{
    const int count = 10;
    std::string chunk;
    for (int i = 0; i < count; ++i)
        chunk += inviteFrame("A" + std::to_string(i), "body " + std::to_string(i), false, false);
    RecordingManager probe(factory, temp.opener());
    bool finished = false;
    const std::string one = inviteFrame("A0", "body 0", false, false);
    const auto answers = probe.receiveData(one.data(), static_cast<std::int64_t>(one.size()), finished);
    ASSERT_EQ(answers.size(), 1u);
    const std::int64_t answer = answers[0]->length();
    struct Case {
        const char* name;
        std::int64_t room;
        std::vector<std::size_t> perCall;
    };
    const Case cases[] = {
        {"no bound", std::numeric_limits<std::int64_t>::max(), {8, 2}},
        {"room for two and a half answers", answer * 5 / 2, {3, 3, 3, 1}},
        {"room for exactly two", answer * 2, {2, 2, 2, 2, 2}},
        {"no room", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingManager manager(factory, temp.opener());
        manager.setAnswerRoom(c.room);
        EXPECT_EQ(answersPerCall(manager, chunk), c.perCall);
        EXPECT_EQ(manager.received.size(), static_cast<std::size_t>(count));
    }
}

// Conversations that each took a large frame, or many small ones pipelined in small reads, keep
// little of the receive buffer's memory once their frames are answered, however large it grew.
TEST_F(EnvelopeManagerTest, AnsweredFramesLeaveLittleMemoryInTheBuffer)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t chunk;
    };
    std::string pipelined;
    for (int i = 0; i < 1000; ++i)
        pipelined += inviteFrame("P" + std::to_string(i), "body " + std::to_string(i), false, false);
    const Case cases[] = {
        {"a frame of 400 kB", inviteFrame("large", bodyOf(400000), false, false), 64 * 1024},
        {"1000 small frames in 16 KiB reads", pipelined, 16 * 1024},
    };
    constexpr int kConversations = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<RecordingManager>> managers;
        const std::int64_t before = heapBytesInUse();
        for (int i = 0; i < kConversations; ++i) {
            managers.push_back(std::make_unique<RecordingManager>(factory, temp.opener()));
            managers.back()->feed(c.bytes, {c.chunk});
            ASSERT_EQ(managers.back()->bufferedBytes(), 0);
            managers.back()->received = {};
        }
        const std::int64_t held = heapBytesInUse() - before;
        // Besides the managers, the freed blocks kept for reuse (one of each size here).
        EXPECT_LT(held, kConversations * 4 * EnvelopeManager::kKeptBufferBytes + (std::int64_t{2} << 20))
            << held / kConversations << " bytes a conversation";
    }
}

TEST_F(EnvelopeManagerTest, AFrameWithoutAnswerSetsTheFinishedFlag)
{
    const std::string frame = inviteFrame("A1", "", false, false);
    RecordingManager manager(factory, temp.opener());
    manager.answerNothing = true;
    bool finished = false;
    auto answers = manager.receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(finished);
    manager.answerNothing = false;
    answers = manager.receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(finished);
}

TEST_F(EnvelopeManagerTest, LogsEachFramesStartOnceAndReportsProgressPerChunk)
{
    const std::string frame = inviteFrame("A1", "body", false, false);
    LogCapture log;
    RecordingManager manager(factory, temp.opener());
    bool finished = false;
    manager.receiveData(frame.data(), 3, finished);
    EXPECT_EQ(log.count("Received first data 3"), 1u);
    EXPECT_EQ(log.count("totalLength="), 0u);
    EXPECT_EQ(manager.progressCalls, 0);
    manager.feed(frame.substr(3), {1});
    EXPECT_EQ(log.count("Received first data "), 1u);
    EXPECT_EQ(log.count("totalLength=" + std::to_string(frame.size()) + " buffer=4"), 1u);
    EXPECT_EQ(manager.progressCalls, static_cast<std::int32_t>(frame.size() - 3));
    EXPECT_EQ(manager.received.size(), 1u);
}

// A long-form header arriving a byte at a time: the total is unknown (buffered + 1) until the
// end word is there, and then counts the marker's 2^31 - 1 bytes and every part.
TEST_F(EnvelopeManagerTest, LongFormHeaderSplitAnywhere)
{
    class TotalRecorder : public RecordingManager {
    public:
        using RecordingManager::RecordingManager;
        std::vector<std::int64_t> totals;

    protected:
        void receiveProgress(std::int64_t, std::int64_t total) override { totals.push_back(total); }
    };
    const std::string header = bigEndian(0x80000001u) + bigEndian(852516469u) + bigEndian(0) + bigEndian(100);
    TotalRecorder manager(factory, temp.opener());
    manager.feed(header, {1});
    ASSERT_EQ(manager.totals.size(), header.size() - 3);
    for (std::size_t i = 0; i + 1 < manager.totals.size(); ++i) {
        const std::int64_t buffered = static_cast<std::int64_t>(i + 4);
        EXPECT_EQ(manager.totals[i], buffered < 12 ? buffered + 1 : 3000000116LL) << i;
    }
    EXPECT_EQ(manager.totals.back(), 3000000116LL);
    EXPECT_TRUE(manager.received.empty());
    EXPECT_EQ(manager.bufferedBytes(), 16);
}

// An enciphered XML part whose cipher text begins with 'z' is not taken for compression: only a
// 'z' before the gzip magic is the mark.
TEST_F(EnvelopeManagerTest, CipherTextStartingWithZIsNoCompressionMark)
{
    // The cipher's first block holds the start of the type text: try types until one gives it.
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string frame;
    std::string type;
    for (std::size_t i = 0; i < letters.size() * letters.size() && frame.empty(); ++i) {
        type = {letters[i / letters.size()], letters[i % letters.size()]};
        InviteTestEnvelope envelope;
        envelope.setType(type.c_str());
        DataBuffer body;
        body.appendCString("body");
        envelope.setBodyData(body);
        const std::string candidate = writeFrame(envelope, false, true, PeerFlags(), temp.opener());
        if (candidate[9] == 'z')
            frame = candidate;
    }
    ASSERT_FALSE(frame.empty());
    factory.registerType(type.c_str(), [] { return std::make_unique<InviteTestEnvelope>(); });
    RecordingManager manager(factory, temp.opener());
    manager.feed(frame, {frame.size()});
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].errorCode, 0);
    EXPECT_EQ(manager.received[0].body, "body");
}

// Each read goes to one receiveData call, as a connection delivers it, so that reads arrive while
// a compressed frame is still being inflated; after the last one the frames still waiting are
// served.
void feedReads(RecordingManager& manager, const std::string& bytes, const std::vector<std::size_t>& reads)
{
    std::size_t position = 0;
    bool finished = false;
    for (const std::size_t n : reads) {
        ASSERT_LE(position + n, bytes.size());
        manager.receiveData(bytes.data() + position, static_cast<std::int64_t>(n), finished);
        position += n;
    }
    while (manager.framesWaiting())
        manager.receiveData(nullptr, 0, finished);
}

// A frame ending exactly at a read's end, one byte before or after it, with the next frame's
// head split across reads or whole in the same read: every frame is answered once, in order,
// whatever state the first one was in (in memory, inflated over several calls, or its body
// going to a file of its own).
TEST_F(EnvelopeManagerTest, FramesMeetingAtAnyReadBoundaryAreAnsweredInOrder)
{
    struct Kind {
        const char* what;
        std::size_t bodySize;
        bool compress;
        bool encipher;
    };
    const Kind kinds[] = {
        {"small", 3000, false, false},
        {"compressed, inflated over several calls", 300000, true, false},
        {"compressed and enciphered", 3000, true, true},
        {"a body going to its own file", 700000, false, false},
    };
    for (const Kind& kind : kinds) {
        const std::string body = bodyOf(kind.bodySize);
        const std::string first = inviteFrame("A1", body, kind.compress, kind.encipher);
        const std::string second = inviteFrame("A2", "second", false, false);
        const std::string third = inviteFrame("A3", "third", true, false);
        const std::string frames = first + second + third;
        const std::size_t a = first.size();
        const std::size_t b = second.size();
        const std::size_t c = third.size();
        struct Split {
            const char* what;
            std::vector<std::size_t> reads;
        };
        const Split splits[] = {
            {"each frame a read of its own", {a, b, c}},
            {"all in one read", {a + b + c}},
            {"the next head split across reads", {a + 3, 2, b - 5 + c}},
            {"the last byte with the next frames", {a - 1, 1 + b + c}},
            {"the first byte of the next frame with this one", {a + 1, b - 1, c}},
            {"the end, the next frame and a head's start", {a / 2, a - a / 2 + b + 6, c - 6}},
        };
        for (const Split& split : splits) {
            SCOPED_TRACE(std::string(kind.what) + ", " + split.what);
            RecordingManager manager(factory, temp.opener());
            feedReads(manager, frames, split.reads);
            ASSERT_EQ(manager.received.size(), 3u);
            EXPECT_EQ(manager.received[0].errorCode, 0);
            EXPECT_EQ(manager.received[0].body, body);
            EXPECT_EQ(manager.received[1].body, "second");
            EXPECT_EQ(manager.received[2].body, "third");
            EXPECT_EQ(manager.bufferedBytes(), 0);
            EXPECT_FALSE(manager.framesWaiting());
        }
    }
}

// The process may write no file past `bytes` while it lives (a write beyond fails with EFBIG,
// as one on a full disk fails with ENOSPC).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        const rlimit small{bytes, m_saved.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int);
};

// A body going to its own file that reaches the process's file size limit is refused at the read
// whose bytes go past it; the rest of that body is dropped as it comes, and the frame after it is
// answered, in the same read or a later one.
TEST_F(EnvelopeManagerTest, ABodyReachingItsFileLimitMidReadIsRefusedAndTheNextFrameAnswered)
{
    const std::string body = bodyOf(700000);
    const std::string first = inviteFrame("A1", body, false, false);
    const std::string next = inviteFrame("A2", "after", false, false);
    const std::size_t head = first.size() - body.size() + 10;
    const std::size_t rest = first.size() - head;
    struct Row {
        const char* what;
        std::vector<std::size_t> reads;
    };
    const Row rows[] = {
        {"the failing read ends the body and holds the next frame", {head, rest + next.size()}},
        {"the failing read ends with the body", {head, rest, next.size()}},
        {"the failing read stops inside the body", {head, 200000, rest - 200000 + next.size()}},
        {"the failing read stops inside the body, the rest trickles",
         {head, 200000, rest - 200003, 1, 2, next.size()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingManager manager(factory, temp.opener());
        {
            const FileSizeLimit limit(100000);
            feedReads(manager, first + next, row.reads);
        }
        ASSERT_EQ(manager.received.size(), 2u);
        EXPECT_EQ(manager.received[0].errorCode, EFBIG);
        EXPECT_EQ(manager.received[1].errorCode, 0);
        EXPECT_EQ(manager.received[1].body, "after");
        EXPECT_EQ(manager.bufferedBytes(), 0);
        EXPECT_EQ(manager.droppingBytes(), 0);
        EXPECT_EQ(manager.announcedFrameBytes(), 0);
    }
}

// A frame refused as its length words come is dropped as its bytes arrive; once they are all
// gone, no frame is announced until the next one's length words are there.
TEST_F(EnvelopeManagerTest, ARefusedFramesBytesAreDroppedAndItsSizeForgotten)
{
    class RefusingManager : public RecordingManager {
    public:
        using RecordingManager::RecordingManager;
        bool refuse = true;

    protected:
        std::unique_ptr<DataSource> admitFrame(std::int64_t) override
        {
            if (!refuse)
                return nullptr;
            refuse = false;
            return std::make_unique<DataBuffer>();
        }
    };
    const std::string refused = inviteFrame("A1", bodyOf(3000), false, false);
    const std::string next = inviteFrame("A2", "after", false, false);
    RefusingManager manager(factory, temp.opener());
    feedReads(manager, refused, {20});
    EXPECT_TRUE(manager.received.empty());
    EXPECT_EQ(manager.droppingBytes(), static_cast<std::int64_t>(refused.size() - 20));
    EXPECT_EQ(manager.announcedFrameBytes(), manager.droppingBytes());
    // The refused frame's last bytes and the start of the next one's length word.
    const std::string rest = refused.substr(20) + next.substr(0, 2);
    feedReads(manager, rest, {rest.size()});
    EXPECT_EQ(manager.droppingBytes(), 0);
    EXPECT_EQ(manager.announcedFrameBytes(), 0);
    EXPECT_EQ(manager.bufferedBytes(), 2);
    const std::string tail = next.substr(2);
    feedReads(manager, tail, {tail.size()});
    ASSERT_EQ(manager.received.size(), 1u);
    EXPECT_EQ(manager.received[0].body, "after");
    EXPECT_EQ(manager.bufferedBytes(), 0);
}

struct CorpusRow {
    std::string file;
    std::int32_t code;
};

std::vector<CorpusRow> corpus()
{
    std::ifstream list(std::string(PELRANO_TEST_DATA_DIR) + "/corpus.txt");
    std::vector<CorpusRow> rows;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        rows.push_back({line.substr(0, tab), std::stoi(line.substr(tab + 1))});
    }
    return rows;
}

EnvelopeLimits corpusLimits()
{
    EnvelopeLimits limits;
    limits.maxXmlBytes = 64 * 1024;
    limits.maxInflatedBytes = 256 * 1024;
    limits.maxBodyBytes = 1024 * 1024;
    return limits;
}

// Each hostile frame, whole and a byte at a time: one error answer with its code and an empty
// buffer (or, for a frame cut short, nothing yet); then a sound frame is served as usual.
TEST_F(EnvelopeManagerTest, HostileCorpusIsRefusedCleanly)
{
    const std::vector<CorpusRow> rows = corpus();
    ASSERT_GE(rows.size(), 20u);
    const std::string good = inviteFrame("A1", "after", false, false);
    for (const CorpusRow& row : rows) {
        const std::string bytes = test::readWholeFile(std::string(PELRANO_TEST_DATA_DIR) + "/" + row.file);
        ASSERT_FALSE(bytes.empty()) << row.file;
        for (bool trickle : {false, true}) {
            SCOPED_TRACE(row.file + (trickle ? " trickled" : " whole"));
            RecordingManager manager(factory, temp.opener(), corpusLimits());
            manager.feed(bytes, {trickle ? 1 : bytes.size()});
            if (row.code == 0) {
                EXPECT_TRUE(manager.received.empty());
                EXPECT_EQ(manager.bufferedBytes(), static_cast<std::int64_t>(bytes.size()));
                manager.reset();
            } else {
                ASSERT_FALSE(manager.received.empty());
                EXPECT_EQ(manager.received[0].errorCode, row.code);
                if (!trickle) {
                    EXPECT_EQ(manager.received.size(), 1u);
                    EXPECT_EQ(manager.bufferedBytes(), 0);
                }
            }
            EXPECT_EQ(manager.bufferedBytes() == 0 || trickle, true);
            manager.reset();
            const std::size_t before = manager.received.size();
            manager.feed(good, {good.size()});
            ASSERT_EQ(manager.received.size(), before + 1);
            EXPECT_EQ(manager.received.back().body, "after");
        }
    }
}

TEST_F(EnvelopeManagerTest, ErrorAnswersAreErrorFrames)
{
    RecordingManager manager(factory, temp.opener());
    bool finished = true;
    const std::string bad = bigEndian(0) + "junk";
    auto answers = manager.receiveData(bad.data(), static_cast<std::int64_t>(bad.size()), finished);
    EXPECT_FALSE(finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(manager.bufferedBytes(), 0);
    // The answer is itself a frame that a client reads as an "error" envelope.
    RecordingManager client(factory, temp.opener());
    client.feed(bytesOf(*answers[0]), {1});
    ASSERT_EQ(client.received.size(), 1u);
    EXPECT_EQ(client.received[0].type, "error");
}

// Long-form length words that break the form are refused at once with the length error, under
// the default limits (where a total of 2^31 - 1 bytes is allowed): the buffer is emptied and
// nothing of the frame is dropped later, so the next frame the app sends is answered. A
// marker followed by the end word names no part: such a frame would take the short form.
TEST_F(EnvelopeManagerTest, LongFormWordsBreakingTheFormAreRefusedAtOnce)
{
    std::string tooManyParts = bigEndian(0x80000001u);
    for (int i = 0; i < EnvelopeManager::kMaxLengthParts + 1; ++i)
        tooManyParts += bigEndian(1);
    tooManyParts += bigEndian(0);
    const std::string noPart = bigEndian(0x80000001u) + bigEndian(0);
    // The same, followed by what looks like the rest of a frame: an XML length word and a part.
    const std::string noPartThenXml = noPart + bigEndian(100) + std::string(200, 'a');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"too many parts", tooManyParts},
        {"marker then the end word", noPart},
        {"marker, end word and an XML part", noPartThenXml},
    };
    const std::string good = inviteFrame("A1", "after", false, false);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingManager manager(factory, temp.opener());
        manager.feed(row.bytes, {row.bytes.size()});
        ASSERT_EQ(manager.received.size(), 1u);
        EXPECT_EQ(manager.received[0].errorCode, 114);
        EXPECT_EQ(manager.bufferedBytes(), 0);
        EXPECT_EQ(manager.announcedFrameBytes(), 0);
        manager.feed(good, {good.size()});
        ASSERT_EQ(manager.received.size(), 2u);
        EXPECT_EQ(manager.received[1].body, "after");
    }
}

} // namespace
} // namespace pelrano::testing
