/*
 * Checks that relay file names are built and read back alike. The name holds a kind, a time with
 * one decimal and, in brackets, a Base64 id of two 32-bit numbers; reading takes only the kind and
 * the numbers from it. The first test makes names and parses them again under several locales, the
 * second feeds the parser names that are altered by hand.
 */
#include "mail/cloud/relay_file_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/support/text_helpers.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

TEST(RelayFileName, MadeNamesCarryKindTimeAndBothNumbers)
{
    // The id is both numbers as eight bytes, high byte first: 123456789 and 42 are 07 5B CD 15 00
    // 00 00 2A, which gives "B1vNFQAAACo=". Negative numbers go in as two's complement. The time
    // is rounded, so 12.46 becomes 12.5.
    const struct {
        std::int32_t relay;
        std::int32_t invitation;
        bool info;
        double time;
        const char* name;
    } rows[] = {
        {123456789, 42, true, 12.46, "Pelrano Info (12.5) [B1vNFQAAACo=].mevpl"},
        // Every "/" of the Base64 id becomes "_"; "+" stays.
        {2147483647, 1, false, 400.0, "Pelrano Job (400.0) [f____wAAAAE=].mevpl"},
        {-68174081, -1, false, 819000000.04, "Pelrano Job (819000000.0) [++++______8=].mevpl"},
        // A clock before 2001 gives a negative time.
        {1, 2, true, -5.0, "Pelrano Info (-5.0) [AAAAAQAAAAI=].mevpl"},
    };
    // The relay's other side reads the time with a point, whatever this side's locale.
    for (const auto& [category, locale] : test::kMachineFormLocales) {
        // Must be in force before the name is made, since the locale could turn the decimal point
        // into a comma.
        const test::ScopedLocale scoped(locale, category);
        ASSERT_TRUE(scoped.ok()) << locale << " is not installed (scripts/deps.sh generates it)";
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " under " + locale);
            const UString name = makeRelayFileName(row.relay, row.invitation, row.info, row.time);
            EXPECT_EQ(utf8Of(name), row.name);
            const auto parsed = parseRelayFileName(name);
            // Stops the test here, as parsed is dereferenced below. The time is not compared after
            // parsing.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(utf8Of(parsed->kind), row.info ? "printerList" : "job");
            EXPECT_EQ(parsed->relayNumber, row.relay);
            EXPECT_EQ(parsed->invitationNumber, row.invitation);
        }
    }
}

TEST(RelayFileName, ReadsOnlyTheExtensionThePrefixAndTheBracketedId)
{
    // Eight decoded bytes are needed: 11 characters without "=" suffice, 10 give only seven and
    // are refused, and further bytes are ignored. Characters outside the alphabet are skipped, "_"
    // reads as "/", and "=" ends the id. Prefix and extension are case-sensitive, and a folder in
    // front is refused. "Pelrano Jobs" passes because only its beginning is compared.
    const struct {
        const char* name;
        const char* kind; // null: not a relay file name
        std::int32_t relay;
        std::int32_t invitation;
    } rows[] = {
        {"Pelrano Info (12.5) [B1vNFQAAACo=].mevpl", "printerList", 123456789, 42},
        {"Pelrano Job [AAAAAQAAAAI=].mevpl", "job", 1, 2},
        {"Pelrano Jobs (1.0) [AAAAAQAAAAI=].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAAAQAAAAI].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAAAQAAAAI=xyz].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAAAQAAAAIAAAAD].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAA\nAQAA AAI=].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [_____wAAAAE=].mevpl", "job", -1, 1},
        {"Pelrano Job (1.0) [AAAA-QAAAAI=].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAA\xc3\xa9QAAAAI=].mevpl", "job", 1, 2},
        {"Pelrano Job (1.0) [AAAAAQAAAA].mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) [].mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) [            ].mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) [AAAAAQAAAAI=].MEVPL", nullptr, 0, 0},
        {"Pelrano Job (1.0) [AAAAAQAAAAI=].mevpl.tmp", nullptr, 0, 0},
        {"pelrano job (1.0) [AAAAAQAAAAI=].mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) ]AAAAAQAAAAI=[.mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) AAAAAQAAAAI=].mevpl", nullptr, 0, 0},
        {"Pelrano Job (1.0) [AAAAAQAAAAI=.mevpl", nullptr, 0, 0},
        {"Pelrano Job [x] [AAAAAQAAAAI=].mevpl", nullptr, 0, 0},
        {"/Pelrano/Pelrano Job (1.0) [AAAAAQAAAAI=].mevpl", nullptr, 0, 0},
        {"Pelrano Jo [AAAAAQAAAAI=].mevpl", nullptr, 0, 0},
        {".mevpl", nullptr, 0, 0},
        {"", nullptr, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parseRelayFileName(test::fromUtf8(row.name));
        // Rows with a null kind end here; their zero numbers are only fillers and are not
        // compared.
        ASSERT_EQ(parsed.has_value(), row.kind != nullptr);
        if (!parsed)
            continue;
        EXPECT_EQ(utf8Of(parsed->kind), row.kind);
        EXPECT_EQ(parsed->relayNumber, row.relay);
        EXPECT_EQ(parsed->invitationNumber, row.invitation);
    }
}

} // namespace
} // namespace pelrano
