// The administrator's file of server limits: each name sets its value, bad lines are skipped
// with a line number and leave the others applied.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/text/code_page.h"
#include "settings/admin/server_limits.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(ServerLimitsTest, EachNameSetsItsValueAndBadLinesAreSkipped)
{
    const ServerLimits defaults;
    struct Case {
        const char* line;
        bool applied;
        std::int64_t (*value)(const ServerLimits&);
        std::int64_t expected;
    };
    const Case cases[] = {
        {"frame-xml-bytes 1000", true, [](const ServerLimits& l) { return l.frameXmlBytes; }, 1000},
        {"inflated-bytes\t2000", true, [](const ServerLimits& l) { return l.inflatedBytes; }, 2000},
        {"body-bytes 17179869184", true, [](const ServerLimits& l) { return l.bodyBytes; }, 17179869184},
        {"frame-memory-bytes 67108864", true, [](const ServerLimits& l) { return l.frameMemoryBytes; },
         67108864},
        {"frame-memory-bytes-per-peer 1000", true,
         [](const ServerLimits& l) { return l.frameMemoryBytesPerPeer; }, 1000},
        {"connections 8", true, [](const ServerLimits& l) { return std::int64_t{l.connections}; }, 8},
        {"connections-per-peer 2", true,
         [](const ServerLimits& l) { return std::int64_t{l.connectionsPerPeer}; }, 2},
        {"connections-per-network 40", true,
         [](const ServerLimits& l) { return std::int64_t{l.connectionsNetworkShare()}; }, 40},
        {"connections 600", true,
         [](const ServerLimits& l) { return std::int64_t{l.connectionsNetworkShare()}; }, 300},
        {"connections 20", true,
         [](const ServerLimits& l) { return std::int64_t{l.connectionsNetworkShare()}; }, 16},
        {"frame-seconds 30", true, [](const ServerLimits& l) { return std::int64_t{l.frameSeconds}; }, 30},
        {"print-invitations-per-peer 20", true,
         [](const ServerLimits& l) { return std::int64_t{l.printInvitationsPerPeer}; }, 20},
        {"print-invitations-per-network 300", true,
         [](const ServerLimits& l) { return std::int64_t{l.printInvitationsPerNetwork}; }, 300},
        {"print-invitations-per-network 1000001", false,
         [](const ServerLimits& l) { return std::int64_t{l.printInvitationsPerNetwork}; }, 0},
        {"print-invitations-unauthenticated 500", true,
         [](const ServerLimits& l) { return std::int64_t{l.printInvitationsUnauthenticated}; }, 500},
        {"print-invitations-unauthenticated 1000001", false,
         [](const ServerLimits& l) { return std::int64_t{l.printInvitationsUnauthenticated}; }, 0},
        {"awaiting-documents 3", true,
         [](const ServerLimits& l) { return std::int64_t{l.awaitingDocuments}; }, 3},
        {"  awaiting-bytes 4096  ", true, [](const ServerLimits& l) { return l.awaitingBytes; }, 4096},
        {"awaiting-authorisation-bytes 8192", true,
         [](const ServerLimits& l) { return l.awaitingAuthorisationTotal(); }, 8192},
        {"queue-bytes 4000", true, [](const ServerLimits& l) { return l.awaitingAuthorisationTotal(); },
         1000},
        {"awaiting-authorisation-bytes-per-network 2048", true,
         [](const ServerLimits& l) { return l.awaitingAuthorisationNetworkShare(); }, 2048},
        {"awaiting-authorisation-bytes 8192", true,
         [](const ServerLimits& l) { return l.awaitingAuthorisationNetworkShare(); }, 4096},
        {"awaiting-authorisation-bytes 1099511627777", false,
         [](const ServerLimits& l) { return l.awaitingAuthorisationTotal(); }, (std::int64_t{10} << 30) / 4},
        {"queue-bytes 16000", true, [](const ServerLimits& l) { return l.errorDocumentTotal(); }, 4000},
        {"queue-bytes 16000", true, [](const ServerLimits& l) { return l.errorDocumentPerPeer(); }, 1000},
        {"error-document-bytes 8192", true, [](const ServerLimits& l) { return l.errorDocumentPerPeer(); },
         2048},
        {"error-document-bytes-per-peer 4096", true,
         [](const ServerLimits& l) { return l.errorDocumentPerPeer(); }, 4096},
        {"queue-bytes 16000", true, [](const ServerLimits& l) { return l.queueBytesPerPeerShare(); }, 4000},
        {"queue-bytes 16000", true, [](const ServerLimits& l) { return l.queueBytesPerNetworkShare(); },
         8000},
        {"queue-bytes-per-peer 3000", true, [](const ServerLimits& l) { return l.queueBytesPerPeerShare(); },
         3000},
        {"queue-bytes-per-network 5000", true,
         [](const ServerLimits& l) { return l.queueBytesPerNetworkShare(); }, 5000},
        {"queue-bytes-per-network 1099511627777", false,
         [](const ServerLimits& l) { return l.queueBytesPerNetworkShare(); }, (std::int64_t{10} << 30) / 2},
        {"error-document-bytes 1099511627777", false,
         [](const ServerLimits& l) { return l.errorDocumentTotal(); }, (std::int64_t{10} << 30) / 4},
        {"connections 0", false, [](const ServerLimits& l) { return std::int64_t{l.connections}; }, 256},
        {"connections -3", false, [](const ServerLimits& l) { return std::int64_t{l.connections}; }, 256},
        {"connections 3000000000", false, [](const ServerLimits& l) { return std::int64_t{l.connections}; },
         256},
        {"body-bytes 17179869185", false, [](const ServerLimits& l) { return l.bodyBytes; },
         std::int64_t{4} << 30},
        {"body-bytes 12k", false, [](const ServerLimits& l) { return l.bodyBytes; }, std::int64_t{4} << 30},
        {"body-bytes", false, [](const ServerLimits& l) { return l.bodyBytes; }, std::int64_t{4} << 30},
        {"Connections 5", false, [](const ServerLimits& l) { return std::int64_t{l.connections}; }, 256},
        {"arriving-bytes 8192", true, [](const ServerLimits& l) { return l.arrivingBytes; }, 8192},
        {"arriving-bytes-per-network 2048", true,
         [](const ServerLimits& l) { return l.arrivingNetworkShare(); }, 2048},
        {"arriving-bytes 34359738368", true, [](const ServerLimits& l) { return l.arrivingNetworkShare(); },
         std::int64_t{16} << 30},
        {"arriving-bytes-per-peer 12884901888", true,
         [](const ServerLimits& l) { return l.arrivingNetworkShare(); }, std::int64_t{12} << 30},
        {"frame-memory-bytes-per-network 2048", true,
         [](const ServerLimits& l) { return l.frameMemoryNetworkShare(); }, 2048},
        {"frame-memory-bytes 1073741824", true,
         [](const ServerLimits& l) { return l.frameMemoryNetworkShare(); }, std::int64_t{512} << 20},
        {"arriving-bytes 1099511627777", false, [](const ServerLimits& l) { return l.arrivingBytes; },
         std::int64_t{16} << 30},
        {"arriving-bytes-per-peer 4096", true, [](const ServerLimits& l) { return l.arrivingBytesPerPeer; },
         4096},
        {"arriving-bytes-per-peer 0", false, [](const ServerLimits& l) { return l.arrivingBytesPerPeer; },
         std::int64_t{4} << 30},
        {"answer-memory-bytes-per-network 1048576", true,
         [](const ServerLimits& l) { return l.answerMemoryBytesPerNetwork; }, 1048576},
        {"answer-memory-bytes-per-network 0", false,
         [](const ServerLimits& l) { return l.answerMemoryBytesPerNetwork; }, std::int64_t{32} << 20},
        {"answer-memory-bytes-per-network 1099511627777", false,
         [](const ServerLimits& l) { return l.answerMemoryBytesPerNetwork; }, std::int64_t{32} << 20},
        {"slow-body-bytes-per-second 100", true,
         [](const ServerLimits& l) { return std::int64_t{l.slowBodyBytesPerSecond}; }, 100},
        {"slow-body-seconds 30", true, [](const ServerLimits& l) { return std::int64_t{l.slowBodySeconds}; },
         30},
        {"slow-body-seconds 3601", false,
         [](const ServerLimits& l) { return std::int64_t{l.slowBodySeconds}; }, 60},
        {"conversation-idle-seconds 5", true,
         [](const ServerLimits& l) { return std::int64_t{l.conversationIdleSeconds}; }, 5},
        {"conversation-idle-seconds 3601", false,
         [](const ServerLimits& l) { return std::int64_t{l.conversationIdleSeconds}; }, 60},
        {"log-bytes 1048576", true, [](const ServerLimits& l) { return l.logBytes; }, 1048576},
        {"log-bytes 0", false, [](const ServerLimits& l) { return l.logBytes; }, std::int64_t{64} << 20},
        {"log-bytes 17179869185", false, [](const ServerLimits& l) { return l.logBytes; },
         std::int64_t{64} << 20},
        {"print-system-seconds 5", true,
         [](const ServerLimits& l) { return std::int64_t{l.printSystemSeconds}; }, 5},
        {"print-system-seconds 0", false,
         [](const ServerLimits& l) { return std::int64_t{l.printSystemSeconds}; }, 30},
        {"print-system-seconds 3601", false,
         [](const ServerLimits& l) { return std::int64_t{l.printSystemSeconds}; }, 30},
        {"account-check-seconds 360", true,
         [](const ServerLimits& l) { return std::int64_t{l.accountCheckSeconds}; }, 360},
        {"account-check-seconds 0", false,
         [](const ServerLimits& l) { return std::int64_t{l.accountCheckSeconds}; }, 10},
        {"account-check-seconds 3601", false,
         [](const ServerLimits& l) { return std::int64_t{l.accountCheckSeconds}; }, 10},
        {"account-service-checks-per-second 20", true,
         [](const ServerLimits& l) { return std::int64_t{l.accountServiceChecksPerSecond}; }, 20},
        {"account-service-checks-per-second 1001", false,
         [](const ServerLimits& l) { return std::int64_t{l.accountServiceChecksPerSecond}; }, 3},
        {"account-service-checks-at-once 1", true,
         [](const ServerLimits& l) { return std::int64_t{l.accountServiceChecksAtOnce}; }, 1},
        {"account-service-checks-at-once 0", false,
         [](const ServerLimits& l) { return std::int64_t{l.accountServiceChecksAtOnce}; }, 4},
        {"error-document-days 3650", true,
         [](const ServerLimits& l) { return std::int64_t{l.errorDocumentDays}; }, 3650},
        {"error-document-days 0", false,
         [](const ServerLimits& l) { return std::int64_t{l.errorDocumentDays}; }, 7},
        {"error-document-days 3651", false,
         [](const ServerLimits& l) { return std::int64_t{l.errorDocumentDays}; }, 7},
        {"queue-bytes 1099511627776", true, [](const ServerLimits& l) { return l.queueBytes; },
         std::int64_t{1} << 40},
        {"queue-bytes 0", false, [](const ServerLimits& l) { return l.queueBytes; }, std::int64_t{10} << 30},
        {"queue-bytes 1099511627777", false, [](const ServerLimits& l) { return l.queueBytes; },
         std::int64_t{10} << 30},
        {"print-copy-bytes 1048576", true, [](const ServerLimits& l) { return l.printCopyBytes; }, 1048576},
        {"print-copy-bytes 1099511627777", false, [](const ServerLimits& l) { return l.printCopyBytes; },
         std::int64_t{4} << 30},
        {"pdf-cut-seconds 3600", true, [](const ServerLimits& l) { return std::int64_t{l.pdfCutSeconds}; },
         3600},
        {"pdf-cut-seconds 0", false, [](const ServerLimits& l) { return std::int64_t{l.pdfCutSeconds}; }, 60},
        {"pdf-cut-seconds 3601", false, [](const ServerLimits& l) { return std::int64_t{l.pdfCutSeconds}; },
         60},
        {"pdf-cut-bytes 268435456", true, [](const ServerLimits& l) { return l.pdfCutBytes; }, 268435456},
        {"pdf-cut-bytes 0", false, [](const ServerLimits& l) { return l.pdfCutBytes; },
         std::int64_t{1} << 30},
        {"pdf-cut-bytes 17179869185", false, [](const ServerLimits& l) { return l.pdfCutBytes; },
         std::int64_t{1} << 30},
        {"html-render-bytes 536870912", true, [](const ServerLimits& l) { return l.htmlRenderBytes; },
         536870912},
        {"html-render-bytes 68719476737", false, [](const ServerLimits& l) { return l.htmlRenderBytes; },
         std::int64_t{1} << 30},
        {"html-render-pdf-bytes 1048576", true, [](const ServerLimits& l) { return l.htmlRenderPdfBytes; },
         1048576},
        {"html-render-pdf-bytes 17179869185", false,
         [](const ServerLimits& l) { return l.htmlRenderPdfBytes; }, std::int64_t{256} << 20},
        {"office-convert-bytes 268435456", true, [](const ServerLimits& l) { return l.officeConvertBytes; },
         268435456},
        {"office-convert-bytes 0", false, [](const ServerLimits& l) { return l.officeConvertBytes; },
         std::int64_t{1} << 30},
        {"picture-pixels 50000000", true, [](const ServerLimits& l) { return l.picturePixels; }, 50000000},
        {"picture-pixels 0", false, [](const ServerLimits& l) { return l.picturePixels; }, 200000000},
        {"picture-pixels 1000000001", false, [](const ServerLimits& l) { return l.picturePixels; },
         200000000},
        {"picture-decode-bytes 268435456", true, [](const ServerLimits& l) { return l.pictureDecodeBytes; },
         268435456},
        {"picture-decode-bytes 0", false, [](const ServerLimits& l) { return l.pictureDecodeBytes; },
         std::int64_t{1} << 30},
        {"heic-decode-seconds 120", true,
         [](const ServerLimits& l) { return std::int64_t{l.heicDecodeSeconds}; }, 120},
        {"heic-decode-seconds 3601", false,
         [](const ServerLimits& l) { return std::int64_t{l.heicDecodeSeconds}; }, 60},
        {"heic-decode-bytes 536870912", true, [](const ServerLimits& l) { return l.heicDecodeBytes; },
         536870912},
        {"heic-decode-bytes 68719476737", false, [](const ServerLimits& l) { return l.heicDecodeBytes; },
         std::int64_t{2} << 30},
        {"banner-download-bytes 1048576", true, [](const ServerLimits& l) { return l.bannerDownloadBytes; },
         1048576},
        {"banner-unpacked-bytes 0", false, [](const ServerLimits& l) { return l.bannerUnpackedBytes; },
         std::int64_t{64} << 20},
        {"banner-entries 65535", true, [](const ServerLimits& l) { return std::int64_t{l.bannerEntries}; },
         65535},
        {"banner-entries 65536", false, [](const ServerLimits& l) { return std::int64_t{l.bannerEntries}; },
         1000},
        {"folder-listing-bytes 1073741824", true, [](const ServerLimits& l) { return l.folderListingBytes; },
         std::int64_t{1} << 30},
        {"folder-listing-bytes 1073741825", false, [](const ServerLimits& l) { return l.folderListingBytes; },
         std::int64_t{8} << 20},
        {"file-download-bytes 17179869184", true, [](const ServerLimits& l) { return l.fileDownloadBytes; },
         std::int64_t{16} << 30},
        {"file-download-bytes 17179869185", false, [](const ServerLimits& l) { return l.fileDownloadBytes; },
         std::int64_t{4} << 30},
        {"cloud-listing-bytes 1073741824", true, [](const ServerLimits& l) { return l.cloudListingBytes; },
         std::int64_t{1} << 30},
        {"cloud-listing-bytes 1073741825", false, [](const ServerLimits& l) { return l.cloudListingBytes; },
         std::int64_t{64} << 20},
        {"cloud-file-bytes 4294967296", true, [](const ServerLimits& l) { return l.cloudFileBytes; },
         std::int64_t{4} << 30},
        {"cloud-file-bytes 4294967297", false, [](const ServerLimits& l) { return l.cloudFileBytes; },
         std::int64_t{256} << 20},
        {"cloud-inflated-bytes 1048576", true, [](const ServerLimits& l) { return l.cloudInflatedBytes; },
         1048576},
        {"cloud-inflated-bytes 0", false, [](const ServerLimits& l) { return l.cloudInflatedBytes; },
         std::int64_t{1} << 30},
        {"cloud-requests-per-file 2", true,
         [](const ServerLimits& l) { return std::int64_t{l.cloudRequestsPerFile}; }, 2},
        {"cloud-requests-per-file -1", false,
         [](const ServerLimits& l) { return std::int64_t{l.cloudRequestsPerFile}; }, 1000},
        {"mail-reply-bytes 1048576", true, [](const ServerLimits& l) { return l.mailReplyBytes; }, 1048576},
        {"mail-reply-bytes 17179869185", false, [](const ServerLimits& l) { return l.mailReplyBytes; },
         std::int64_t{256} << 20},
        {"seen-app-characters 32", true,
         [](const ServerLimits& l) { return std::int64_t{l.seenAppCharacters}; }, 32},
        {"seen-app-characters 4097", false,
         [](const ServerLimits& l) { return std::int64_t{l.seenAppCharacters}; }, 64},
        {"seen-app-entries 1000", true, [](const ServerLimits& l) { return std::int64_t{l.seenAppEntries}; },
         1000},
        {"seen-app-entries 0", false, [](const ServerLimits& l) { return std::int64_t{l.seenAppEntries}; },
         256},
        {"authorisation-checks-per-second 1000", true,
         [](const ServerLimits& l) { return std::int64_t{l.authorisationChecksPerSecond}; }, 1000},
        {"authorisation-checks-per-second 1001", false,
         [](const ServerLimits& l) { return std::int64_t{l.authorisationChecksPerSecond}; }, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line);
        ServerLimits limits;
        std::vector<std::string> log;
        const std::string text = std::string("# comment\n\nawaiting-documents 7\n") + row.line + "\n";
        const int set = limits.apply(
            text, [&log](const UString& line) { log.push_back(line.toMultiByte(kCodePageUTF8)); });
        EXPECT_EQ(row.value(limits), row.expected);
        EXPECT_EQ(set, row.applied ? 2 : 1);
        if (std::string(row.line).find("awaiting-documents") == std::string::npos) {
            EXPECT_EQ(limits.awaitingDocuments, 7) << "the other lines still apply";
        }
        if (row.applied)
            EXPECT_TRUE(log.empty());
        else
            EXPECT_EQ(log, std::vector<std::string>{"Server limits: line 4 skipped"});
    }
    EXPECT_EQ(defaults.connections, 256);
    EXPECT_EQ(defaults.frameXmlBytes, std::int64_t{16} << 20);
}

