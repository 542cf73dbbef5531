// The client-app version gate: a table of rules and verdicts, then the warning bookkeeping.
#include <gtest/gtest.h>

#include "core/app_exception.h"
#include "core/app_language.h"
#include "core/code_page.h"
#include "server/support/server_test_support.h"
#include "server/version_gate.h"

namespace pelrano::testing {
namespace {

// Feeds a gate from plain fields and collects the warnings it starts. The callbacks made by make
// hold this, so the setup must outlive the gate and must not be moved or copied in its place.
struct GateSetup {
    std::string text;
    std::uint32_t flags = 0;
    std::int32_t days = 0;
    std::vector<std::pair<std::string, bool>> warnings;

    Versions make()
    {
        return Versions({[this] { return UString(text.c_str()); }, [this] { return flags; }, [this] { return days; }},
                        [this](const UString& link, bool own) { warnings.emplace_back(link.toMultiByte(kCodePageUTF8), own); });
    }
};

// The verdict: "" passes, else the message key of the refusal.
std::string verdict(Versions& gate, const char* app, double version, const char* bnm = "", bool upper = false)
{
    try {
        gate.checkClientAppVersion(app, version, bnm, upper, "print");
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, "155");
        // The exception carries translated text, so the key is found by comparing with each key's
        // text in the current language. Other text yields a string that no expected verdict
        // equals.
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
        // One rule per line: app, version, condition letters and an optional number of days. In
        // the letters, < means older than the version, and its absence means equal to it; b
        // refuses, while a line without b only warns.
        const char* rules;
        const char* app;
        double version;
        const char* bnm;
        std::uint32_t flags;
        // Compared with the rule's last field: a rule with 30 passes at 29 and refuses at 30, and
        // one with -1 passes even at 999.
        std::int32_t days;
        const char* expected;
    };
    // Neighbouring rows differ in one detail, so a failure points at the rule that broke. 2.6.1
    // matches 2.61, since later dots are dropped, and 5.5b matches 5.5. The pel rows refuse app
    // version 9.0, so the version they compare is not the app's. With two lines for one app the
    // first that applies decides, hence the pair in both orders. An unknown letter such as x
    // disables its line, j wants exactly "appstore", and n passes over a client when either flag
    // bit is set.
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
        // A gate remembers the warnings it has given, so each row gets a new one.
        GateSetup setup;
        setup.text = row.rules;
        setup.flags = row.flags;
        setup.days = row.days;
        Versions gate = setup.make();
        EXPECT_EQ(verdict(gate, row.app, row.version, row.bnm), row.expected)
            << row.rules << " / " << row.app << " " << row.version;
    }
}

TEST(VersionGateTest, NothingToCheckAndNewInstallLinesStopTheRecording)
{
    // Each triple lacks one input: the rules, the app or the version. The last would count as
    // older than 3 if 0.0 were compared like any other version.
    for (const auto& [text, app, version] : {std::tuple{"", "pip", 2.0}, std::tuple{"pip,3,<b", "", 2.0},
                                              std::tuple{"pip,3,<b", "pip", 0.0}}) {
        GateSetup setup;
        setup.text = text;
        Versions gate = setup.make();
        EXPECT_EQ(verdict(gate, app, version), "");
        EXPECT_FALSE(gate.recordClientApp());
    }
    GateSetup setup;
    setup.text = "pip,3,<bn,0";
    // With this bit the n line lets the client pass, so the verdict alone cannot show that the
    // line's version matched; recordClientApp does.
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
    // Closing the warning first shows that the silence below comes from the once-per-run memory,
    // not from a warning still open.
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
    // Both lines apply to this client, the second because pel ignores the app name. The log
    // capture spans both gates, but only this one has a pel line, so the count below shows that
    // checking went on past the first match.
    upper.text = "pad,3,<b,0\npel,9,<b,0";
    Versions upperGate = upper.make();
    EXPECT_EQ(verdict(upperGate, "pad", 1.0, "", true), "");
    EXPECT_TRUE(upper.warnings.empty());
    EXPECT_EQ(log.count("Pelrano App update required v=1.00-"), 1u) << "every applying line is logged";
}

} // namespace
} // namespace pelrano::testing
