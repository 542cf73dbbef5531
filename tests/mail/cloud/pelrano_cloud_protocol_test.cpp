/*
 * Tests the cloud file protocol in two ways. One fixture keeps the requests instead of sending
 * them and hands replies, built as raw HTTP text, straight to processFileResponse; the other talks
 * to a loopback peer and checks what is written, logged and reported. In both, run() chains login,
 * one job and logout, and the recording actions, logger and listener leave text that the tests
 * compare. Between the two stands a test that builds the service settings from configuration text.
 */
#include "mail/cloud/pelrano_cloud_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/c_exception.h"
#include "core/support/sample_bytes.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "mail/support/cloud_request_job.h"
#include "mail/support/recording_cloud_actions.h"
#include "net/http/http_request.h"
#include "net/http/http_text.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/account_test_support.h"
#include "net/support/http_exchange_peer.h"
#include "net/support/http_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/wire/protocol_constants.h"
#include "settings/network_server.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::OneCloudRequestJob;
using test::RecordingCloudActions;

const char kCloudTestSignature[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";

// Plain HTTP to this machine. Tests that keep their requests pass port 1, since no connection is
// opened there; the wire tests pass the peer's real port. The reply bounds are left at the
// defaults of CloudRelayService, which the tests of oversized replies count on.
CloudRelayService loopbackCloudService(int port)
{
    CloudRelayService service;
    service.host = "127.0.0.1";
    service.port = port;
    service.tls = false;
    service.requestAddress = "/relay/request";
    service.signatureText = kCloudTestSignature;
    service.timeFactor = 1.5;
    service.helpAddress = "https://help.test/#remotePrint";
    return service;
}

// The cloud protocol with its requests kept instead of sent, and its reply handling open to the
// test.
class KeptRequestsCloudProtocol : public PelranoCloudProtocol {
public:
    using PelranoCloudProtocol::PelranoCloudProtocol;
    using PelranoCloudProtocol::processFileResponse;
    // Holds requests in the order they were made and owns them. Tests read kept[0], so the list
    // has to be cleared before a further run on the same protocol.
    std::vector<std::unique_ptr<HTTPRequest>> kept;

protected:
    // Nothing goes out, so no reply comes in through the loop either: a run stays at its request
    // until the test calls processFileResponse itself.
    void sendCloudRequest(std::unique_ptr<HTTPRequest> request) override
    {
        kept.push_back(std::move(request));
    }
};

// Makes a reply body as the service would hold it. The result is longer than the plain text: 32
// bytes become 48, a size the bounds test relies on.
std::string encipheredUnder(const std::string& plain, const char* passPhrase)
{
    DataBuffer input = test::bufferOf(plain);
    DataBuffer output;
    encryptDataSource(output, input, passPhrase);
    return bytesOf(output, 0, output.length());
}

std::string cloudQueryValue(const UString& url, const std::string& key)
{
    const std::string text = utf8Of(url);
    const std::size_t at = text.find("&" + key + "=");
    if (at == std::string::npos)
        return "<none>";
    // Skips the key and the two characters "&" and "=" around it: for "user" that is 6 past the
    // match.
    const std::size_t start = at + key.size() + 2;
    // For the last parameter find gives npos, and npos - start is still a huge count, which substr
    // cuts to the end of the text.
    return text.substr(start, text.find('&', start) - start);
}

// The protocol is built on the loop, logger and actions and reports to the listener. It is
// declared after them so that it is destroyed before them.
class PelranoCloudProtocolTest : public testing::Test {
protected:
    PelranoCloudProtocolTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        // Several tests compare whole English sentences, so the language is fixed here. The proxy
        // variables are removed above for a similar reason: the outcome must not hang on the
        // environment of the machine.
        AppLanguage::shared().setLanguage("en-us");
        protocol =
            std::make_unique<KeptRequestsCloudProtocol>(loop, &logger, loopbackCloudService(1), actions);
        protocol->setListener(&listener);
    }
    // Login, one job asking with `ask`, logout.
    void run(const std::function<void(FileSystemProtocol&)>& ask)
    {
        auto login = std::make_unique<FileSystemLoginJob>("relay-id", "secret pass");
        login->setNext(std::make_unique<OneCloudRequestJob>(ask, out));
        // The logout goes behind the last job of the chain; setting it as the login's next job
        // would replace the asked one.
        login->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
        protocol->setCurrentJob(std::move(login));
    }
    // Feeds one successful HTTP reply to the protocol and returns whether it completed the job.
    // Each line in fields must end with CRLF, because Content-Length is joined on directly. The
    // length given is the true one, so tests that need a wrong length build their own text.
    bool reply(std::int32_t step, const std::string& fields, const std::string& body)
    {
        DataBuffer raw = test::bufferOf("HTTP/1.1 200 OK\r\n" + fields +
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return protocol->processFileResponse(step, "200", raw);
    }

    EventLoop loop;
    test::RecordingLogger logger;
    test::RecordingJobListener listener;
    RecordingCloudActions actions;
    std::unique_ptr<KeptRequestsCloudProtocol> protocol;
    std::vector<std::string> out;
};

TEST_F(PelranoCloudProtocolTest, EachRequestPostsItsActionAndPathSignedForTheLoggedInAccount)
{
    DataCollection upload;
    upload.appendBytes("job bytes", 9);
    // The paths show the escaping: UTF-8 is escaped byte by byte in lower-case hex, and "-" is
    // escaped too, while "." stays. So "\xc3\xa9-1" becomes "%c3%a9%2d1". The empty path of the
    // last row must still be present as an empty parameter.
    const struct {
        const char* what;
        std::function<void(FileSystemProtocol&)> ask;
        std::int32_t step;
        std::string action;
        std::string path;
    } rows[] = {
        {"list", [](FileSystemProtocol& p) { p.requestDirectoryListing("/"); }, 100, "dirList", "%2f"},
        {"get", [](FileSystemProtocol& p) { p.requestGetFile("a b.mevpl", nullptr); }, 101, "getFile",
         "a%20b.mevpl"},
        {"send", [&](FileSystemProtocol& p) { p.requestSendFile("\xc3\xa9-1", upload, 0); }, 102, "sendFile",
         "%c3%a9%2d1"},
        {"create", [](FileSystemProtocol& p) { p.requestCreateDirectory("d"); }, 103, "createDir", "d"},
        {"delete folder", [](FileSystemProtocol& p) { p.requestDeleteDirectory("/"); }, 104, "deleteDir",
         "%2f"},
        {"delete file", [](FileSystemProtocol& p) { p.requestDeleteFile(""); }, 105, "deleteFile", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        protocol->kept.clear();
        // The same protocol takes a new chain for each row, although the request of the row before
        // was never answered.
        run(row.ask);
        // The request is there as soon as run() returns, without a turn of the loop. This has to
        // stop the test on failure, since kept[0] is read next.
        ASSERT_EQ(protocol->kept.size(), 1u);
        HTTPRequest& request = *protocol->kept[0];
        EXPECT_EQ(request.step, row.step);
        // Only the start is compared; the value of av is left open.
        EXPECT_EQ(utf8Of(request.url).rfind("/relay/request?v=1&av=", 0), 0u) << utf8Of(request.url);
        EXPECT_EQ(cloudQueryValue(request.url, "user"), "relay%2did");
        // The query carries a digest made from the pass phrase and the request address, not the
        // pass phrase itself.
        EXPECT_EQ(cloudQueryValue(request.url, "pass"),
                  utf8Of(cloudPassDigest("secret pass", "/relay/request")));
        EXPECT_EQ(cloudQueryValue(request.url, "action"), row.action);
        EXPECT_EQ(cloudQueryValue(request.url, "path"), row.path);
        EXPECT_EQ(cloudQueryValue(request.url, "cp"), "15");
        // Only the count is checked here. That the account name, digest, host and request address
        // stay out of the log is checked over the wire further down.
        EXPECT_EQ(request.maskTexts.count(), 4);
        if (row.step == kCloudSendFile) {
            // The body is the file enciphered under the pass phrase; the caller's data is taken.
            DataBuffer body;
            body.appendSource(request.body);
            DataBuffer plain;
            decryptDataSource(plain, body, "secret pass");
            EXPECT_EQ(bytesOf(plain, 0, plain.length()), "job bytes");
        } else {
            EXPECT_EQ(request.body.length(), 0);
        }
    }
    // The accessor gives the name as it was logged in with, not the escaped "relay%2did" of the
    // query.
    EXPECT_EQ(utf8Of(protocol->accountUser()), "relay-id");
    EXPECT_EQ(utf8Of(protocol->requestAddress()), "/relay/request");

    // The check period goes out as the relays have it now.
    actions.minutes = 30;
    protocol->kept.clear();
    run([](FileSystemProtocol& p) { p.requestDirectoryListing("/"); });
    ASSERT_EQ(protocol->kept.size(), 1u);
    // The protocol was built before minutes changed, so 30 can appear only if the value is asked
    // for after construction.
    EXPECT_EQ(cloudQueryValue(protocol->kept[0]->url, "cp"), "30");
}

TEST_F(PelranoCloudProtocolTest, AListingOffersEachFileToTheJobAndListsOnlyThoseItKeeps)
{
    auto login = std::make_unique<FileSystemLoginJob>("relay-id", "secret pass");
    auto job = std::make_unique<OneCloudRequestJob>(
        [](FileSystemProtocol& p) { p.requestDirectoryListing("/"); }, out);
    // Stands in for a job that wants some files only. It must be set before the job is moved into
    // the chain, as the pointer is empty afterwards.
    job->keep = [](std::u16string_view name) { return name == u"b.mevpl"; };
    login->setNext(std::move(job));
    login->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
    protocol->setCurrentJob(std::move(login));
    // The columns are separated by tabs: name, "f" for a file or "d" for a folder, then for files
    // two more, of which the last shows up in the events. The folder "sub" is not offered at all,
    // and the list event comes once, after the last offer.
    EXPECT_TRUE(
        reply(100, "Importance: 100\r\n", "a.mevpl\tf\t1.5\t42\nsub\td\nb.mevpl\tf\t1.5\t7\nc\tf\t2\t9\n"));
    EXPECT_EQ(out, (std::vector<std::string>{"offered a.mevpl|42", "offered b.mevpl|7", "offered c|9",
                                             "list b.mevpl|7"}));
}

TEST_F(PelranoCloudProtocolTest, RepliesCompleteByTheirStepOnlyWhenTheServiceSaysSuccess)
{
    // Uses the pass phrase that run() logs in with; the reply can only be deciphered with the same
    // one.
    const std::string file = encipheredUnder("plain job", "secret pass");
    const struct {
        const char* what;
        std::int32_t step;
        std::string fields;
        std::string body;
        std::vector<std::string> completed;
        std::vector<std::string> actionEvents;
        std::string logged;
    } rows[] = {
        {"listing: its files, its folders passed over",
         100,
         "Importance: 100\r\n",
         "a.mevpl\tf\t1.5\t42\nsub\td\nb.mevpl\tf\t1.5\t7\n",
         {"list a.mevpl|42 b.mevpl|7"},
         {},
         ""},
        {"fetched file deciphered", 101, "Importance: 100\r\n", file, {"file plain job"}, {}, ""},
        {"send result",
         102,
         "Importance: 100\r\n",
         "Stored/x.mevpl\r\n",
         {"sent Stored/x.mevpl\r\n"},
         {},
         ""},
        {"created", 103, "Importance: 100\r\n", "ignored", {"created"}, {}, ""},
        {"folder deleted", 104, "Importance: 100\r\n", "", {"deleted folder"}, {}, ""},
        {"file deleted", 105, "Importance: 100\r\n", "", {"deleted file"}, {}, ""},
        {"warning shown, reply completed",
         104,
         "Pragma: warning:Mind the gap\r\nImportance: 100\r\n",
         "",
         {"deleted folder"},
         {"alert Mind the gap"},
         ""},
        {"empty Pragma is no command",
         104,
         "Pragma: \r\nImportance: 100\r\n",
         "",
         {"deleted folder"},
         {},
         ""},
        {"disableAccount completes nothing",
         104,
         "Pragma: disableAccount:1\r\nImportance: 100\r\n",
         "",
         {},
         {"disable"},
         ""},
        {"no result reads 0: relays off", 104, "", "", {}, {"disable"}, "PLCloud Server error:0"},
        {"a result that is no number reads 0",
         104,
         "Importance: abc\r\n",
         "",
         {},
         {"disable"},
         "PLCloud Server error:0"},
        {"99 switches the relays off",
         100,
         "Importance: 99\r\n",
         "",
         {},
         {"disable"},
         "PLCloud Server error:99"},
        {"101 is a refused login",
         104,
         "Importance: 101\r\n",
         "",
         {},
         {},
         "The Pelrano Cloud login failed. Delete the Pelrano Cloud account in the settings and use a new "
         "account.\r\nhttps://help.test/#remotePrint"},
        {"102 fails the request", 104, "Importance: 102\r\n", "", {}, {}, "PLCloud Server error:102"},
    };
    // Switching the relays off stops the relay manager, which deletes the protocol it runs.
    actions.onDisable = [&] { protocol.reset(); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        out.clear();
        actions.events.clear();
        logger.lines.clear();
        // Only a listing row asks for its own step; the others ask for a folder deletion and still
        // complete as "created" or "sent". What a reply completes is thus decided by the step
        // passed in, not by the request before it.
        run([&](FileSystemProtocol& p) {
            if (row.step == 100)
                p.requestDirectoryListing("/");
            else
                p.requestDeleteDirectory("/");
        });
        // In rows that switch the relays off, onDisable destroys the protocol while its
        // processFileResponse is still running. Code after that callback must not touch the
        // protocol's members, and the call has to return false instead of throwing. The protocol
        // pointer is null from here until it is made anew below.
        const bool success = reply(row.step, row.fields, row.body);
        // A run that breaks off may tell its job so with a "failed " event. Those are left out,
        // since this table is about what completed.
        std::vector<std::string> completed;
        for (const std::string& event : out)
            if (event.rfind("failed ", 0) != 0)
                completed.push_back(event);
        EXPECT_EQ(completed, row.completed);
        // The return value must agree with the events: true exactly when the job got its result.
        EXPECT_EQ(success, !row.completed.empty());
        EXPECT_EQ(actions.events, row.actionEvents);
        if (!row.logged.empty()) {
            EXPECT_TRUE(logger.hasContaining(row.logged)) << testing::PrintToString(logger.lines);
        }
        // A new protocol for the next row: a failed or switched-off run is over.
        protocol =
            std::make_unique<KeptRequestsCloudProtocol>(loop, &logger, loopbackCloudService(1), actions);
        protocol->setListener(&listener);
    }

    // Without a help page (no web host named) the refused login's text ends with its sentence.
    CloudRelayService noHelpPage = loopbackCloudService(1);
    noHelpPage.helpAddress.clear();
    protocol = std::make_unique<KeptRequestsCloudProtocol>(loop, &logger, noHelpPage, actions);
    protocol->setListener(&listener);
    logger.lines.clear();
    run([](FileSystemProtocol& p) { p.requestDeleteDirectory("/"); });
    // A refused login returns false without raising and without switching the relays off; the user
    // learns of it from the logged sentence.
    EXPECT_FALSE(reply(104, "Importance: 101\r\n", ""));
    EXPECT_TRUE(logger.hasContaining("in the settings and use a new account."));
    // Without an address neither the line break that would lead to it nor the mark "^2" may be
    // left in the text.
    EXPECT_FALSE(logger.hasContaining("account.\r\n")) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(logger.hasContaining("^2")) << testing::PrintToString(logger.lines);
}

// Unlike the test before, no onDisable is set here, so the protocol is still alive after the
// relays are switched off. It must then end its own run and raise kErrAborted, both for the result
// 0 and for the disableAccount command.
TEST_F(PelranoCloudProtocolTest, ARunThatOutlivesTheRelaysSwitchingOffEndsAsCancelled)
{
    for (const char* fields : {"Importance: 0\r\n", "Pragma: disableAccount\r\nImportance: 100\r\n"}) {
        SCOPED_TRACE(fields);
        out.clear();
        actions.events.clear();
        listener.events.clear();
        run([](FileSystemProtocol& p) { p.requestDeleteDirectory("/"); });
        try {
            reply(kCloudDeleteDir, fields, "");
            ADD_FAILURE() << "no failure";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText.toLong(), kErrAborted);
        }
        EXPECT_EQ(actions.events, std::vector<std::string>{"disable"});
        // The listener must hear of the end although the reply raises; otherwise whoever waits for
        // the run would go on waiting.
        EXPECT_EQ(listener.events.back(), "allJobsDone") << testing::PrintToString(listener.events);
        EXPECT_TRUE(logger.hasContaining(fields[0] == 'P' ? "processActionCode" : "PLCloud Server error:0"));
        // Holds for an empty list as well: the job may hear of the failure or of nothing, but not
        // of a completed deletion.
        for (const std::string& event : out)
            EXPECT_EQ(event.rfind("failed ", 0), 0u) << event;
        protocol =
            std::make_unique<KeptRequestsCloudProtocol>(loop, &logger, loopbackCloudService(1), actions);
        protocol->setListener(&listener);
    }
}

TEST_F(PelranoCloudProtocolTest, BadRepliesAndRefusedRequestsRaiseWithoutCompleting)
{
    // Step 106 is one past the last known step. The announced lengths are one byte over the
    // default bounds: 268435457 is 256 * 1024 * 1024 + 1 and 67108865 is 64 * 1024 * 1024 + 1.
    // Their bodies are empty, so the refusal rests on the announcement alone. 15 bytes are one
    // short of an AES block.
    const struct {
        const char* what;
        std::int32_t step;
        std::string fields;
        std::string body;
        std::int32_t code; // 0: the cipher's framework failure
        std::string message;
    } rows[] = {
        {"unknown step", 106, "Importance: 100\r\n", "", kErrUnexpected, "processResponse"},
        {"a file announced past its bound", 101, "Importance: 100\r\nContent-Length: 268435457\r\n", "",
         kErrInvalidFormat, "Cloud reply too large"},
        {"a listing announced past its bound", 100, "Importance: 100\r\nContent-Length: 67108865\r\n", "",
         kErrInvalidFormat, "Cloud reply too large"},
        {"a file of 15 bytes", 101, "Importance: 100\r\n", std::string(15, 'x'), 0, ""},
        {"a file under another pass phrase", 101, "Importance: 100\r\n", encipheredUnder("x", "other"), 0,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        out.clear();
        run([](FileSystemProtocol& p) { p.requestGetFile("f", nullptr); });
        // Announced lengths come in the fields themselves (the body stays short).
        const std::string head =
            row.fields.find("Content-Length") == std::string::npos
                ? row.fields + "Content-Length: " + std::to_string(row.body.size()) + "\r\n"
                : row.fields;
        // Built here and not through reply(), which would add a second Content-Length to the rows
        // that bring their own.
        DataBuffer raw = test::bufferOf("HTTP/1.1 200 OK\r\n" + head + "\r\n" + row.body);
        try {
            protocol->processFileResponse(row.step, "200", raw);
            ADD_FAILURE() << "no failure";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText.toLong(), row.code);
            EXPECT_EQ(utf8Of(error.message), row.message);
        } catch (const CException&) {
            // Failures of the cipher come up as a plain CException, which the rows mark with code
            // 0.
            EXPECT_EQ(row.code, 0);
        }
        // Stricter than the tests above: not even a "failed " event is allowed, because the
        // exception itself carries the failure to the caller.
        EXPECT_TRUE(out.empty()) << testing::PrintToString(out);
    }

    // These calls need no run before them, as they raise at once. Each name must match the method
    // exactly, for it is the end of the expected message.
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"requestRenameFile", [&] { protocol->requestRenameFile("a", "b"); }},
        {"requestRenameDirectory", [&] { protocol->requestRenameDirectory("a", "b"); }},
        {"requestMoveItem", [&] { protocol->requestMoveItem("a", "b"); }},
        {"requestItemExists", [&] { protocol->requestItemExists("a"); }},
    };
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const AppException& error) {
            EXPECT_EQ(error.codeText.toLong(), 134);
            EXPECT_EQ(utf8Of(error.message), std::string("Function not implemented: ") + name);
        }
    }
}

