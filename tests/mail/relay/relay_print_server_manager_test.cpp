/*
 * Checks when the print server manager starts, refuses, repeats and stops its relay checks, and
 * what its status line shows meanwhile. Most tests drive it through idle, the periodic step, or
 * through checkNow, the manual one, and move the fixture's clock by hand. The fixture's fake
 * readers, accessors, senders and watchers record the job chains they are given and count how many
 * were made and are alive. The timing rests on one value, lastCheckTime: a check is due once more
 * than the set interval has passed since it, and code that wants an earlier check moves it back.
 */
#include "mail/relay/relay_print_server_manager.h"

#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "mail/support/relay_manager_fixture.h"
#include "platform/support/loop_helpers.h"

namespace pelrano::test {
namespace {

// Starting a check puts lastCheckTime at now less the interval plus 300 seconds. With 15 minutes
// that is 600 seconds ago, which leaves the 5 minutes shown. The comparison is strict, so at
// exactly 900 seconds no check starts and the 0 minutes left are shown as 1. At 601 seconds the
// 299 left give 4.
TEST_F(RelayPrintServerManagerTest, IdleStepShowsTheStateAndStartsTheChecksThatFallDue)
{
    const struct {
        const char* name;
        std::uint32_t switches;
        std::int16_t minutes;
        double sinceLastCheck; // seconds; < 0: lastCheckTime stays 0
        bool servicePanel;
        bool readerBusy;
        int mailChecks;
        int cloudChecks;
        const char* status;
    } rows[] = {
        {"relays off", 0, 15, -1, false, false, 0, 0, ""},
        {"service panel", PreferencesFlag::proxyEmail, 15, -1, true, false, 0, 0, "Running as service"},
        {"manual", PreferencesFlag::proxyEmail, 0, -1, false, false, 0, 0, "Manual checking"},
        {"manual negative", PreferencesFlag::proxyEmail, -3, -1, false, false, 0, 0, "Manual checking"},
        {"manual while busy", PreferencesFlag::proxyEmail, 0, -1, false, true, 0, 0, ""},
        // First step after start: the check runs at once; it is due again 300 s on.
        {"first step", PreferencesFlag::proxyEmail, 15, -1, false, false, 1, 0, "Checking in 5 minute(s)"},
        // 30 s left: truncated to 0, shown as 1.
        {"half a minute left", PreferencesFlag::proxyEmail, 15, 870, false, false, 0, 0,
         "Checking in 1 minute(s)"},
        {"minutes truncate", PreferencesFlag::proxyEmail, 15, 601, false, false, 0, 0,
         "Checking in 4 minute(s)"},
        {"exactly due", PreferencesFlag::proxyEmail, 15, 900, false, false, 0, 0, "Checking in 1 minute(s)"},
        {"past due", PreferencesFlag::proxyEmail, 15, 901, false, false, 1, 0, "Checking in 5 minute(s)"},
        {"busy check keeps its status", PreferencesFlag::proxyEmail, 15, 901, false, true, 0, 0, ""},
        {"cloud wins", PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 15, -1, false, false, 0, 1,
         "Checking in 5 minute(s)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runs.readerChains.clear();
        runs.cloudChains.clear();
        display.status.clear();
        // Both switches are cleared first, as the settings are shared by all rows and a switch
        // from the row before would stay on.
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 0);
        settings.setFlag(row.switches, 1);
        settings.proxyCheckMins = row.minutes;
        settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        display.servicePanel = row.servicePanel;
        // A new manager for each row starts with lastCheckTime at 0, which makes a check due at
        // its first step.
        ProxyPrintServerManager relay(services());
        if (row.readerBusy) {
            // The busy state is asked of a reader, so one has to exist before it can be busy. The
            // chain and status this leaves behind are cleared so that the row sees just what idle
            // does.
            relay.checkMailRelay(); // makes the reader
            runs.readerChains.clear();
            display.status.clear();
        }
        // The mark is set after the preparing check, which a busy reader would have refused.
        runs.readerBusy = row.readerBusy;
        if (row.sinceLastCheck >= 0)
            relay.setLastCheckTime(clock - row.sinceLastCheck);
        relay.idle();
        EXPECT_EQ(static_cast<int>(runs.readerChains.size()), row.mailChecks);
        EXPECT_EQ(static_cast<int>(runs.cloudChains.size()), row.cloudChecks);
        EXPECT_EQ(display.status, row.status);
        runs.readerBusy = false;
    }
}

// Two delays are at work: 300 seconds from the start of a check, as a fallback if it never reports
// its end, and the full interval from the moment it does.
TEST_F(RelayPrintServerManagerTest, AutomaticChecksFollowTheIntervalFromTheEndOfTheLastCheck)
{
    settings.proxyCheckMins = 10;
    manager().idle();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    EXPECT_EQ(markerOf(runs.readerChains[0].get()), "mail scan");
    // A check that never ends lets the next one fall due 300 s after it started.
    clock += 300;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    clock += 1;
    manager().idle();
    ASSERT_EQ(runs.readerChains.size(), 2u);
    // The end of a check restarts the full interval.
    clock += 30;
    // The end sets lastCheckTime to now, so the 300-second fallback no longer applies and 601
    // seconds must pass.
    manager().checkFinished(1);
    clock += 600;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 2u);
    clock += 1;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 3u);
}