// The default number of conversations follows the descriptors the process may open: a common
// soft limit of 1024 already serves more than the old fixed 256, a raised one serves thousands of
// apps, and neither a tiny nor an unlimited one leaves the bounds.
TEST(ServerLimitsTest, TheConnectionsDefaultFollowsTheDescriptorLimit)
{
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {0, ServerLimits::kFewestConnections},
        {280, ServerLimits::kFewestConnections},
        {300, 22},
        {1024, 384},
        {2304, 1024},
        {20000, ServerLimits::kMostConnections},
        {std::numeric_limits<std::int64_t>::max(), ServerLimits::kMostConnections},
    };
    for (const auto& [descriptors, connections] : cases)
        EXPECT_EQ(ServerLimits::connectionsFor(descriptors), connections) << descriptors;
}

// The memory frames may keep follows the machine's: a sixteenth, a quarter of it per peer, and
// neither a small machine nor a large one leaves the bounds.
TEST(ServerLimitsTest, TheFrameMemoryDefaultFollowsTheMachinesMemory)
{
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, ServerLimits::kFewestFrameMemoryBytes},
        {kGiB, ServerLimits::kFewestFrameMemoryBytes},
        {8 * kGiB, kGiB / 2},
        {32 * kGiB, 2 * kGiB},
        {std::numeric_limits<std::int64_t>::max(), ServerLimits::kMostFrameMemoryBytes},
    };
    for (const auto& [physical, whole] : cases) {
        ServerLimits limits;
        limits.setFrameMemoryFor(physical);
        EXPECT_EQ(limits.frameMemoryBytes, whole) << physical;
        EXPECT_EQ(limits.frameMemoryBytesPerPeer, whole / 4) << physical;
    }
}

