// Enciphered XML parts large enough to be read on the workers, beside small enciphered requests
// and prints that the loop answers at once: the workers decipher with the same envelope key with
// which the loop enciphers its answers and the queue's files. Round after round, every answer
// deciphers and is whole, and every acknowledged document's file deciphers whole with the key as
// a restart builds it again. Run under the sanitizers, a read of the key that changes it (or a
// key list built twice at once) is reported where it happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/aes_cipher.h"
#include "platform/support/loop_helpers.h"
#include "server/admission/off_loop_workers.h"
#include "server/support/enciphered_list.h"
#include "server/support/request_manager_fixture.h"
#include "server/wire/envelope_keys.h"

namespace pelrano::testing {
namespace {

std::string encipheredFile(const std::string& plain)
{
    DataBuffer out;
    aesEncryptSource(out, plain.data(), static_cast<std::int64_t>(plain.size()),
                     buildEnvelopeKey(kEnvelopeCipherKey).text8());
    return bytesOf(out);
}

// The plain text of a file enciphered with the envelope key, or "" when it does not decipher.
std::string decipheredFile(const std::string& file)
{
    DataBuffer out;
    try {
        aesDecryptSource(out, file.data(), static_cast<std::int64_t>(file.size()),
                         buildEnvelopeKey(kEnvelopeCipherKey).text8());
    } catch (const CException&) {
        return std::string();
    }
    return bytesOf(out);
}

TEST_F(RequestManagerTest, LargeEncipheredPartsReadOnWorkersBesideEncipheredAnswersStayWhole)
{
    settings.serverLimits.frameMemoryBytes = std::int64_t{64} << 20;
    settings.serverLimits.frameMemoryBytesPerPeer = std::int64_t{16} << 20;
    EventLoop loop;
    OffLoopWorkers workers(loop.poster(), 2);
    services.offLoop = [&workers](OffLoopJob job) { workers.run(std::move(job)); };
    // The queue's files as the loop writes them: an acknowledged document's bytes enciphered
    // with the envelope key, kept beside what the app sent.
    struct QueueFile {
        std::string plain;
        std::string file;
    };
    std::vector<QueueFile> files;

    PeerFlags writer;
    writer.peerAcceptsEnciphered = true;
    // Past the 1 MiB from which a part is read off the loop.
    EncipheredList large((std::size_t{1} << 20) + 4096);
    constexpr int kLarge = 4;
    constexpr int kSmall = 8;
    constexpr int kRounds = 6;
    std::vector<Conversation> bigs;
    std::vector<Conversation> smalls;
    for (int i = 0; i < kLarge; ++i)
        bigs.push_back(open(("10.0.4." + std::to_string(i + 1)).c_str()));
    for (int i = 0; i < kSmall; ++i)
        smalls.push_back(open(("10.0.5." + std::to_string(i + 1)).c_str()));
    // The later answers go to each conversation where it now lies.
    for (Conversation& app : bigs) {
        app.manager->setReplySink([later = &app.later](std::unique_ptr<DataSource> frame) {
            if (frame)
                later->push_back(bytesOf(*frame));
        });
    }

    int acknowledged = 0;
    std::size_t smallAnswers = 0;
    std::vector<std::string> problems;
    // One request of every small app, answered by the loop at once, enciphered.
    auto smallRound = [&](int round) {
        for (std::size_t i = 0; i < smalls.size(); ++i) {
            Conversation& app = smalls[i];
            EncipheredList list;
            RequestClient::sign(list, app.seq);
            auto print = printRequest("Office");
            print->features = "UAC";
            const std::string body = "%PDF-1.4 round " + std::to_string(round) + " app " + std::to_string(i);
            DataBuffer data;
            data.appendCString(body.c_str());
            print->setBodyData(data);
            print->setFilename(("doc-" + std::to_string(round) + "-" + std::to_string(i) + ".pdf").c_str());
            RequestClient::sign(*print, app.seq);
            const std::string bytes = writeFrame(list, false, true, writer, temp.opener()) +
                                      writeFrame(*print, false, true, writer, temp.opener());
            const std::vector<Reply> replies = send(app, bytes);
            smallAnswers += replies.size();
            if (replies.size() != 2 || replies[0].type != "printerList" || replies[0].printers.size() != 2 ||
                replies[1].type != "success") {
                problems.push_back("a small app's answers did not read whole in round " +
                                   std::to_string(round));
                continue;
            }
            ++acknowledged;
            files.push_back({body, encipheredFile(body)});
        }
    };

    for (int round = 0; round < kRounds; ++round) {
        // Written first and sent together, so that both workers read at once.
        std::vector<std::string> largeFrames;
        for (Conversation& app : bigs) {
            app.later.clear();
            RequestClient::sign(large, app.seq);
            largeFrames.push_back(writeFrame(large, false, true, writer, temp.opener()));
        }
        for (std::size_t i = 0; i < bigs.size(); ++i)
            ASSERT_TRUE(send(bigs[i], largeFrames[i]).empty()) << "the large part is read off the loop";
        // The loop answers the small apps and writes the queue's files while the workers read,
        // then goes on enciphering until the large parts are answered.
        int smallRounds = 0;
        ASSERT_TRUE(test::stepUntil(
            loop,
            [&] {
                if (smallRounds++ < 3)
                    smallRound(round);
                else if (decipheredFile(encipheredFile("a queued document")) != "a queued document")
                    problems.push_back("the loop's own file did not decipher");
                for (const Conversation& app : bigs) {
                    if (app.later.empty())
                        return false;
                }
                return true;
            },
            test::kPatience, std::chrono::milliseconds(1)))
            << "every large part was answered in round " << round;
        for (Conversation& app : bigs) {
            std::string later;
            for (const std::string& frame : app.later)
                later += frame;
            const std::vector<Reply> replies = client.read(later);
            if (replies.size() != 1 || replies[0].type != "printerList" || replies[0].printers.size() != 2)
                problems.push_back("a large part's answer did not read whole in round " +
                                   std::to_string(round));
        }
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
    EXPECT_EQ(smallAnswers, static_cast<std::size_t>(2 * acknowledged));
    EXPECT_EQ(queue.documents.size(), files.size()) << "every acknowledged print was queued";

    // A restart builds the key list again from the constants, and reads the files with it.
    installProtocolConstants(ProtocolConstants(protocolConstants()));
    std::size_t whole = 0;
    for (const QueueFile& file : files)
        whole += decipheredFile(file.file) == file.plain ? 1 : 0;
    EXPECT_EQ(whole, files.size()) << "every acknowledged document's file deciphers whole";
}

} // namespace
} // namespace pelrano::testing
