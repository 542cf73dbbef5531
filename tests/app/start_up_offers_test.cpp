// What a desktop start ends with: the offer of automatic update checks, and the SendTo entry
// (its text, escaping, and its replacement at every start).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/send_to_entry.h"
#include "app/updater/application_updater.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(UpdateOfferTest, OnlyAVersionChangeWithChecksOffAsks)
{
    // A yes adds the auto-update bit, a no leaves runHidden as it was, and a row that isn't asked
    // keeps its flags even though its prepared answer is yes.
    const struct {
        bool newInstall;
        bool versionChanged;
        std::uint32_t flags;
        bool answer;
        bool asked;
        std::uint32_t after;
    } cases[] = {
        {false, true, 0, true, true, PreferencesFlag::autoUpdate},
        {false, true, PreferencesFlag::runHidden, false, true, PreferencesFlag::runHidden},
        {false, true, PreferencesFlag::autoUpdate, true, false, PreferencesFlag::autoUpdate},
        {true, true, 0, true, false, 0},
        {false, false, 0, true, false, 0},
    };
    for (const auto& c : cases) {
        // Copied for each row because offerAutoCheck changes the flags it is given.
        std::uint32_t flags = c.flags;
        std::string question;
        const bool asked = ApplicationUpdater::offerAutoCheck(c.newInstall, c.versionChanged, flags,
                                                              [&](const UString& text) {
                                                                  question = utf8Of(text);
                                                                  return c.answer;
                                                              });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(flags, c.after);
        // The question stays empty unless the callback ran, so this also catches a row that asks
        // but reports false.
        EXPECT_EQ(question, c.asked ? "Do you wish to enable automatic update checking?" : "");
    }
}

TEST(SendToEntryTest, TheEntryRunsTheProgramWithTheFilesAndIsReplaced)
{
    EXPECT_EQ(sendToEntryText("Send to Device @ Pelrano", "/usr/bin/pelrano"),
              "[Desktop Entry]\nType=Application\nName=Send to Device @ Pelrano\n"
              "Exec=\"/usr/bin/pelrano\" %F\nTerminal=false\n");
    // The line break in the name becomes a space. One backslash in the path ends up as four: the
    // Exec quoting doubles it and the escaping of string values doubles it again. A quote, dollar
    // or backtick gets two in front, and a percent sign is doubled so that it isn't read as a
    // field code.
    EXPECT_EQ(
        sendToEntryText("A\nB\\", "/opt/my \"p\" $x`y`\\50%/pelrano"),
        "[Desktop Entry]\nType=Application\nName=A B\\\\\n"
        "Exec=env \"/opt/my \\\\\"p\\\\\" \\\\$x\\\\`y\\\\`\\\\\\\\50%%/pelrano\" %F\nTerminal=false\n");

    const test::TempFolder folder;
    test::writeWholeFile(folder.file(kSendToEntryFileName), "old");
    ASSERT_TRUE(writeSendToEntry(folder.dir(), "An Gerät senden @ Pelrano", "/usr/bin/pelrano"));
    EXPECT_EQ(test::readWholeFile(folder.file(kSendToEntryFileName)),
              sendToEntryText("An Gerät senden @ Pelrano", "/usr/bin/pelrano"));
    // A single name shows that no second file stayed beside the replaced entry.
    EXPECT_EQ(folder.names(), std::vector<std::string>{kSendToEntryFileName});

    const std::string readOnly = folder.file("locked");
    ::mkdir(readOnly.c_str(), 0500);
    // Mode 0500 withholds write permission, which doesn't stop root, so the failure is checked
    // only as another user.
    if (::geteuid() != 0) {
        EXPECT_FALSE(writeSendToEntry(readOnly + "/", "x", "/usr/bin/pelrano"));
    }
}

} // namespace
} // namespace pelrano