// The disk bounds follow the state folder's file system: a small disk keeps most of itself
// free of what peers may make the server hold (the queue, with the frames arriving that count in
// it, and the print copies of the temporary folder in the same folder), a large one keeps the
// fixed figures, and the administrator's own figures stand over either.
TEST(ServerLimitsTest, TheDiskBoundsDefaultsFollowTheStateFileSystem)
{
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const ServerLimits fixed;
    struct Case {
        std::int64_t fileSystem;
        std::int64_t queue;
        std::int64_t arriving;
        std::int64_t perPeer;
        std::int64_t printCopies;
    };
    const Case cases[] = {
        {0, ServerLimits::kFewestDiskBytes, ServerLimits::kFewestDiskBytes, ServerLimits::kFewestDiskBytes,
         ServerLimits::kFewestDiskBytes},
        {256 * (std::int64_t{1} << 20), 64 << 20, 64 << 20, 16 << 20, 32 << 20},
        {20 * kGiB, 5 * kGiB, 5 * kGiB, 5 * kGiB / 4, 5 * kGiB / 2},
        {64 * kGiB, fixed.queueBytes, 16 * kGiB, 4 * kGiB, fixed.printCopyBytes},
        {std::numeric_limits<std::int64_t>::max(), fixed.queueBytes, fixed.arrivingBytes,
         fixed.arrivingBytesPerPeer, fixed.printCopyBytes},
    };
    for (const Case& c : cases) {
        ServerLimits limits;
        limits.setDiskBoundsFor(c.fileSystem);
        EXPECT_EQ(limits.queueBytes, c.queue) << c.fileSystem;
        EXPECT_EQ(limits.arrivingBytes, c.arriving) << c.fileSystem;
        EXPECT_EQ(limits.arrivingBytesPerPeer, c.perPeer) << c.fileSystem;
        EXPECT_EQ(limits.printCopyBytes, c.printCopies) << c.fileSystem;
        if (c.fileSystem > 0 && c.fileSystem < 64 * kGiB) {
            EXPECT_LE(limits.queueBytes + limits.printCopyBytes, c.fileSystem / 2)
                << "half the disk stays free of what peers may have it hold";
        }
    }

    test::TempFolder folder;
    const std::string path = folder.dir() + ServerLimits::kFileName;
    std::ofstream(path) << "queue-bytes 8000000000\narriving-bytes-per-peer 3000000000\n";
    ServerLimits limits;
    limits.setDiskBoundsFor(20 * kGiB);
    EXPECT_EQ(limits.applyFile(UString(path.c_str()), [](const UString&) {}), 2);
    EXPECT_EQ(limits.queueBytes, 8000000000) << "the administrator's figure stands";
    EXPECT_EQ(limits.arrivingBytesPerPeer, 3000000000);
    EXPECT_EQ(limits.arrivingBytes, 5 * kGiB) << "the others keep the disk's share";
}

