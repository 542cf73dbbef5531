#include <gtest/gtest.h>

#include "core/streams/data_stream.h"
#include "core/support/app_error.h"
#include "core/time/date_time.h"
#include "settings/authorisation_manager.h"
#include "settings/helper_app.h"
#include "settings/printer_settings.h"
#include "settings/support/record_bytes.h"
#include "settings/user_access.h"

namespace pelrano {
namespace {

constexpr std::int16_t kSettingsVersion = 27;

TEST(PrinterSettingsTest, RoundTripKeepsNameTimeSettingsAndFlags)
{
    PrinterSettings record;
    record.setPrinterName(UString("Office Laser"));
    record.setLastUsedTime(123456.5);
    record.settings().add("k", "v");
    record.settings().put("n", 3);
    record.setFlag(PrinterSettings::kNeedsAuthentication, 1);
    record.setFlag(0x100, 1); // bits the program does not use are kept
    RecordStream out(kSettingsVersion);
    out.writeObject(record);

    PrinterSettings back;
    readerOf(bytesOf(out), kSettingsVersion)->readObject(back);
    EXPECT_EQ(back.lastUsedTime(), 123456.5);
    EXPECT_EQ(utf8(back.printerName()), "Office Laser");
    EXPECT_TRUE(back.settings().isEqual(&record.settings()));
    EXPECT_EQ(back.settings().get(1)->type, KeyValue::kNumber);
    EXPECT_EQ(back.flags(), 0x102);
    EXPECT_EQ(cutsReadWithoutFailure(bytesOf(out), kSettingsVersion,
                                     [](DataStream& s) {
                                         PrinterSettings r;
                                         s.readObject(r);
                                     }),
              0);
}

TEST(PrinterSettingsTest, RecordOfVersion20HasNoFlagWord)
{
    const std::string bytes = Bytes().header(20).f64(42.0).text("P1").i32(1).u8(0).text("a").text("b").data;
    PrinterSettings record;
    record.setFlag(PrinterSettings::kHidden, 1);
    readerOf(bytes, 27)->readObject(record); // the reader's own version does not matter
    EXPECT_EQ(utf8(record.printerName()), "P1");
    EXPECT_EQ(utf8(record.settings().valueOf("a")), "b");
    EXPECT_EQ(record.flags(), PrinterSettings::kHidden); // not read: the word keeps its value

    PrinterSettings fresh;
    EXPECT_NEAR(fresh.lastUsedTime(), nowAbsoluteTime(), 5.0);
    EXPECT_EQ(fresh.flags(), 0);
}

TEST(PrinterSettingsTest, FlagsSetAndClearOnlyTheirBits)
{
    PrinterSettings record;
    record.setFlag(PrinterSettings::kHidden, 0);
    EXPECT_EQ(record.flags(), 0);
    record.setFlag(PrinterSettings::kHidden, 1);
    record.setFlag(PrinterSettings::kHidden, 1);
    record.setFlag(PrinterSettings::kClientsMaySavePassword, 7);
    EXPECT_EQ(record.flags(), 0x5);
    EXPECT_EQ(record.testFlag(PrinterSettings::kNeedsAuthentication), 0);
    EXPECT_EQ(record.testFlag(0x6), 1);
    record.setFlag(PrinterSettings::kHidden, 0);
    EXPECT_EQ(record.flags(), 0x4);
}

TEST(UserAccessTest, RoundTripFixtureAndOrder)
{
    UserAccess user(UString("alice"), UString("s3cret"));
    user.setThirdText(UString("carried"));
    RecordStream out(kSettingsVersion);
    out.writeObject(user);
    // Third text and user name as texts, the password as a protected text (Base64 of "s3cret").
    EXPECT_EQ(bytesOf(out),
              Bytes().header(kSettingsVersion).text("carried").text("alice").secret("czNjcmV0").data);
    UserAccess back;
    readerOf(bytesOf(out), kSettingsVersion)->readObject(back);
    UserAccess copy(back);
    EXPECT_EQ(utf8(copy.thirdText()), "carried");
    EXPECT_EQ(utf8(copy.userName()), "alice");
    EXPECT_EQ(utf8(copy.password()), "s3cret");
    EXPECT_EQ(cutsReadWithoutFailure(bytesOf(out), kSettingsVersion,
                                     [](DataStream& s) {
                                         UserAccess r;
                                         s.readObject(r);
                                     }),
              0);

    UserAccess upper(UString("Alice"), UString());
    UserAccess bob(UString("bob"), UString());
    EXPECT_EQ(UserAccess::compareByName(&user, &upper, nullptr), 0);
    EXPECT_EQ(UserAccess::compareByName(&user, &bob, nullptr), -1);
    EXPECT_EQ(UserAccess::compareByName(&bob, &upper, nullptr), 1);
}

TEST(HelperAppTest, RoundTripAndTruncation)
{
    HelperApp app(UString("pdf"), UString("/usr/bin/viewer"));
    RecordStream out(kSettingsVersion);
    out.writeObject(app);
    EXPECT_EQ(bytesOf(out), Bytes().header(kSettingsVersion).text("pdf").text("/usr/bin/viewer").data);
    HelperApp back;
    readerOf(bytesOf(out), kSettingsVersion)->readObject(back);
    EXPECT_EQ(utf8(back.fileType()), "pdf");
    EXPECT_EQ(utf8(back.applicationPath()), "/usr/bin/viewer");
    EXPECT_EQ(cutsReadWithoutFailure(bytesOf(out), kSettingsVersion,
                                     [](DataStream& s) {
                                         HelperApp r;
                                         s.readObject(r);
                                     }),
              0);
}

TEST(AuthorisationManagerTest, HoldersComeBackWithTokensAndAccount)
{
    AuthorisationManager manager;
    AuthorisationHolder* holder =
        manager.holderFor(AuthorisationInfo(1, UString("imap.gmail.com"), UString("Me@Example.com")));
    holder->setAccessToken(UString("access-1"));
    holder->setRefreshToken(UString("refresh-1"));
    EXPECT_EQ(manager.holderFor(AuthorisationInfo(1, UString("IMAP.gmail.com"), UString("me@example.com"))),
              holder);
    EXPECT_EQ(manager.findHolder(AuthorisationInfo(5, UString("imap.gmail.com"), UString("me@example.com"))),
              nullptr);

    RecordStream out(kSettingsVersion);
    out.writeObjectVersion(AuthorisationManager::kStoredVersion);
    manager.write(out);
    EXPECT_EQ(bytesOf(out), Bytes()
                                .header(kSettingsVersion)
                                .i16(1)
                                .i32(1)
                                .u16(0x626F)
                                .i16(1)
                                .text("imap.gmail.com")
                                .text("Me@Example.com")
                                .secret("YWNjZXNzLTE=")
                                .secret("cmVmcmVzaC0x")
                                .data);

    auto readManager = [](DataStream& s, AuthorisationManager& m) {
        s.readObjectVersion(AuthorisationManager::kStoredVersion);
        m.read(s);
        s.popObjectVersion();
    };
    AuthorisationManager back;
    readManager(*readerOf(bytesOf(out), kSettingsVersion), back);
    ASSERT_EQ(back.holders().count(), 1);
    const AuthorisationHolder* read = back.holders().get(0);
    EXPECT_EQ(read->info().kind, 1);
    EXPECT_EQ(utf8(read->info().host), "imap.gmail.com");
    EXPECT_EQ(utf8(read->info().account), "Me@Example.com");
    EXPECT_EQ(utf8(read->accessToken()), "access-1");
    EXPECT_EQ(utf8(read->refreshToken()), "refresh-1");
    UString name;
    EXPECT_EQ(utf8(read->info().getKindName(name)), "Gmail");
    EXPECT_EQ(utf8(AuthorisationInfo(4, UString(), UString()).getKindName(name)), "Gmail");

    EXPECT_EQ(cutsReadWithoutFailure(bytesOf(out), kSettingsVersion,
                                     [&](DataStream& s) {
                                         AuthorisationManager m;
                                         readManager(s, m);
                                     }),
              0);
    // A newer holder version than the reader knows is refused.
    const std::string later = Bytes().header(kSettingsVersion).i16(2).i32(0).data;
    EXPECT_EQ(appErrorOf([&] {
                  AuthorisationManager m;
                  readManager(*readerOf(later, kSettingsVersion), m);
              }).code,
              133);
}

TEST(SettingsRecordFactoryTest, KnownCodesAndRefusal)
{
    const std::uint16_t known[] = {0x41, 0x44, 0x48, 0x6137, 0x626F, 0x636E};
    for (std::uint16_t code : known) {
        auto record = createSettingsRecord(code);
        ASSERT_NE(record, nullptr) << code;
        EXPECT_EQ(record->classCode(), code);
    }
    EXPECT_EQ(createSettingsRecord(0x43), nullptr);
    List<HelperApp> apps(true);
    const std::string unknown = Bytes().header(kSettingsVersion).i32(1).u16(0x4242).data;
    EXPECT_EQ(appErrorOf([&] { readerOf(unknown, kSettingsVersion)->readObjectList(apps); }).code, 115);
    const std::string tooMany = Bytes().header(kSettingsVersion).i32(10000001).data;
    EXPECT_EQ(appErrorOf([&] { readerOf(tooMany, kSettingsVersion)->readObjectList(apps); }).code, 105);
}

} // namespace
} // namespace pelrano
