#include "mail/relay/relay_cloud_scan_dir_job.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "mail/cloud/relay_file_name.h"
#include "mail/relay/relay_cloud_invite_sender_job.h"
#include "mail/relay/relay_payload.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/support/cloud_job_file.h"
#include "mail/support/in_memory_folder.h"
#include "mail/support/relay_connection.h"
#include "net/accounts/file_system_accessor.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_protocol.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {
namespace {

using test::InMemoryFolderAccessor;
using test::InMemoryFolderProtocol;

class RelayCloudScanDirJobTest : public ::testing::Test {
protected:
    RelayCloudScanDirJobTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        fixture.settings.relaySenderNumber = 4242;
        fixture.settings.setPrinterFacts([](std::vector<PrinterFacts>& out) {
            PrinterFacts office;
            office.name = "Office";
            out.push_back(office);
        });
        fixture.queue.printers = {"Office", "Unlisted"};
        ProxyPrintServerManager::Services services;
        services.loop = &loop;
        services.settings = &fixture.settings;
        services.logger = &logger;
        services.payloadCodec = [] {
            return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
        };
        services.openTempFile = fixture.temp.opener();
        services.makeCloudAccessor = [this](NetworkServer& server, ProxyPrintServerManager::StatusSinkPtr) {
            return std::make_unique<InMemoryFolderAccessor>(loop, server, folder);
        };
        manager = std::make_unique<ProxyPrintServerManager>(std::move(services));
        invite = publish(true);
        folder.setListener(&listener);
    }

    ProxyInvite* publish(bool active)
    {
        auto* made = new ProxyInvite();
        made->generate();
        made->setCreated(active ? manager->now() : 0.0);
        fixture.settings.relayInvites.invitations().append(made);
        return made;
    }
    static std::string name(std::int32_t relay, std::int32_t invitation, bool info)
    {
        return utf8Of(makeRelayFileName(relay, invitation, info, 800000000.0));
    }
    std::string jobFile(const std::vector<test::CloudJobRequest>& requests, ProxyInvite& to,
                        test::CloudJobShape shape = {})
    {
        return test::makeCloudJobFile(requests, to, codec, shape);
    }
    // One scan of the folder; the folder's operations.
    std::vector<std::string> scan()
    {
        folder.ops.clear();
        auto job = std::make_unique<ProxyCloudScanDirJob>(*manager, fixture.services);
        folder.setCurrentJob(std::move(job));
        EXPECT_TRUE(test::stepUntilIdle(loop));
        return folder.ops;
    }
    std::vector<std::string> printedFiles() const
    {
        std::vector<std::string> out;
        // A long body (the bomb's zeros) shows as its size.
        for (const auto& p : fixture.queue.printed)
            out.push_back(p.printer + " " + p.filename + " " +
                          (p.body.size() > 64 ? std::to_string(p.body.size()) + " bytes" : p.body));
        return out;
    }
    bool logged(const std::string& part) const { return logger.hasContaining(part); }

    RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    testing::RequestServicesFixture fixture;
    EventLoop loop;
    test::RecordingLogger logger;
    test::RecordingJobListener listener;
    std::unique_ptr<ProxyPrintServerManager> manager;
    InMemoryFolderProtocol folder{loop};
    ProxyInvite* invite = nullptr;
};

TEST_F(RelayCloudScanDirJobTest, JobFilesPrintAndGoInfoFilesStayWhileTheirInvitationLives)
{
    ProxyInvite* gone = publish(false);
    const std::string job = "/Pelrano/" + name(4242, invite->code(), false);
    const std::string kept = "/Pelrano/" + name(4242, invite->code(), true);
    const std::string stale = "/Pelrano/" + name(4242, gone->code(), true);
    const std::string foreign = "/Pelrano/" + name(7, invite->code(), false);
    folder.files[job] = jobFile({{"Office", "a.pdf", "first"}, {"Office", "b.pdf", "second"}}, *invite);
    folder.files[kept] = "info";
    folder.files[stale] = "info";
    folder.files[foreign] = jobFile({{"Office", "x.pdf", "x"}}, *invite);
    folder.files["/Pelrano/notes.txt"] = "text";

    // The folder lists by name: the info files sort before the job files.
    std::vector<std::string> expected = {"list Pelrano"};
    for (const auto& [path, bytes] : folder.files) {
        if (path == job)
            expected.insert(expected.end(), {"get " + job, "delete " + job});
        else if (path == stale)
            expected.push_back("delete " + stale);
    }
    EXPECT_EQ(scan(), expected);
    EXPECT_EQ(printedFiles(), (std::vector<std::string>{"Office a.pdf first", "Office b.pdf second"}))
        << ::testing::PrintToString(logger.lines);
    EXPECT_TRUE(logged("Found invite messages: 1")) << ::testing::PrintToString(logger.lines);
    EXPECT_TRUE(logged("ProxyCloudScanDirJob::completedGetFile fileCount=2"));
    EXPECT_TRUE(logged("    fileName=b.pdf"));
    EXPECT_EQ(folder.files.count(kept), 1u);
    EXPECT_EQ(folder.files.count(foreign), 1u);
}