// A disk already well used sizes the bounds by its free room, not its size: on a file system of
// 1 GiB holding 800 MiB, what peers may make the server hold leaves most of the 224 MiB free.
TEST(ServerLimitsTest, TheDiskBoundsFollowTheFreeRoomOfAUsedDisk)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    const std::pair<ServerLimits::DiskRoom, std::int64_t> cases[] = {
        {{1024 * kMiB, 224 * kMiB}, 224 * kMiB},
        {{1024 * kMiB, 1024 * kMiB}, 1024 * kMiB},
        {{1024 * kMiB, 0}, 0},
    };
    for (const auto& [room, sizedBy] : cases) {
        SCOPED_TRACE(room.free);
        ServerLimits fromRoom;
        fromRoom.setDiskBoundsFor(room);
        ServerLimits expected;
        expected.setDiskBoundsFor(sizedBy);
        EXPECT_EQ(fromRoom.queueBytes, expected.queueBytes);
        EXPECT_EQ(fromRoom.arrivingBytes, expected.arrivingBytes);
        EXPECT_EQ(fromRoom.arrivingBytesPerPeer, expected.arrivingBytesPerPeer);
        EXPECT_EQ(fromRoom.printCopyBytes, expected.printCopyBytes);
        if (room.free > 0) {
            EXPECT_LE(fromRoom.queueBytes + fromRoom.printCopyBytes, room.free / 2)
                << "half the free room stays free of what peers may have it hold";
        }
    }
    // The room of a real file system: the test's own folder.
    test::TempFolder folder;
    ServerLimits::DiskRoom room;
    ASSERT_TRUE(ServerLimits::readDiskRoom(folder.dir(), room));
    EXPECT_GT(room.size, 0);
    EXPECT_LE(room.free, room.size);
    EXPECT_FALSE(ServerLimits::readDiskRoom(folder.dir() + "no-such-folder/", room));
}