// resetCheckTimer(false) begins the hold-off and resetCheckTimer(true) lifts it. A manual check is
// refused just like an automatic one, and the 60th second still belongs to the hold-off.
TEST_F(RelayPrintServerManagerTest, HoldOffRefusesEveryCheckForSixtySeconds)
{
    const struct {
        const char* name;
        bool release; // resetCheckTimer(true) after the hold-off began
        double wait;
        int checks;
    } rows[] = {
        {"within the hold-off", false, 59, 0},
        {"at its end", false, 60, 0},
        {"after it", false, 61, 1},
        {"released at once", true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runs.readerChains.clear();
        ProxyPrintServerManager relay(services());
        relay.resetCheckTimer(false);
        if (row.release)
            relay.resetCheckTimer(true);
        clock += row.wait;
        relay.checkNow();
        EXPECT_EQ(static_cast<int>(runs.readerChains.size()), row.checks);
    }
    // An automatic check that fell due during the hold-off starts on the first step after it.
    runs.readerChains.clear();
    ProxyPrintServerManager relay(services());
    relay.resetCheckTimer(false);
    // The refused step must not use up the due check; otherwise the step after the hold-off would
    // find nothing to do for minutes.
    relay.idle();
    EXPECT_TRUE(runs.readerChains.empty());
    clock += 61;
    relay.idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
}

TEST_F(RelayPrintServerManagerTest, ChecksAreRefusedWhileTheirSessionRunsOrTheAccountIsIncomplete)
{
    // A running mail session blocks a new mail check.
    manager().checkNow();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    // The fake reader does not run its chain, so the test sets by hand that the session is still
    // going on.
    runs.readerBusy = true;
    manager().checkNow();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    runs.readerBusy = false;

    // An empty server does nothing, and the status keeps the idle texts.
    settings.relayMailAccount.setServer("");
    // With no server there is nothing to connect to, so no chain is added to the first one.
    manager().checkNow();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    EXPECT_TRUE(logger.has("Checking Email Proxy imap.example.org"));

    // A cloud check is not blocked by a running cloud session: its jobs join it.
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
    manager().checkNow();
    // The first cloud check has made the accessor. The second hands its chain to that same
    // accessor, hence two chains but one accessor.
    runs.cloudBusy = true;
    manager().checkNow();
    EXPECT_EQ(runs.cloudChains.size(), 2u);
    EXPECT_EQ(runs.accessorsMade, 1);
}

// The folder job has to come first in the chain, because the scan works in that folder. The server
// kind decides whether the job makes the folder or asks for it, and other kinds start no check.
TEST_F(RelayPrintServerManagerTest, CloudCheckPutsTheFolderJobBeforeTheScan)
{
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    const struct {
        std::uint8_t kind;
        const char* chain; // empty: no check
    } rows[] = {
        {40, "folder /Pelrano make > cloud scan"},
        {4, "folder /Pelrano ask > cloud scan"},
        {5, ""},
        {0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        runs.cloudChains.clear();
        settings.cloudRelayServer.setKind(row.kind);
        ProxyPrintServerManager relay(services());
        relay.checkNow();
        std::string chain;
        if (!runs.cloudChains.empty()) {
            // The chain is walked through getNext and written as one line, so that the order of
            // the jobs is compared along with their names.
            for (ProtocolJob* job = runs.cloudChains[0].get(); job != nullptr; job = job->getNext())
                chain += (chain.empty() ? "" : " > ") + markerOf(job);
        }
        EXPECT_EQ(chain, row.chain);
        // The mail reader stays unused while the cloud relay is switched on.
        EXPECT_TRUE(runs.readerChains.empty());
    }
}

// An error while the jobs are being built must not leave the check due, or each idle step would
// try again and fill the log.
TEST_F(RelayPrintServerManagerTest, AFailedJobStartIsLoggedAndTheNextCheckFallsDueInFiveMinutes)
{
    scanJobFails = true;
    manager().idle();
    EXPECT_TRUE(runs.readerChains.empty());
    EXPECT_TRUE(logger.has("Error creating email job: no scan 105")) << testing::PrintToString(logger.lines);
    // With the 15-minute interval this is 600 seconds ago, so 300 remain, the same delay as after
    // a check that did start.
    EXPECT_DOUBLE_EQ(manager().lastCheckTime(), clock + (5 - 15) * 60.0);
    scanJobFails = false;
    // One second over the 300 makes the check due under the strict comparison.
    clock += 301;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
}

// The first row meets every condition and the second adds the cloud relay, which does not stop the
// watcher. Each row after that drops one condition, so a watcher there would point to the
// condition that is not honoured.
TEST_F(RelayPrintServerManagerTest, WatcherRunsOnlyForAnAutomaticImapAccountThatAsksForIt)
{
    const struct {
        const char* name;
        std::uint32_t switches;
        std::int16_t minutes;
        std::uint8_t protocol;
        std::uint64_t options;
        const char* server;
        bool watched;
    } rows[] = {
        {"imap with idle", PreferencesFlag::proxyEmail, 15, 1, EmailAccountInfo::kOptionIdle,
         "imap.example.org", true},
        {"both relays", PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 15, 1,
         EmailAccountInfo::kOptionIdle, "imap.example.org", true},
        {"manual", PreferencesFlag::proxyEmail, 0, 1, EmailAccountInfo::kOptionIdle, "imap.example.org",
         false},
        {"cloud only", PreferencesFlag::proxyCloud, 15, 1, EmailAccountInfo::kOptionIdle, "imap.example.org",
         false},
        {"pop", PreferencesFlag::proxyEmail, 15, 2, EmailAccountInfo::kOptionIdle, "pop.example.org", false},
        {"no idle option", PreferencesFlag::proxyEmail, 15, 1, 0, "imap.example.org", false},
        {"no server", PreferencesFlag::proxyEmail, 15, 1, EmailAccountInfo::kOptionIdle, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        idlersMade = 0;
        // The pointer is cleared because the watcher of the row before is gone along with its
        // manager.
        lastIdler = nullptr;
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 0);
        settings.setFlag(row.switches, 1);
        settings.proxyCheckMins = row.minutes;
        settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        settings.relayMailAccount.setProtocol(row.protocol);
        settings.relayMailAccount.setOptions(row.options);
        settings.relayMailAccount.setServer(row.server);
        ProxyPrintServerManager relay(services());
        // Two steps must share one watcher: the first makes it and both poll it, which gives 2
        // polls for 1 watcher.
        relay.idle();
        relay.idle();
        EXPECT_EQ(idlersMade, row.watched ? 1 : 0);
        if (row.watched) {
            ASSERT_NE(lastIdler, nullptr);
            EXPECT_EQ(lastIdler->polls, 2);
        }
    }
    // Each row's manager has ended by now, and its watcher had to end with it.
    EXPECT_EQ(idlersAlive, 0);
}

// A mail that cannot be read ends the reader's run, so the mails behind it need a new pass. The
// bound keeps a mailbox full of such mails from holding one check for ever.
TEST_F(RelayPrintServerManagerTest, APassEndedAtAnUnreadableMailGoesOnWithANewPassWithinItsBound)
{
    manager().checkNow();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    // Each pass ends at a mail the reader cannot read; the check goes on once that run ended.
    for (int pass = 1; pass <= ProxyPrintServerManager::kMaxResumedPasses; ++pass) {
        manager().resumeMailScan();
        // The new pass may not start inside the call, since the reader is still finishing the old
        // run. It is put off to the event loop.
        EXPECT_EQ(runs.readerChains.size(), static_cast<std::size_t>(pass)) << "not while the run ends";
        ASSERT_TRUE(test::stepUntilIdle(loop));
        ASSERT_EQ(runs.readerChains.size(), static_cast<std::size_t>(pass + 1));
        EXPECT_EQ(markerOf(runs.readerChains.back().get()), "mail scan");
    }
    // Past the bound the rest waits for the next check, which has the bound anew.
    manager().resumeMailScan();
    // Both calls are past the bound and neither may start a pass, so the total stays at the first
    // check plus the allowed passes.
    manager().resumeMailScan();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(),
              static_cast<std::size_t>(ProxyPrintServerManager::kMaxResumedPasses + 1));
    EXPECT_TRUE(
        logger.has("Relay mail check: too many mails could not be read; the rest waits for the next check"));
    manager().resetCheckTimer(true);
    manager().checkNow();
    // The count is taken after the new check has started, so the one chain added below is a
    // resumed pass and shows that the bound began anew.
    const std::size_t checked = runs.readerChains.size();
    manager().resumeMailScan();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(), checked + 1);

    // A relay stopped meanwhile starts nothing.
    manager().resumeMailScan();
    manager().stop();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(), checked + 1);
    EXPECT_EQ(runs.alive, 0);
}