// A relayed job is never asked for the server password (the app that relays it proves the
// invitation's key, not the password); the same signed request on a connection is refused.
TEST_F(RelayCloudScanDirJobTest, AServerPasswordIsNotAskedOfRelayedJobs)
{
    fixture.settings.password = "server-pw";
    const test::CloudJobRequest print{"Office", "a.pdf", "first"};
    EXPECT_EQ(test::answerOnConnection(fixture.services, *test::makeCloudJobRequest(print, *invite),
                                       invite->randomBytesText()),
              "error 132");
    const std::string job = "/Pelrano/" + name(4242, invite->code(), false);
    folder.files[job] = jobFile({print}, *invite);
    scan();
    EXPECT_EQ(printedFiles(), (std::vector<std::string>{"Office a.pdf first"}))
        << ::testing::PrintToString(logger.lines);
    EXPECT_EQ(folder.files.count(job), 0u);
}

TEST_F(RelayCloudScanDirJobTest, ALargeListingIsWalkedOnceInOrder)
{
    // 60,000 entries: other servers' files, names that are no relay files, and among them info
    // files of a live and of a gone invitation and job files, at the start, the middle and the end.
    ProxyInvite* gone = publish(false);
    const auto path = [](std::int32_t relay, std::int32_t invitation, bool info, int index) {
        return "/Pelrano/" + utf8Of(makeRelayFileName(relay, invitation, info, 800000000.0 + index));
    };
    constexpr int kEntries = 60000;
    std::map<std::string, std::string> jobs;
    std::set<std::string> stale;
    int kept = 0;
    for (int i = 0; i < kEntries; ++i) {
        const bool marked = i % 20000 < 3 || i >= kEntries - 3;
        if (marked && i % 3 == 0) {
            const std::string job = "job" + std::to_string(i) + ".pdf";
            jobs[path(4242, invite->code(), false, i)] = job;
            folder.files[path(4242, invite->code(), false, i)] = jobFile({{"Office", job, "body"}}, *invite);
        } else if (marked && i % 3 == 1) {
            folder.files[path(4242, invite->code(), true, i)] = "info";
            ++kept;
        } else if (marked) {
            stale.insert(path(4242, gone->code(), true, i));
            folder.files[path(4242, gone->code(), true, i)] = "info";
        } else if (i % 2 == 0) {
            folder.files[path(4243 + i % 5, invite->code(), i % 4 == 0, i)] = "other";
        } else {
            folder.files["/Pelrano/notes " + std::to_string(i) + ".txt"] = "text";
        }
    }
    const std::size_t listed = folder.files.size();
    ASSERT_GE(listed, static_cast<std::size_t>(kEntries) - 10);

    std::vector<std::string> expected = {"list Pelrano"};
    std::vector<std::string> printed;
    for (const auto& [file, bytes] : folder.files) {
        if (jobs.count(file) != 0) {
            expected.insert(expected.end(), {"get " + file, "delete " + file});
            printed.push_back("Office " + jobs[file] + " body");
        } else if (stale.count(file) != 0) {
            expected.push_back("delete " + file);
        }
    }
    ASSERT_GE(jobs.size(), 3u);
    EXPECT_EQ(scan(), expected);
    EXPECT_EQ(printedFiles(), printed) << ::testing::PrintToString(logger.lines);
    EXPECT_TRUE(logged("Found invite messages: " + std::to_string(kept)))
        << ::testing::PrintToString(logger.lines);
    EXPECT_EQ(folder.files.size(), listed - jobs.size() - stale.size());
}

