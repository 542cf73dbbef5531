/*
 * Follows relay invitations through the print server manager: made at the end of a check, queued,
 * sent by mail, published once the send is accepted, and dropped when they expire or go unseen.
 * The fixture supplies a settable clock, the settings with the published list, and recorders that
 * keep the job chains instead of running them. A test plays one check by calling noteInviteMessage
 * for each invitation mail found and then checkFinished with the number of mails. That order
 * matters, because checkFinished judges misses by what was noted before it.
 */
#include "mail/relay/relay_print_server_manager.h"

#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"
#include "mail/mime/mime_message.h"
#include "mail/relay/relay_mail.h"
#include "mail/support/recording_reader.h"
#include "mail/support/relay_manager_fixture.h"
#include "settings/printer_settings.h"

namespace pelrano::test {
namespace {

// A stored invitation without a time stamp cannot be continued, so the first check clears the list
// and starts afresh with a single invitation.
TEST_F(RelayPrintServerManagerTest, FirstCheckAfterStartReplacesTheStoredInvitations)
{
    // Read back from the settings file: no time stamp, so inactive.
    ProxyInvite* first = publish(0, false);
    ProxyInvite* second = publish(0, false);
    // The ids are copied first because the check takes both invitations off the published list,
    // and the pointers should not be used after that.
    const UString firstId = first->codeText();
    const UString secondId = second->codeText();
    // The scan meets both printer-list mails and deletes them.
    EXPECT_FALSE(manager().noteInviteMessage(firstId));
    EXPECT_FALSE(manager().noteInviteMessage(secondId));
    manager().checkFinished(0);
    EXPECT_TRUE(logger.has("Found invite messages: 0"));
    EXPECT_EQ(published().count(), 0);
    // The new invitation waits in the queue and not in the published list, since nothing has
    // confirmed yet that its mail went out.
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    ProxyInvite& fresh = *manager().queuedInvites().get(0);
    EXPECT_DOUBLE_EQ(fresh.created(), clock);
    EXPECT_NE(fresh.codeText(), firstId);
    EXPECT_EQ(test::texts(manager().newInviteIds()), std::vector<std::string>{utf8Of(fresh.codeText())});
    EXPECT_TRUE(logger.has("Sending messages: 1"));
    // Nothing inactive is left: no job brings the next check forward.
    EXPECT_EQ(lastSend().getNext(), nullptr);

    // Acceptance is what moves the invitation from the queue to the published list and saves the
    // settings.
    acceptLastSend();
    EXPECT_EQ(manager().queuedInvites().count(), 0);
    ASSERT_EQ(published().count(), 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(manager().findInvite(published().get(0)->codeText()), published().get(0));
}

// The limit is exclusive: at exactly 14400 seconds the invitation stays, and one second later it
// is replaced.
TEST_F(RelayPrintServerManagerTest, AnInvitationIsRenewedFourHoursAfterItWasMade)
{
    const struct {
        double age;
        bool renewed;
    } rows[] = {{3 * 3600.0, false}, {4 * 3600.0, false}, {4 * 3600.0 + 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        // The published list and the recorded chains belong to the fixture and outlast each row's
        // manager, so they are emptied by hand.
        published().clear();
        runs.senderChains.clear();
        ProxyPrintServerManager relay(services());
        relay.checkFinished(0);
        // Reporting the message as sent publishes the invitation; without it there would be
        // nothing to age below.
        lastSend().messageSent(0);
        ASSERT_EQ(published().count(), 1);
        ProxyInvite* kept = published().get(0);
        // Setting the creation time back leaves the clock alone, so the manager's other timers are
        // not disturbed.
        kept->setCreated(clock - row.age);
        // The check keeps the invitation's printer-list mail.
        EXPECT_TRUE(relay.noteInviteMessage(kept->codeText()));
        relay.checkFinished(1);
        EXPECT_EQ(relay.queuedInvites().count(), row.renewed ? 1 : 0);
        // The first chain is the one that published the invitation, so a renewal shows as the
        // second.
        EXPECT_EQ(runs.senderChains.size(), row.renewed ? 2u : 1u);
        if (row.renewed) {
            EXPECT_FALSE(relay.isInviteActive(*kept));
            // The expired invitation's message goes at a check brought forward.
            ProtocolJob* after = lastSend().getNext();
            ASSERT_NE(after, nullptr);
            // The recorder does not run chains, so the following job is taken off and run in an
            // engine of its own to see its effect.
            std::unique_ptr<ProtocolJob> completed = lastSend().unlinkNext();
            relay.setLastCheckTime(clock);
            test::RecordingReader engine(loop);
            ProtocolJobManagerListener listener; // the engine outlives its chain
            engine.setListener(&listener);
            engine.setCurrentJob(std::move(completed)); // starts it
            // The last check is moved back so that one minute of the 15 remains: 900 - 60 = 840
            // seconds before now.
            EXPECT_DOUBLE_EQ(relay.lastCheckTime(), clock - 15 * 60 + 60);
        }
    }
}

// An invitation counts as missed when a check ends without its mail having been noted. Two misses
// only show the notice; the third ends the invitation.
TEST_F(RelayPrintServerManagerTest, AMissedInvitationShowsTheNoticeAndIsRenewedAfterThreeMisses)
{
    const char* notice = "Sent emails don't appear to be received on the email server";
    manager().checkFinished(0);
    acceptLastSend();
    ASSERT_TRUE(manager().hasActiveInvite());
    const UString sentId = published().get(0)->codeText();

    for (int miss = 1; miss <= 2; ++miss) {
        SCOPED_TRACE(miss);
        runs.senderChains.clear();
        // The text is emptied in each pass so that the notice found afterwards comes from this
        // check and not from the one before.
        manager().checkErrorText().clear();
        manager().checkFinished(0);
        EXPECT_EQ(utf8Of(manager().checkErrorText()), notice);
        EXPECT_TRUE(logger.has(notice));
        EXPECT_TRUE(runs.senderChains.empty());
        EXPECT_TRUE(manager().queuedInvites().isEmpty());
        EXPECT_TRUE(manager().hasActiveInvite());
    }
    // A check that reported its own error keeps that text.
    manager().checkErrorText() = UString("Login refused");
    // This is the third miss. It counts although the check had an error of its own, and the notice
    // gives way to that error.
    manager().checkFinished(0);
    EXPECT_EQ(utf8Of(manager().checkErrorText()), "Login refused");
    // The third miss deactivates the invitation; the next check deletes its message and
    // publishes a new one.
    EXPECT_FALSE(manager().hasActiveInvite());
    // Deactivating and renewing fall into different checks. The next scan needs the invitation
    // inactive to have its mail deleted before a new one goes out.
    EXPECT_TRUE(runs.senderChains.empty());
    EXPECT_FALSE(manager().noteInviteMessage(sentId));
    manager().checkFinished(0);
    EXPECT_EQ(published().count(), 0);
    EXPECT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(runs.senderChains.size(), 1u);
}

TEST_F(RelayPrintServerManagerTest, SeeingTheSentInvitationEndsTheMisses)
{
    manager().checkFinished(0);
    acceptLastSend();
    const UString id = published().get(0)->codeText();
    // One mail is reported as found, yet the check is a miss, because the sent id was not noted.
    // The number alone does not decide.
    manager().checkFinished(1);
    manager().checkFinished(1);
    EXPECT_EQ(manager().missedChecks(), 2);
    EXPECT_TRUE(manager().noteInviteMessage(id));
    EXPECT_TRUE(manager().newInviteSeen());
    // The mark set by noteInviteMessage is read when the check ends, and the count of misses drops
    // to zero at once instead of by one.
    manager().checkFinished(1);
    EXPECT_EQ(manager().missedChecks(), 0);
    EXPECT_TRUE(manager().hasActiveInvite());
    // Only the latest publication's id counts as seen.
    manager().inviteSent();
    EXPECT_FALSE(manager().newInviteSeen());
    ProxyInvite* older = publish(60);
    // The older invitation is active and its mail is kept, but seeing it says nothing about
    // whether the latest mail arrived.
    EXPECT_TRUE(manager().noteInviteMessage(older->codeText()));
    EXPECT_FALSE(manager().newInviteSeen());
}

// The upkeep after a check runs in steps: inactive invitations are removed, a busy sender ends the
// work, expired ones are deactivated, and then a queued or new invitation is sent.
TEST_F(RelayPrintServerManagerTest, NoNewInvitationWhileTheSenderIsBusyOrOneIsQueued)
{
    // A busy sender stops the upkeep after the inactive invitations went.
    manager().checkFinished(0);
    acceptLastSend();
    ProxyInvite* sent = published().get(0);
    EXPECT_TRUE(manager().noteInviteMessage(sent->codeText()));
    // Five hours is past the four-hour limit, so this invitation would be renewed if the upkeep
    // got that far.
    sent->setCreated(clock - 5 * 3600.0);
    publish(0, false);
    runs.senderBusy = true;
    manager().checkFinished(1);
    // The inactive invitation published above is gone and the expired one remains.
    EXPECT_EQ(published().count(), 1);
    EXPECT_TRUE(manager().isInviteActive(*sent)); // expiry is not reached
    EXPECT_EQ(runs.senderChains.size(), 1u);
    EXPECT_TRUE(manager().queuedInvites().isEmpty());

    // The same check with the sender free renews the expired invitation.
    runs.senderBusy = false;
    manager().checkFinished(1);
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(runs.senderChains.size(), 2u);
    // Its sending failed: it stays queued, and the next check sends it again and makes no other.
    const UString queuedId = manager().queuedInvites().get(0)->codeText();
    // No acceptance was reported for the last send, so the invitation is still queued. Making
    // another here would pile up a new one with each failed attempt.
    manager().checkFinished(0);
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(manager().queuedInvites().get(0)->codeText(), queuedId);
    EXPECT_EQ(runs.senderChains.size(), 3u);
    // The repeated send carries one mail, not one for each attempt.
    EXPECT_EQ(lastSend().queue()->count(), 1);
}

TEST_F(RelayPrintServerManagerTest, NoteInviteMessageKeepsOnlyMessagesOfActiveInvitations)
{
    ProxyInvite* active = publish(60);
    ProxyInvite* inactive = publish(0, false);
    // This one is over the four-hour limit but still marked active, as no check has ended since it
    // was published.
    ProxyInvite* expiredNotYetCleared = publish(5 * 3600.0);
    const struct {
        UString id;
        bool keep;
    } rows[] = {
        {active->codeText(), true},
        {inactive->codeText(), false},
        // Expiry takes effect at the end of a check, not while it scans.
        {expiredNotYetCleared->codeText(), true},
        {UString("12345"), false},
        {UString(""), false},
        // Ids compare exactly.
        {UString(" ") += active->codeText(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8Of(row.id));
        EXPECT_EQ(manager().noteInviteMessage(row.id), row.keep);
        EXPECT_EQ(manager().isInviteActive(row.id), row.keep);
    }
    // Noting a message does not remove anything: the inactive invitation can still be found by its
    // id and by its key, which are separate lookups.
    EXPECT_TRUE(manager().hasInvite(inactive->codeText()));
    EXPECT_TRUE(manager().hasInviteKey(inactive->randomBytesText()));
    EXPECT_FALSE(manager().hasInviteKey(UString("other")));
}

TEST_F(RelayPrintServerManagerTest, InvitationsOfferOnlyListedPrintersThatAreNeitherHiddenNorProtected)
{
    // "Gone" has settings but is not in the printer list, while "Unlisted settings" is listed
    // without any settings. The list decides whether a printer exists, and the settings can only
    // take it away. Names are matched with their case, so "office" is not "Office".
    settings.getPrinterSettings(UString("Office"));
    settings.getPrinterSettings(UString("Hidden"))->setFlag(PrinterSettings::kHidden, 1);
    settings.getPrinterSettings(UString("Protected"))->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    settings.getPrinterSettings(UString("Gone"));
    const struct {
        const char* printer;
        bool offered;
    } rows[] = {
        {"Office", true}, {"Unlisted settings", true}, {"Hidden", false}, {"Protected", false},
        {"Gone", false},  {"office", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printer);
        EXPECT_EQ(manager().offersPrinter(UString(row.printer)), row.offered);
    }

    // The printer list carries exactly the offered printers, under the invitation's key text.
    manager().checkFinished(0);
    ProxyInvite& invite = *manager().queuedInvites().get(0);
    CMIMEMessage mail(sentMailText().c_str(), static_cast<std::int64_t>(sentMailText().size()));
    const RelayMailHeader head(mail.getHeader());
    EXPECT_EQ(head.classify(4242), RelayMailKind::PrinterList);
    EXPECT_EQ(head.invitationText(), invite.codeText());
    EXPECT_EQ(utf8Of(head.fieldValue("X-Pelrano-Name")), "Front Office");
    EXPECT_EQ(utf8Of(head.fieldValue("To")), "relay@example.org");
    EXPECT_EQ(test::texts(lastSend().queue()->front().recipients),
              std::vector<std::string>{"relay@example.org"});
    DataBuffer plain;
    // The invitation's code text can be read in the mail header, whereas its key text and the
    // printers are inside the enciphered payload and need the manager's codec.
    decipherRelayPayload(plain, mail, *manager().payloadCodec());
    const std::string xml(reinterpret_cast<const char*>(plain.data()),
                          static_cast<std::size_t>(plain.length()));
    EXPECT_NE(xml.find("<type>pei</type>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<seq>" + utf8Of(invite.randomBytesText()) + "</seq>"), std::string::npos) << xml;
    // The whole element is compared as one string, so a hidden or protected printer between the
    // two names would be noticed too.
    EXPECT_NE(xml.find("<printers><printer>Office</printer><printer>Unlisted settings</printer></printers>"),
              std::string::npos)
        << xml;
}

TEST_F(RelayPrintServerManagerTest, AnEmptyPrinterListIsPublishedAllTheSame)
{
    // With no printer to offer, the mail still goes out with an empty element, so a reader can
    // tell an empty list from a missing one.
    printers.clear();
    manager().checkFinished(0);
    CMIMEMessage mail(sentMailText().c_str(), static_cast<std::int64_t>(sentMailText().size()));
    DataBuffer plain;
    decipherRelayPayload(plain, mail, *manager().payloadCodec());
    const std::string xml(reinterpret_cast<const char*>(plain.data()),
                          static_cast<std::size_t>(plain.length()));
    EXPECT_NE(xml.find("<printers></printers>"), std::string::npos) << xml;
}

TEST_F(RelayPrintServerManagerTest, InviteSentPublishesTheFirstQueuedInvitationOnly)
{
    // An empty queue only clears the seen mark.
    manager().inviteSent();
    EXPECT_EQ(published().count(), 0);
    EXPECT_EQ(saves, 0);

    // The test deletes neither invitation, as the queue takes them over. The pointers are kept to
    // show that the same object moves on to the published list.
    auto* a = new ProxyInvite();
    a->generate();
    auto* b = new ProxyInvite();
    b->generate();
    manager().queuedInvites().append(a);
    manager().queuedInvites().append(b);
    manager().inviteSent();
    ASSERT_EQ(published().count(), 1);
    EXPECT_EQ(published().get(0), a);
    EXPECT_EQ(manager().queuedInvites().get(0), b);
    // One save belongs to the one invitation published; the second stays queued and causes none.
    EXPECT_EQ(saves, 1);
}

TEST_F(RelayPrintServerManagerTest, CheckSoonBringsTheNextCheckWithinAMinute)
{
    settings.proxyCheckMins = 10;
    const struct {
        double sinceLastCheck;
        double after;
    } rows[] = {
        {120, 540},   // 2 min ago becomes 9 min ago
        {570, 570},   // 9 min 30 s ago: already sooner
        {540, 540},   // exactly 9 min: unchanged
        {1000, 1000}, // overdue: unchanged
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sinceLastCheck);
        manager().setLastCheckTime(clock - row.sinceLastCheck);
        manager().checkSoon();
        // The result is the larger of the time already passed and 540 seconds, the 10-minute
        // interval less one minute. A check that is due sooner is therefore not put off.
        EXPECT_DOUBLE_EQ(clock - manager().lastCheckTime(), row.after);
    }
}

TEST_F(RelayPrintServerManagerTest, CloudSwitchSendsInvitationsToTheCloudRelay)
{
    // The mail relay's sender is not used for a cloud relay's invitations.
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    manager().checkFinished(0);
    EXPECT_EQ(runs.sendersMade, 0);
    // The invitation is still made and queued; only the way it is sent differs.
    EXPECT_EQ(manager().queuedInvites().count(), 1);
}

} // namespace
} // namespace pelrano::test
