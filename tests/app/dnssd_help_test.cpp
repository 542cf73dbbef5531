// What the program says when phones cannot find it: the one-line note of the log, the status file
// and scripts/run's terminal reads as sentences in every language.
#include <gtest/gtest.h>

#include <string>

#include "app/dnssd_help.h"
#include "core/text/app_language.h"

namespace pelrano {
namespace {

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

constexpr const char* kDebian = "ID=debian\n";

class DnssdNoteTest : public ::testing::Test {
protected:
    void TearDown() override { AppLanguage::shared().setLanguage("en-us"); }
};

TEST_F(DnssdNoteTest, WhatIsMissingEndsItsSentenceBeforeTheCommands)
{
    AppLanguage::shared().setLanguage("en-us");
    const std::string opening =
        "The server is not announced on the network: phones and tablets cannot find it. ";
    const struct {
        const char* name;
        DnssdSetupState state;
        const char* note;
    } cases[] = {
        {"no daemon",
         {false, true},
         "Network discovery needs the Avahi service and its DNS-SD library. This computer lacks: the Avahi "
         "service avahi-daemon, in the package avahi-daemon. Install and start them as root in a terminal: "
         "apt install avahi-daemon; systemctl enable --now avahi-daemon"},
        {"no library",
         {true, false},
         "Network discovery needs the Avahi service and its DNS-SD library. This computer lacks: the DNS-SD "
         "library libdns_sd.so.1, in the package libavahi-compat-libdnssd1. Install and start them as root "
         "in "
         "a terminal: apt install libavahi-compat-libdnssd1; systemctl enable --now avahi-daemon"},
        {"neither",
         {false, false},
         "Network discovery needs the Avahi service and its DNS-SD library. This computer lacks: the Avahi "
         "service avahi-daemon, in the package avahi-daemon; the DNS-SD library libdns_sd.so.1, in the "
         "package "
         "libavahi-compat-libdnssd1. Install and start them as root in a terminal: apt install avahi-daemon "
         "libavahi-compat-libdnssd1; systemctl enable --now avahi-daemon"},
        {"both there, not running",
         {true, true},
         "Network discovery needs the Avahi service, which is not running. Start it as root in a terminal: "
         "systemctl enable --now avahi-daemon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(dnssdNotAnnouncedNote(kDebian, c.state)), opening + c.note) << c.name;
}

// In each language the note runs on one line with single blanks, and the sentence that says what
// to do starts after a full stop of the language.
TEST_F(DnssdNoteTest, EveryLanguageReadsAsSentences)
{
    for (const char* language :
         {"en-us", "en-uk", "cn", "da", "de", "fr", "it", "jp", "nl", "no", "pt", "ru", "sp", "sv"}) {
        SCOPED_TRACE(language);
        AppLanguage::shared().setLanguage(language);
        const std::string note = utf8(dnssdNotAnnouncedNote(kDebian, {false, false}));
        EXPECT_EQ(note.find('\r'), std::string::npos) << note;
        EXPECT_EQ(note.find('\n'), std::string::npos) << note;
        EXPECT_EQ(note.find("  "), std::string::npos) << note;
        // The last line of the help's text, the sentence after the list of what is missing.
        std::string help = utf8(AppLanguage::lookup("DNSSD_INSTALL_HELP"));
        const std::size_t lastBreak = help.find_last_of('\n');
        ASSERT_NE(lastBreak, std::string::npos) << help;
        const std::string after = help.substr(lastBreak + 1);
        const std::size_t at = note.find(after);
        ASSERT_NE(at, std::string::npos) << note;
        const std::string before = note.substr(0, at);
        EXPECT_TRUE(before.ends_with(". ") || before.ends_with("\xE3\x80\x82 ")) << note;
    }
}

} // namespace
} // namespace pelrano