// Stopping ends the reader, the sender and the watcher, yet the manager remains usable: a later
// idle step makes the parts it needs again.
TEST_F(RelayPrintServerManagerTest, StopEndsAllRelayWorkAndTheNextCheckFallsDueAtOnce)
{
    settings.relayMailAccount.setOptions(EmailAccountInfo::kOptionIdle);
    manager().idle();
    manager().checkFinished(0); // publishes an invitation: a sender exists
    acceptLastSend();
    // This invitation is queued without being sent, to tell apart what stop does to published and
    // to queued ones.
    auto* waiting = new ProxyInvite();
    waiting->generate();
    manager().queuedInvites().append(waiting);
    ASSERT_TRUE(manager().hasActiveInvite());
    ASSERT_EQ(runs.readersMade, 1);
    ASSERT_EQ(runs.sendersMade, 1);
    ASSERT_EQ(idlersAlive, 1);
    // The hold-off time is noted first, as stop resets the time of the last check but must leave a
    // running hold-off in force.
    const double holdOff = manager().holdOffTime();

    manager().stop();
    EXPECT_EQ(runs.alive, 0);
    EXPECT_EQ(idlersAlive, 0);
    EXPECT_EQ(display.refreshes, 1);
    // Zero is the value of a new manager, which is why the next step starts a check at once.
    EXPECT_DOUBLE_EQ(manager().lastCheckTime(), 0.0);
    EXPECT_DOUBLE_EQ(manager().holdOffTime(), holdOff);
    // The published invitation is deactivated, so the first check after a restart replaces it.
    EXPECT_FALSE(manager().hasActiveInvite());
    // A queued invitation waits for the next sending.
    EXPECT_EQ(manager().queuedInvites().count(), 1);

    manager().idle();
    EXPECT_EQ(runs.readersMade, 2);
    EXPECT_EQ(runs.readerChains.size(), 2u);
    EXPECT_EQ(idlersMade, 2);
}