TEST_F(RelayCloudScanDirJobTest, FilesTakenWhileTheListingIsReadScanAsACompletedListing)
{
    // The same folder listed whole and offered file by file as the listing is read: the same
    // fetches, deletions, prints, count and log lines.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered while read" : "listed whole");
        folder.files.clear();
        fixture.queue.printed.clear();
        logger.lines.clear();
        folder.offersListedFiles = offered;
        invite = publish(true);
        ProxyInvite* gone = publish(false);
        // A name with a character past one byte (kept in two bytes a unit) after the prefix.
        std::string wide = name(4242, invite->code(), false);
        wide.insert(std::string("Pelrano Job").size(), "\xe2\x82\xac");
        const std::map<std::string, std::string> jobs = {
            {"/Pelrano/" + name(4242, invite->code(), false), "a.pdf"}, {"/Pelrano/" + wide, "b.pdf"}};
        for (const auto& [path, document] : jobs)
            folder.files[path] = jobFile({{"Office", document, "body"}}, *invite);
        const std::string stale = "/Pelrano/" + name(4242, gone->code(), true);
        folder.files[stale] = "info";
        folder.files["/Pelrano/" + name(4242, invite->code(), true)] = "info";
        folder.files["/Pelrano/" + name(7, invite->code(), false)] = "other server";
        folder.files["/Pelrano/" + name(7, invite->code(), true)] = "other server";
        for (int i = 0; i < 5; ++i)
            folder.files["/Pelrano/notes " + std::to_string(i) + ".txt"] = "text";

        // Each request stops the walk; the next walk starts after the entry it stopped at.
        const std::size_t listed = folder.files.size();
        std::vector<std::string> ops = {"list Pelrano"};
        std::vector<std::string> printed;
        std::vector<std::string> counts = {
            "ProxyCloudScanDirJob::gotDirectoryListing fileCount=" + std::to_string(listed),
            "ProxyCloudScanDirJob::nextFile fileCount=" + std::to_string(listed)};
        std::size_t index = 0;
        for (const auto& [path, bytes] : folder.files) {
            ++index;
            if (jobs.count(path) != 0) {
                ops.insert(ops.end(), {"get " + path, "delete " + path});
                printed.push_back("Office " + jobs.at(path) + " body");
            } else if (path == stale) {
                ops.push_back("delete " + path);
            } else {
                continue;
            }
            counts.push_back("ProxyCloudScanDirJob::nextFile fileCount=" + std::to_string(listed - index));
        }
        EXPECT_EQ(scan(), ops);
        EXPECT_EQ(printedFiles(), printed) << ::testing::PrintToString(logger.lines);
        EXPECT_TRUE(logged("Found invite messages: 1")) << ::testing::PrintToString(logger.lines);
        std::vector<std::string> countLines;
        for (const std::string& line : logger.lines) {
            const std::size_t at = line.find("ProxyCloudScanDirJob::");
            if (at != std::string::npos && line.find("fileCount=") != std::string::npos &&
                line.find("completedGetFile") == std::string::npos)
                countLines.push_back(line.substr(at));
        }
        EXPECT_EQ(countLines, counts);
    }
}

