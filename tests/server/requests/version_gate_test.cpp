// The client-app version gate: a table of rules and verdicts, then the warning bookkeeping.
#include <gtest/gtest.h>

#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/support/loop_helpers.h"
#include "server/requests/version_gate.h"
#include "server/support/server_test_support.h"
#include "support/scoped_locale.h"

namespace pelrano::testing {
namespace {

struct GateSetup {
    std::string text;
    std::uint32_t flags = 0;
    std::int32_t days = 0;
    std::vector<std::pair<std::string, bool>> warnings;

    Versions make()
    {
        return Versions(
            {[this] { return UString(text.c_str()); }, [this] { return flags; }, [this] { return days; }, {}},
            [this](const UString& link, bool own) {
                warnings.emplace_back(link.toMultiByte(kCodePageUTF8), own);
            });
    }
};

// The verdict: "" passes, else the message key of the refusal.
std::string verdict(Versions& gate, const char* app, double version, const char* bnm = "", bool upper = false)
{
    try {
        gate.checkClientAppVersion(app, version, bnm, upper, "print");
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, "155");
        for (const char* key : {"UPDATE_IPHONE_APP", "UPDATE_PELRANO_APP"}) {
            if (e.message == AppLanguage::lookup(key))
                return key;
        }
        return "unknown message";
    }
    return "";
}

TEST(VersionGateTest, RulesDecideByAppVersionFlagsAndDays)
{
    struct Case {
        const char* rules;
        const char* app;
        double version;
        const char* bnm;
        std::uint32_t flags;
        std::int32_t days;
        const char* expected;
    };
    const Case cases[] = {
        {"pip,2.55,<b,0", "pip", 2.5, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,2.55,<b,0", "pip", 2.55, "", 0, 0, ""},
        {"pip,2.55,<b,0", "pip", 2.6, "", 0, 0, ""},
        {"pip,2.55,<b,0", "pad", 2.5, "", 0, 0, ""},
        {"pip,2.60,b,0", "pip", 2.6, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,2.60,b,0", "pip", 2.61, "", 0, 0, ""},
        {"pip,2.6.1,b", "pip", 2.61, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,5.5b,b", "pip", 5.5, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pel,3.3,<b", "pad", 9.0, "", 0, 0, "UPDATE_PELRANO_APP"},
        {"pel,3.2.0.7,<b", "pad", 9.0, "", 0, 0, "UPDATE_PELRANO_APP"},
        {"pel,3.2,<b", "pad", 9.0, "", 0, 0, ""},
        {"pip,3,<,0\npip,3,<b,0", "pip", 2.0, "", 0, 0, ""},
        {"pip,3,<b,0\r\npip,3,<,0", "pip", 2.0, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,3,<bx,0", "pip", 2.0, "", 0, 0, ""},
        {"pip,3,<bw,0", "pip", 2.0, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,3,<bj,0", "pip", 2.0, "appstore", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,3,<bj,0", "pip", 2.0, "Appstore", 0, 0, ""},
        {"pip,3,<bj,0", "pip", 2.0, "", 0, 0, ""},
        {"pip,3,<b,30", "pip", 2.0, "", 0, 29, ""},
        {"pip,3,<b,30", "pip", 2.0, "", 0, 30, "UPDATE_IPHONE_APP"},
        {"pip,3,<b,-1", "pip", 2.0, "", 0, 999, ""},
        {"pip,3,<bn,0", "pip", 2.0, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pip,3,<bn,0", "pip", 2.0, "", 0x200000, 0, ""},
        {"pip,3,<bn,0", "pip", 2.0, "", 0x400000, 0, ""},
        {"  pip,3,<b,0  ", "pip", 2.0, "", 0, 0, "UPDATE_IPHONE_APP"},
        {"pipx,3,<b,0", "pip", 2.0, "", 0, 0, ""},
    };
    for (const Case& row : cases) {
        GateSetup setup;
        setup.text = row.rules;
        setup.flags = row.flags;
        setup.days = row.days;
        Versions gate = setup.make();
        EXPECT_EQ(verdict(gate, row.app, row.version, row.bnm), row.expected)
            << row.rules << " / " << row.app << " " << row.version;
    }
}

TEST(VersionGateTest, VersionsReadWithAPointUnderACommaLocale)
{
    const struct {
        const char* rules;
        const char* app;
        double version;
        const char* expected;
    } cases[] = {
        {"pel,3.2,<b", "pad", 9.0, ""},
        {"pel,3.21,<b", "pad", 9.0, "UPDATE_PELRANO_APP"},
        {"pip,2.55,<b,0", "pip", 2.5, "UPDATE_IPHONE_APP"},
        {"pip,2.55,<b,0", "pip", 2.55, ""},
    };
    for (const char* name : test::kCommaLocales) {
        SCOPED_TRACE(name);
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        EXPECT_DOUBLE_EQ(Versions::ownVersion(), 3.2);
        for (const auto& row : cases) {
            GateSetup setup;
            setup.text = row.rules;
            Versions gate = setup.make();
            EXPECT_EQ(verdict(gate, row.app, row.version), row.expected) << row.rules << " / " << row.version;
        }
    }
}

TEST(VersionGateTest, NothingToCheckAndNewInstallLinesStopTheRecording)
{
    for (const auto& [text, app, version] :
         {std::tuple{"", "pip", 2.0}, std::tuple{"pip,3,<b", "", 2.0}, std::tuple{"pip,3,<b", "pip", 0.0}}) {
        GateSetup setup;
        setup.text = text;
        Versions gate = setup.make();
        EXPECT_EQ(verdict(gate, app, version), "");
        EXPECT_FALSE(gate.recordClientApp());
    }
    GateSetup setup;
    setup.text = "pip,3,<bn,0";
    setup.flags = 0x200000;
    Versions gate = setup.make();
    EXPECT_EQ(verdict(gate, "pip", 2.0), "") << "passed over for an old installation";
    EXPECT_FALSE(gate.recordClientApp()) << "its version condition still held";
}

TEST(VersionGateTest, WarningsStartOnceAndUpperCaseClientsAreOnlyLogged)
{
    LogCapture log;
    GateSetup setup;
    setup.text = "pip,3,<,0\npad,3,<b,0";
    Versions gate = setup.make();
    EXPECT_EQ(verdict(gate, "pip", 2.0), "");
    ASSERT_EQ(setup.warnings.size(), 1u);
    EXPECT_FALSE(setup.warnings[0].second);
    EXPECT_EQ(log.count("iPhone App update required v=2.00-"), 1u);
    gate.warningClosed();
    EXPECT_EQ(verdict(gate, "pip", 2.0), "");
    EXPECT_EQ(setup.warnings.size(), 1u) << "a warn-only line warns once per run";

    // A refusal while no warning is pending warns again.
    EXPECT_EQ(verdict(gate, "pad", 1.0), "UPDATE_IPHONE_APP");
    EXPECT_EQ(setup.warnings.size(), 2u);
    // A refusal while it is still open: refused, no further warning.
    EXPECT_EQ(verdict(gate, "pad", 1.0), "UPDATE_IPHONE_APP");
    EXPECT_EQ(setup.warnings.size(), 2u);

    GateSetup upper;
    upper.text = "pad,3,<b,0\npel,9,<b,0";
    Versions upperGate = upper.make();
    EXPECT_EQ(verdict(upperGate, "pad", 1.0, "", true), "");
    EXPECT_TRUE(upper.warnings.empty());
    EXPECT_EQ(log.count("Pelrano App update required v=1.00-"), 1u) << "every applying line is logged";
}

// The download: a gate whose host is a TLS peer on loopback, with a clock the test moves.
struct DownloadSetup {
    EventLoop loop;
    std::string text = "pip,3,<,0";
    std::vector<std::string> stored;
    std::vector<std::string> warnings;
    double clock = 1000;
    test::TrustScope trust{test::testCertificates().caFile};

    std::unique_ptr<Versions> make(int port)
    {
        Versions::Inputs inputs{[this] { return UString(text.c_str()); }, [] { return 0u; }, [] { return 0; },
                                [this](const UString& fetched) {
                                    text = fetched.toMultiByte(kCodePageUTF8);
                                    stored.push_back(text);
                                }};
        Versions::Download download;
        download.loop = &loop;
        download.host = UString(("localhost:" + std::to_string(port)).c_str());
        download.now = [this] { return clock; };
        return std::make_unique<Versions>(
            std::move(inputs),
            [this](const UString& link, bool) { warnings.push_back(link.toMultiByte(kCodePageUTF8)); },
            std::move(download));
    }
};

std::string reply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(VersionGateDownloadTest, AFetchedTextReplacesTheRulesAndEndsTheFetching)
{
    ASSERT_TRUE(test::testCertificates().ok);
    LogCapture log;
    DownloadSetup setup;
    test::TlsPeer peer(reply("200 OK", "\xEF\xBB\xBFpip,4,<b,0\r\n"), 1);
    std::unique_ptr<Versions> gate = setup.make(peer.port());
    EXPECT_EQ(verdict(*gate, "pip", 3.5), "") << "the old text serves until the fetch is in";

    gate->checkVersions();
    EXPECT_TRUE(gate->fetchRunning());
    EXPECT_EQ(log.count("Versions"), 1u);
    gate->checkVersions();
    ASSERT_TRUE(test::stepUntil(setup.loop, [&] { return !gate->fetchRunning(); }));
    peer.finish();
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /download/versions.txt HTTP/1.1\r\n", 0), 0u)
        << peer.requests()[0];
    ASSERT_EQ(setup.stored.size(), 1u);
    EXPECT_EQ(setup.stored[0], "pip,4,<b,0\r\n") << "the byte-order mark is not part of the text";
    EXPECT_TRUE(gate->versionsFetched());
    EXPECT_EQ(log.count("Version checked"), 1u);
    EXPECT_EQ(verdict(*gate, "pip", 3.5, "appstore"), "UPDATE_IPHONE_APP");

    setup.clock += 7200;
    gate->checkVersions();
    EXPECT_FALSE(gate->fetchRunning()) << "one text per run";
}

TEST(VersionGateDownloadTest, AFailedFetchKeepsTheTextAndIsTriedAgainAnHourAfterItStarted)
{
    ASSERT_TRUE(test::testCertificates().ok);
    for (const std::string& answer : {reply("404 Not Found", "gone"), reply("200 OK", "")}) {
        LogCapture log;
        DownloadSetup setup;
        test::TlsPeer peer(answer, 1);
        std::unique_ptr<Versions> gate = setup.make(peer.port());
        gate->checkVersions();
        ASSERT_TRUE(test::stepUntil(setup.loop, [&] { return !gate->fetchRunning(); }));
        peer.finish();
        EXPECT_TRUE(setup.stored.empty()) << answer;
        EXPECT_FALSE(gate->versionsFetched());
        EXPECT_EQ(setup.text, "pip,3,<,0");
        EXPECT_EQ(log.count("Version checked"), 0u);

        setup.clock += 3599;
        gate->checkVersions();
        EXPECT_FALSE(gate->fetchRunning()) << "not yet an hour";
        setup.clock += 1;
        gate->checkVersions();
        EXPECT_TRUE(gate->fetchRunning()) << "due again an hour after the first start";
        EXPECT_EQ(log.count("Versions"), 2u);
    }

    // Nobody listening: the failure is quiet and the fetch waits for its hour too.
    DownloadSetup setup;
    std::unique_ptr<Versions> gate = setup.make(test::closedLoopbackPort());
    LogCapture log;
    gate->checkVersions();
    ASSERT_TRUE(test::stepUntil(setup.loop, [&] { return !gate->fetchRunning(); }));
    EXPECT_EQ(log.lines().size(), 1u) << "only \"Versions\"";
    gate->checkVersions();
    EXPECT_FALSE(gate->fetchRunning());
}

TEST(VersionGateDownloadTest, AWarningSendsOneReportWithTheRuleItsClientAndTheProgram)
{
    ASSERT_TRUE(test::testCertificates().ok);
    DownloadSetup setup;
    setup.text = "pel,9,<,0\npip,3.1,<b,0,extra";
    test::TlsPeer peer(reply("200 OK", "thanks"), 1);
    std::unique_ptr<Versions> gate = setup.make(peer.port());
    EXPECT_EQ(verdict(*gate, "pip", 2.0, "a b&c=d/\xC3\xA9"), "");
    ASSERT_EQ(setup.warnings.size(), 1u);
    EXPECT_EQ(setup.warnings[0],
              "https://localhost:" + std::to_string(peer.port()) + "/download.html?app=pel");
    EXPECT_TRUE(gate->reportRunning());
    ASSERT_TRUE(test::stepUntil(setup.loop, [&] { return !gate->reportRunning(); }));
    peer.finish();
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string expected =
        std::string("GET /download/fail.txt?l=pel%2C9%2C%3C%2C0&app=2.00-a%20b%26c%3Dd%2F%C3%A9") +
        "&r=print&win=" + kProgramVersion + " HTTP/1.1\r\n";
    EXPECT_EQ(peer.requests()[0].rfind(expected, 0), 0u) << peer.requests()[0];
    EXPECT_TRUE(setup.stored.empty()) << "a report's answer is not a versions text";

    // A refusal while the report still runs: warned again (none pending), no second report.
    gate->warningClosed();
    test::TlsPeer quiet(reply("200 OK", ""), 1);
    setup.text = "pip,3,<b,0";
    std::unique_ptr<Versions> second = setup.make(quiet.port());
    EXPECT_EQ(verdict(*second, "pip", 2.0), "UPDATE_IPHONE_APP");
    ASSERT_TRUE(second->reportRunning());
    second->warningClosed();
    EXPECT_EQ(verdict(*second, "pip", 2.0), "UPDATE_IPHONE_APP");
    EXPECT_EQ(setup.warnings.size(), 3u);
    ASSERT_TRUE(test::stepUntil(setup.loop, [&] { return !second->reportRunning(); }));
    quiet.finish();
    EXPECT_EQ(quiet.requests().size(), 1u);
}

TEST(VersionGateDownloadTest, WithoutAHostNothingIsFetchedOrReported)
{
    EventLoop loop;
    std::vector<std::string> warnings;
    Versions gate(
        {[] { return UString("pel,9,<b,0"); }, [] { return 0u; }, [] { return 0; }, {}},
        [&](const UString& link, bool) { warnings.push_back(link.toMultiByte(kCodePageUTF8)); },
        Versions::Download{&loop, UString(), {}, {}, UString()});
    gate.checkVersions();
    EXPECT_FALSE(gate.fetchRunning());
    EXPECT_EQ(verdict(gate, "pip", 2.0), "UPDATE_PELRANO_APP");
    EXPECT_FALSE(gate.reportRunning());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "") << "no maker page is built in";

    // With the administrator's web host the warning names its download page.
    std::vector<std::string> named;
    Versions onWebHost(
        {[] { return UString("pel,9,<b,0"); }, [] { return 0u; }, [] { return 0; }, {}},
        [&](const UString& link, bool) { named.push_back(link.toMultiByte(kCodePageUTF8)); },
        Versions::Download{&loop, UString(), {}, {}, UString("www.example.test")});
    EXPECT_EQ(verdict(onWebHost, "pip", 2.0), "UPDATE_PELRANO_APP");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], "https://www.example.test/download.html?app=pel");
}

} // namespace
} // namespace pelrano::testing