// Errors from checking and from sending are kept in separate texts, each cleared by the next
// action of its own kind. While one is kept, idle shows it in place of the countdown.
TEST_F(RelayPrintServerManagerTest, KeptErrorsHoldTheStatusLineUntilTheNextCheckOrSend)
{
    manager().idle();
    ASSERT_NE(runs.readerSink, nullptr);
    DataBuffer detail;
    detail.appendBytes("S: NO login refused", 19);
    // The sink is the one the manager handed to its reader, so the error takes the way it would
    // take from a real session. The status line gets the short text and the log the detail.
    runs.readerSink->showError(UString("Login refused"), UString(), detail);
    EXPECT_EQ(display.status, "Login refused");
    EXPECT_EQ(utf8Of(manager().checkErrorText()), "Login refused");
    EXPECT_TRUE(logger.has("S: NO login refused"));
    // After 60 of the 300 seconds no check is due, so this step only redraws the status line.
    clock += 60;
    manager().idle();
    EXPECT_EQ(display.status, "Login refused");

    // The next check clears it.
    clock += 900;
    manager().idle();
    EXPECT_EQ(display.status, "Checking in 5 minute(s)");

    // A sending error holds the line until the next sending.
    manager().checkFinished(0);
    ASSERT_NE(runs.senderSink, nullptr);
    runs.senderSink->showError(UString("Relay denied"), UString(), detail);
    clock += 60;
    manager().idle();
    EXPECT_EQ(display.status, "Relay denied");
    // The invitation is still queued because its send was not accepted. Sending it again clears
    // the kept error before a new result is known.
    manager().checkFinished(0); // sends the queued invitation again
    EXPECT_TRUE(manager().sendErrorText().isEmpty());
    // The status sinks pass the busy marks on.
    runs.readerSink->setBusy(true);
    runs.readerSink->showStatus(UString("Reading"));
    EXPECT_EQ(display.status, "Reading");
    EXPECT_EQ(display.busyMarks, (std::vector<bool>{true, true}));
}

// Without a codec no payload can be read or written, so neither an automatic nor a manual check
// may start.
TEST_F(RelayPrintServerManagerTest, AnUnusablePayloadCodecStopsTheRelays)
{
    ProxyPrintServerManager::Services s = services();
    // The service is a function, so the exception for the three-character alphabet arises when the
    // manager calls it. The manager has to catch it there and log it, since the test would
    // otherwise end with the exception.
    s.payloadCodec = [] { return RelayPayloadCodec("phrase", "ABC"); };
    ProxyPrintServerManager relay(std::move(s));
    // A null codec is how the manager marks the failure, so callers have to test the pointer
    // before they use it.
    EXPECT_EQ(relay.payloadCodec(), nullptr);
    relay.idle();
    relay.checkNow();
    EXPECT_TRUE(runs.readerChains.empty());
    EXPECT_TRUE(
        logger.has("Relays stopped: relay payload unusable: Relay payload alphabet is no permutation of "
                   "Base64's 105"))
        << testing::PrintToString(logger.lines);
}

} // namespace
} // namespace pelrano::test