// A large reply arrives spooled to a file: its body is deciphered where it lies when its length
// is exact, decoded first otherwise, and a broken one still fails with nothing completed.
TEST_F(PelranoCloudProtocolTest, ASpooledFileReplyIsDecipheredFromItsFile)
{
    const test::TempFolder folder;
    const std::string plain = test::sampleBytes(200000);
    const std::string file = encipheredUnder(plain, "secret pass");
    const std::string length = "Content-Length: " + std::to_string(file.size()) + "\r\n";
    char size[20];
    // Chunk sizes are written in hex. A 64-bit size takes at most 16 digits and the closing zero,
    // so 20 characters are enough.
    std::snprintf(size, sizeof size, "%zx", file.size());
    // Ends after the size line of the one chunk; the rows add the data, its CRLF and, where the
    // reply is whole, the closing "0" chunk.
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n";
    // The broken rows fail for different reasons. "cut short" still announces the full length but
    // lacks the last 16 bytes, one cipher block. "damaged" has the right length with its last
    // block overwritten, so only deciphering can notice it. Bytes after the announced length are
    // ignored, even when they look like another reply.
    const struct {
        const char* what;
        std::string rest; // after "Importance: 100"
        bool completes;
    } rows[] = {
        {"exact length", length + "\r\n" + file, true},
        {"bytes after the body", length + "\r\n" + file + "HTTP/1.1 200 OK\r\n", true},
        {"chunked", chunked + file + "\r\n0\r\n\r\n", true},
        {"cut short", length + "\r\n" + file.substr(0, file.size() - 16), false},
        {"chunked without its last chunk", chunked + file + "\r\n", false},
        {"damaged", length + "\r\n" + file.substr(0, file.size() - 16) + std::string(16, 'x'), false},
    };
    int files = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        out.clear();
        run([](FileSystemProtocol& p) { p.requestGetFile("/Pelrano/a.mevpl", nullptr); });
        DataFileSource spooled;
        // Each row gets a file of its own, "reply1", "reply2" and so on, so no bytes of an earlier
        // row remain in it. Status line and fields are spooled together with the body.
        spooled.open(folder.ufile("reply" + std::to_string(++files)), 1, true, true);
        const std::string raw = "HTTP/1.1 200 OK\r\nImportance: 100\r\n" + row.rest;
        spooled.appendBytes(raw.data(), static_cast<std::int64_t>(raw.size()));
        try {
            protocol->processFileResponse(kCloudGetFile, "200", spooled);
            // Together with the check in the handler this covers both directions: a broken reply
            // that completes fails here, a whole one that raises fails there.
            EXPECT_TRUE(row.completes);
            EXPECT_EQ(out, std::vector<std::string>{"file " + plain});
        } catch (const CException& error) {
            EXPECT_FALSE(row.completes) << error.code;
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST_F(PelranoCloudProtocolTest, TheServicesBoundsHoldForAnnouncedAndSentBodies)
{
    CloudRelayService service = loopbackCloudService(1);
    // Small bounds that fit the two bodies below exactly. The bounds are inclusive: 25 and 48
    // bytes pass, 26 and 49 are refused.
    service.maxListingBytes = 25;
    service.maxFileBytes = 48;
    protocol = std::make_unique<KeptRequestsCloudProtocol>(loop, &logger, service, actions);
    protocol->setListener(&listener);
    const std::string listing = "/Pelrano/a.mevpl\tf\t1.0\t7\n";                   // 25 bytes
    const std::string file = encipheredUnder(std::string(32, 'j'), "secret pass"); // 48 bytes
    // Bounds are checked against the bytes received and the length announced, so a body that fits
    // is refused when its Content-Length says more. The file past its bound is lengthened by a
    // second enciphered text, which keeps it in whole cipher blocks and leaves the bound as the
    // reason for the refusal.
    const struct {
        const char* what;
        std::int32_t step;
        std::string body;
        std::string announced; // empty: the body's length
        std::string completed; // empty: refused as too large
    } rows[] = {
        {"a listing at the bound", kCloudDirList, listing, "", "list /Pelrano/a.mevpl|7"},
        {"a listing past the bound", kCloudDirList, listing + "x", "", ""},
        {"a listing announced past the bound", kCloudDirList, listing, "26", ""},
        {"a file at the bound", kCloudGetFile, file, "", "file " + std::string(32, 'j')},
        {"a file past the bound", kCloudGetFile, file + encipheredUnder("", "secret pass"), "", ""},
        {"a file announced past the bound", kCloudGetFile, file, "49", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        out.clear();
        run([&row](FileSystemProtocol& p) {
            if (row.step == kCloudDirList)
                p.requestDirectoryListing("/Pelrano");
            else
                p.requestGetFile("/Pelrano/a.mevpl", nullptr);
        });
        const std::string length = row.announced.empty() ? std::to_string(row.body.size()) : row.announced;
        DataBuffer raw = test::bufferOf("HTTP/1.1 200 OK\r\nImportance: 100\r\nContent-Length: " + length +
                                        "\r\n\r\n" + row.body);
        try {
            protocol->processFileResponse(row.step, "200", raw);
            // A row meant to be refused fails if it gets here, because its completed text is empty
            // and out would have to hold one empty event.
            EXPECT_EQ(out, std::vector<std::string>{row.completed});
        } catch (const AppException& error) {
            EXPECT_TRUE(row.completed.empty()) << utf8Of(error.message);
            EXPECT_EQ(error.codeText.toLong(), kErrInvalidFormat);
            EXPECT_TRUE(out.empty()) << testing::PrintToString(out);
        }
    }
}

TEST(PelranoCloudService, TheConstantsNameTheHostAndPortOrTheRunFails)
{
    ProtocolConstants constants = ProtocolConstants::builtIn();
    constants.load("cloudHost\trelay.test:8443\ncloudRequestAddress\t/r\n", false);
    // Taken before the constants are loaded again, so the later checks of its default bounds still
    // look at this first service.
    const CloudRelayService service = cloudRelayServiceFromConstants(constants);
    EXPECT_EQ(utf8Of(service.host), "relay.test");
    EXPECT_EQ(service.port, 8443);
    EXPECT_TRUE(service.tls);
    EXPECT_EQ(utf8Of(service.requestAddress), "/r");

    constants.load("cloudHost\trelay.test\n", false);
    // A host without ":port" gets 443, the usual port for TLS.
    EXPECT_EQ(cloudRelayServiceFromConstants(constants).port, 443);

    // The reply bounds are the administrator's server limits.
    EXPECT_EQ(service.maxListingBytes, std::int64_t{64} << 20);
    EXPECT_EQ(service.maxFileBytes, std::int64_t{256} << 20);
    ServerLimits limits;
    // Both lines must be counted as applied; otherwise the bounds compared below would be the
    // defaults.
    ASSERT_EQ(limits.apply("cloud-listing-bytes 1000\ncloud-file-bytes 2000\n", [](const UString&) {}), 2);
    const CloudRelayService bounded = cloudRelayServiceFromConstants(constants, limits);
    EXPECT_EQ(bounded.maxListingBytes, 1000);
    EXPECT_EQ(bounded.maxFileBytes, 2000);

    // Works on a copy, so the broken host does not get into constants. The lambda lets the result
    // be const.
    const ProtocolConstants zeroPort = [&] {
        ProtocolConstants broken = constants;
        broken.load("cloudHost\th:0\n", false);
        return broken;
    }();
    const ProtocolConstants unconfigured;
    for (const ProtocolConstants* broken : {&zeroPort, &unconfigured}) {
        try {
            cloudRelayServiceFromConstants(*broken);
            ADD_FAILURE() << "no failure";
        } catch (const AppException& error) {
            // The message has to name the setting, so that whoever reads it knows which one to
            // correct.
            EXPECT_NE(utf8Of(error.message).find("cloudHost"), std::string::npos);
        }
    }
}

// Over a loopback connection: the request as written, the log, the HTTP status table, the
// account's removal.
class PelranoCloudWireTest : public testing::Test, public test::FileProtocolExchange {
protected:
    PelranoCloudWireTest()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        AppLanguage::shared().setLanguage("en-us");
        // Account removal is given only a server record of type 40 and gets its protocol through
        // this maker, whereas run() builds one directly. The maker keeps this and reads the peer's
        // port when it is called.
        registerFileSystemProtocolMaker(40, [this](EventLoop& l, Logger& log, NetworkServer&) {
            return std::make_unique<PelranoCloudProtocol>(l, &log, loopbackCloudService(peer.port()),
                                                          actions);
        });
    }
    // The registration outlives the fixture unless taken back, and the maker would then refer to a
    // destroyed object.
    ~PelranoCloudWireTest() override { registerFileSystemProtocolMaker(40, nullptr); }
    // Starts a run on a new connection; the loop has to be turned by next() and done() for it to
    // go on. Events of an earlier run are dropped first, so that its end is not taken for the end
    // of this one.
    void run(std::unique_ptr<ProtocolJob> job)
    {
        listener.events.clear();
        protocol =
            std::make_unique<PelranoCloudProtocol>(loop, &logger, loopbackCloudService(peer.port()), actions);
        protocol->setListener(&listener);
        auto login = std::make_unique<FileSystemLoginJob>("relay-id", "secret pass");
        login->setNext(std::move(job));
        login->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
        protocol->setCurrentJob(std::move(login));
    }

    RecordingCloudActions actions;
    std::unique_ptr<PelranoCloudProtocol> protocol;
};

TEST_F(PelranoCloudWireTest, ARequestIsOnePostWithItsValuesInTheQueryAndNoneInTheLog)
{
    run(std::make_unique<DeleteDirectoryJob>("/"));
    const std::string request = next();
    const std::string line = test::requestLine(request);
    EXPECT_EQ(line.rfind("POST /relay/request?v=1&av=", 0), 0u) << line;
    // The closing " HTTP/1.1" shows that path is the last parameter and that nothing follows it.
    EXPECT_NE(line.find("&action=deleteDir&path=%2f HTTP/1.1"), std::string::npos) << line;
    EXPECT_EQ(test::headerValue(request, "Content-Type"), "application/x-www-form-urlencoded");
    // A deletion has no body, but the POST still states its length.
    EXPECT_EQ(test::headerValue(request, "Content-Length"), "0");
    EXPECT_FALSE(test::headerValue(request, "Date").empty());
    EXPECT_EQ(test::headerValue(request, "Authorization"), "");
    peer.reply(loop, "200 OK", "Importance: 100\r\n", "");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    // Shows that the request was logged at all; without it the checks for missing texts below
    // would pass on an empty log.
    EXPECT_TRUE(logger.hasContaining("sendData"));
    EXPECT_FALSE(logger.hasContaining(utf8Of(cloudPassDigest("secret pass", "/relay/request"))));
    EXPECT_FALSE(logger.hasContaining("relay-id"));
    // The service's host and request address are its secrets too.
    EXPECT_TRUE(logger.hasContaining("Connecting to ****:"));
    EXPECT_FALSE(logger.hasContaining("127.0.0.1"));
    EXPECT_FALSE(logger.hasContaining("/relay/request"));
    EXPECT_TRUE(actions.events.empty());

    run(std::make_unique<DeleteDirectoryJob>("/"));
    next();
    // The result field says success, yet the HTTP status decides: the run must report the text for
    // a page not found.
    peer.reply(loop, "404 Not Found", "Importance: 100\r\n", "");
    ASSERT_TRUE(done()) << testing::PrintToString(listener.events);
    EXPECT_NE(
        testing::PrintToString(listener.events).find(utf8Of(AppLanguage::lookup("HTTP_PAGE_NOT_FOUND"))),
        std::string::npos)
        << testing::PrintToString(listener.events);
}

TEST_F(PelranoCloudWireTest, RemovingTheAccountSendsOneFolderDeletionOrOnlyTheMissingValue)
{
    // Has a pass phrase but as yet no user name, the missing value of the first part.
    NetworkServer record(40);
    record.setAddress("cloud");
    record.setToken("secret pass", true);
    std::vector<std::string> outcomes;
    // Adds one entry per call, so comparing the whole list also shows that the caller is told
    // exactly once.
    const CloudAccountDeleted done = [&](bool deleted, const UString& reason) {
        outcomes.push_back((deleted ? "deleted" : "kept: ") + utf8Of(reason));
    };
    const std::string missing = utf8Of(AppLanguage::lookup("USERNAME_REQUIRED"));
    {
        test::RecordedAlerts alerts;
        deleteCloudAccount(loop, record, done);
        // The alert is there before the loop is turned. Turning it until idle then shows that no
        // connection was tried afterwards either.
        EXPECT_EQ(alerts.texts(), std::vector<std::string>{missing});
        EXPECT_TRUE(test::stepUntilIdle(loop));
        EXPECT_FALSE(peer.hasPendingConnection());
    }
    EXPECT_EQ(outcomes, std::vector<std::string>{"kept: " + missing});

    record.setUserName("relay-id");
    const struct {
        const char* fields;
        std::string outcome;
    } replies[] = {
        {"Importance: 100\r\n", "deleted"},
        {"Importance: 102\r\n", "kept: PLCloud Server error:102"},
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.fields);
        outcomes.clear();
        const std::size_t before = peer.requests.size();
        deleteCloudAccount(loop, record, done);
        const std::string request = next();
        EXPECT_NE(test::requestLine(request).find("&action=deleteDir&path=%2f "), std::string::npos);
        peer.reply(loop, "200 OK", reply.fields, "");
        // The accessor deletes itself once the run is over (the leak check sees it otherwise).
        EXPECT_TRUE(test::stepUntil(loop, [&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, std::vector<std::string>{reply.outcome});
        // One request per removal: a refusal such as 102 is reported and not tried again.
        EXPECT_EQ(peer.requests.size(), before + 1);
    }
}

} // namespace
} // namespace pelrano