// A total the administrator sets without its peer's share lowers a share sized for the machine
// or the disk to a quarter of it where the share was larger (else a peer holding anything would
// find the pool full); a share the administrator gives, or one below a quarter, stands.
TEST(ServerLimitsTest, AnAdministratorsTotalAloneSizesItsPeersShare)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    struct Case {
        const char* text;
        std::int64_t frameMemoryPerPeer;
        std::int64_t arrivingPerPeer;
    };
    // Sized for 24 GiB of memory (1.5 GiB, 384 MiB a peer) and a disk of 20 GiB (5 GiB, 1.25 GiB).
    const Case cases[] = {
        {"frame-memory-bytes 104857600", 25 * kMiB, 5 * kGiB / 4},
        {"frame-memory-bytes 104857600\nframe-memory-bytes-per-peer 90000000", 90000000, 5 * kGiB / 4},
        {"frame-memory-bytes 8589934592", 384 * kMiB, 5 * kGiB / 4},
        {"arriving-bytes 2147483648", 384 * kMiB, 512 * kMiB},
        {"arriving-bytes 2147483648\narriving-bytes-per-peer 2000000000", 384 * kMiB, 2000000000},
        {"arriving-bytes 17179869184", 384 * kMiB, 5 * kGiB / 4},
        {"frame-memory-bytes 3", 1, 5 * kGiB / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ServerLimits limits;
        limits.setFrameMemoryFor(24 * kGiB);
        limits.setDiskBoundsFor(20 * kGiB);
        limits.apply(c.text, [](const UString&) {});
        EXPECT_EQ(limits.frameMemoryBytesPerPeer, c.frameMemoryPerPeer);
        EXPECT_EQ(limits.arrivingBytesPerPeer, c.arrivingPerPeer);
    }
    ServerLimits limits;
    limits.frameMemoryBytes = 100 * kMiB;
    limits.frameMemoryBytesPerPeer = 25 * kMiB;
    const std::string line(limits.boundsInUse().toMultiByte(kCodePageUTF8));
    EXPECT_NE(line.find("frame-memory-bytes 104857600 frame-memory-bytes-per-peer 26214400"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("answer-memory-bytes-per-network 33554432"), std::string::npos) << line;
}

TEST(ServerLimitsTest, AMissingFileChangesNothingAndAPresentOneIsLogged)
{
    test::TempFolder folder;
    const std::string path = folder.dir() + ServerLimits::kFileName;
    ServerLimits limits;
    std::vector<std::string> log;
    const auto record = [&log](const UString& line) { log.push_back(line.toMultiByte(kCodePageUTF8)); };
    EXPECT_EQ(limits.applyFile(UString(path.c_str()), record), 0);
    EXPECT_TRUE(log.empty());
    std::ofstream(path) << "connections 4\n";
    EXPECT_EQ(limits.applyFile(UString(path.c_str()), record), 1);
    EXPECT_EQ(limits.connections, 4);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Server limits: 1 values from " + path);
}

} // namespace
} // namespace pelrano