TEST_F(RelayCloudScanDirJobTest, AJobFileIsAllOrNothingAndAlwaysDeleted)
{
    // A small inflate bound, so that a document of zeros makes a gzip bomb (a few KiB of file).
    const std::int64_t inflateBound = std::int64_t{1} << 20;
    const std::string zeros(std::size_t{8} << 20, '\0');
    const struct {
        const char* what;
        std::vector<test::CloudJobRequest> requests;
        test::CloudJobShape shape;
        bool unknownInvitation;
        std::vector<std::string> printed;
        std::string mark; // the stage named in the error line; empty: no error
        // The server limits "cloud-inflated-bytes" and "cloud-requests-per-file".
        std::int64_t inflatedBytes = inflateBound;
        std::int32_t requestsPerFile = 1000;
    } rows[] = {
        {"two requests",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", "B"}},
         {},
         false,
         {"Office a.pdf A", "Office b.pdf B"},
         ""},
        {"N below the envelopes: only the first N",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", "B"}},
         {.count = 1},
         false,
         {"Office a.pdf A"},
         ""},
        {"N of 0", {{"Office", "a.pdf", "A"}}, {.count = 0}, false, {}, ""},
        {"N above the envelopes", {{"Office", "a.pdf", "A"}}, {.count = 5}, false, {"Office a.pdf A"}, ""},
        {"an unknown invitation", {{"Office", "a.pdf", "A"}}, {}, true, {}, "inv 140"},
        {"a second envelope that is no print request",
         {{"Office", "a.pdf", "A"}, {"", "", "", true}},
         {},
         false,
         {},
         "pars 138"},
        {"a printer the invitations do not offer",
         {{"Office", "a.pdf", "A"}, {"Unlisted", "b.pdf", "B"}},
         {},
         false,
         {},
         "pars 138"},
        {"K past the end",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", "B"}},
         {.lastLength = 1000},
         false,
         {},
         "cont 138"},
        {"a negative K", {{"Office", "a.pdf", "A"}}, {.lastLength = 0x7fffffff}, false, {}, "cont 138"},
        {"L past the end", {{"Office", "a.pdf", "A"}}, {.headerLength = 100000}, false, {}, "gnz 138"},
        {"not gzip", {{"Office", "a.pdf", "A"}}, {.plain = true}, false, {}, "gnz 145"},
        {"N past the bound", {{"Office", "a.pdf", "A"}}, {.count = 1001}, false, {}, "proc 138"},
        {"N at a bound the limits lowered",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", "B"}},
         {},
         false,
         {"Office a.pdf A", "Office b.pdf B"},
         "",
         inflateBound,
         2},
        {"N past a bound the limits lowered",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", "B"}, {"Office", "c.pdf", "C"}},
         {},
         false,
         {},
         "proc 138",
         inflateBound,
         2},
        {"a gzip bomb",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", zeros}},
         {},
         false,
         {},
         "gnz 145 0 Error in unzip: data too large"},
        {"the same file under the default inflate bound",
         {{"Office", "a.pdf", "A"}, {"Office", "b.pdf", zeros}},
         {},
         false,
         {"Office a.pdf A", "Office b.pdf 8388608 bytes"},
         "",
         ServerLimits().cloudInflatedBytes},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A check's end renews the invitations: each row sends to one published now.
        invite = publish(true);
        fixture.queue.printed.clear();
        logger.lines.clear();
        fixture.settings.serverLimits.cloudInflatedBytes = row.inflatedBytes;
        fixture.settings.serverLimits.cloudRequestsPerFile = row.requestsPerFile;
        const std::int32_t code = row.unknownInvitation ? invite->code() + 1 : invite->code();
        const std::string path = "/Pelrano/" + name(4242, code, false);
        folder.files[path] = jobFile(row.requests, *invite, row.shape);
        EXPECT_EQ(scan(), (std::vector<std::string>{"list Pelrano", "get " + path, "delete " + path}));
        EXPECT_EQ(printedFiles(), row.printed);
        EXPECT_EQ(logged("Error processing print job:\n"), !row.mark.empty())
            << ::testing::PrintToString(logger.lines);
        if (!row.mark.empty()) {
            EXPECT_TRUE(logged("Error processing print job:\n" + row.mark))
                << ::testing::PrintToString(logger.lines);
        }
        EXPECT_TRUE(folder.files.empty());
    }
}

TEST_F(RelayCloudScanDirJobTest, QueuedInvitationsGoUpInOrderAndArePublishedAsEachIsStored)
{
    fixture.settings.relayInvites.invitations().deleteAll();
    std::vector<std::int32_t> codes;
    for (int i = 0; i < 3; ++i) {
        auto queued = std::make_unique<ProxyInvite>();
        queued->generate();
        codes.push_back(queued->code());
        manager->queuedInvites().appendOwned(std::move(queued));
    }
    manager->sendCloudInvites();
    EXPECT_TRUE(test::stepUntilIdle(loop));
    ASSERT_EQ(folder.ops.size(), 3u) << ::testing::PrintToString(logger.lines);
    std::vector<std::int32_t> sentCodes;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(folder.ops[i].rfind("send /Pelrano/Pelrano Info (", 0), 0u) << folder.ops[i];
        const std::optional<RelayFileName> parsed =
            parseRelayFileName(UString(folder.ops[i].substr(std::string("send /Pelrano/").size()).c_str()));
        ASSERT_TRUE(parsed.has_value()) << folder.ops[i];
        EXPECT_EQ(parsed->relayNumber, 4242);
        sentCodes.push_back(parsed->invitationNumber);
    }
    EXPECT_EQ(sentCodes, codes);
    // Each stored file published the first queued invitation, in queue order.
    ASSERT_EQ(manager->invites().count(), 3);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(manager->invites().get(i)->code(), codes[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(manager->queuedInvites().isEmpty());
    // What was stored is the invitation's printer list, deciphered by the relay payload codec.
    DataBuffer stored;
    stored.appendBytes(folder.files.begin()->second.data(),
                       static_cast<std::int64_t>(folder.files.begin()->second.size()));
    DataBuffer plain;
    codec.decrypt(plain, stored);
    EXPECT_NE(bytesOf(plain, 0, plain.length()).find("Office"), std::string::npos);

    // A sender job without a manager tells no one; the caller's data may go at once.
    auto data = std::make_unique<DataBuffer>();
    data->appendBytes("x", 1);
    auto alone = std::make_unique<ProxyCloudInviteSenderJob>("/Pelrano/alone", *data, nullptr);
    data.reset();
    folder.setCurrentJob(std::move(alone));
    EXPECT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(folder.files["/Pelrano/alone"], "x");
    EXPECT_EQ(manager->invites().count(), 3);
}

} // namespace
} // namespace pelrano
