#include <gtest/gtest.h>

#include "core/streams/data_stream.h"
#include "core/support/app_error.h"
#include "core/text/string_list.h"
#include "settings/email_account_info.h"
#include "settings/support/record_bytes.h"

namespace pelrano {
namespace {

void writeAccount(DataStream& out, const EmailAccountInfo& account)
{
    out.writeObjectVersion(EmailAccountInfo::kVersion);
    out.writeObject(account);
}

void readAccount(DataStream& in, EmailAccountInfo& account)
{
    in.readObjectVersion(EmailAccountInfo::kVersion);
    in.readObject(account);
    in.popObjectVersion();
}

EmailAccountInfo& fill(EmailAccountInfo& account)
{
    account.setName(UString("Relay"));
    account.setServer(UString("imap.example.org"));
    account.setUserName(UString("printer"));
    account.setPassword(UString("pw"));
    account.setPort(993);
    account.setProtocol(EmailAccountInfo::kProtocolIMAP);
    account.setOptions(0x200000000208ULL);
    account.setSSL(1);
    account.setFilterSinceDays(7);
    account.setMaxMessages(50);
    account.setResource(UString("res"));
    account.setDomainUser(UString("dom"));
    account.setFlag(0x8, true);
    SMTPAccount& out = account.getOutgoing();
    out.setServer("smtp.example.org");
    out.setFromAddress("print@example.org");
    out.setFromName(UString("Print Room"));
    out.setUseAuthentication(1);
    out.setUserName(UString("sender"));
    out.setPassword(UString("spw"));
    out.setPort(587);
    out.setOptions(0x25);
    out.aliases().append(new EmailAddressAlias(UString("a@example.org"), UString("A"), UString("x")));
    out.aliases().append(new EmailAddressAlias(UString("b@example.org")));
    return account;
}

TEST(EmailAccountInfoTest, RoundTripAtCurrentVersion)
{
    EmailAccountInfo account;
    fill(account);
    RecordStream out(27);
    writeAccount(out, account);

    EmailAccountInfo back;
    readAccount(*readerOf(bytesOf(out), 27), back);
    EXPECT_EQ(utf8(back.getName()), "Relay");
    EXPECT_EQ(utf8(back.getServer()), "imap.example.org");
    EXPECT_EQ(utf8(back.getUserName()), "printer");
    EXPECT_EQ(utf8(back.getPassword()), "pw");
    EXPECT_EQ(back.getPort(), 993);
    EXPECT_EQ(back.getProtocol(), 1);
    EXPECT_EQ(back.getOptions(), 0x200000000208ULL);
    EXPECT_EQ(back.getSSL(), 1);
    EXPECT_EQ(back.getFilterSinceDays(), 7);
    EXPECT_EQ(back.getMaxMessages(), 50);
    EXPECT_EQ(utf8(back.getResource()), "res");
    EXPECT_EQ(utf8(back.getDomainUser()), "dom");
    EXPECT_EQ(back.getFlags(), account.getFlags());
    EXPECT_EQ(utf8(back.getAccountId()), utf8(account.getAccountId()));
    const SMTPAccount& o = back.getOutgoing();
    EXPECT_EQ(utf8(o.getServer()), "smtp.example.org");
    EXPECT_EQ(utf8(o.getFromAddress()), "print@example.org");
    EXPECT_EQ(utf8(o.getFromName()), "Print Room");
    EXPECT_EQ(o.usesAuthentication(), 1);
    EXPECT_EQ(utf8(o.getUserName()), "sender");
    EXPECT_EQ(utf8(o.getPassword()), "spw");
    EXPECT_EQ(o.getPort(), 587);
    EXPECT_EQ(o.getOptions(), 0x25);
    ASSERT_EQ(o.aliases().count(), 2);
    EXPECT_EQ(utf8(o.aliases().get(0)->displayName()), "A");
    EXPECT_EQ(utf8(o.aliases().get(0)->extraText()), "x");
    EXPECT_EQ(utf8(o.aliases().get(1)->address()), "b@example.org");

    // Secrets travel as protected texts: no clear password in the record's bytes.
    EXPECT_EQ(bytesOf(out).find("spw"), std::string::npos);
    EXPECT_EQ(cutsReadWithoutFailure(bytesOf(out), 27,
                                     [](DataStream& s) {
                                         EmailAccountInfo a;
                                         readAccount(s, a);
                                     }),
              0);
    const std::string later = Bytes().header(27).i16(161).data;
    EXPECT_EQ(appErrorOf([&] {
                  EmailAccountInfo a;
                  readAccount(*readerOf(later, 27), a);
              }).code,
              133);
}

// The record of a given version, written out from the format table.
Bytes accountHead(std::int16_t version)
{
    return Bytes()
        .header(27)
        .i16(version)
        .text("N")
        .text("srv")
        .secret("dXNlcg==")
        .secret("cGFzcw==")
        .u16(110)
        .i32(2);
}

TEST(EmailAccountInfoTest, OlderVersionsFromTheFormatTable)
{
    struct Case {
        const char* name;
        std::int16_t version;
        Bytes options;
        std::uint64_t expectOptions;
        std::int32_t expectFlags;
    };
    // Outgoing part of versions 12 to 41: server, from, auth, login, password, options, port, from
    // name; versions below 12 keep the login and password as plain texts.
    const Case cases[] = {
        {"v10 int16 options widened with sign", 10, Bytes().i16(-2), 0xFFFFFFFFFFFFFFFEULL & ~0x10000ULL, 0},
        {"v60 moves option bits into flags", 60, Bytes().i32(0x4002), 0, 0x3},
        {"v120 drops option 0x10000", 120, Bytes().i64(0x10008), 0x8, 0},
    };
    for (const Case& c : cases) {
        Bytes b = accountHead(c.version);
        b.data += c.options.data;
        b.u8(0).i32(0).i16(0);
        b.text("smtp").text("from@x");
        b.u8(1);
        if (c.version < 12)
            b.text("lu").text("lp");
        else
            b.secret("bHU=").secret("bHA=");
        b.u8(0x1).i32(465);
        if (c.version >= 13)
            b.text("From Name");
        if (c.version >= 102)
            b.i32(0);
        else if (c.version >= 42)
            b.i32(2).text("one@x").text("two@x");
        if (c.version >= 15)
            b.text("resource");
        if (c.version >= 43)
            b.text("domain");
        if (c.version >= 86)
            b.i32(0);

        EmailAccountInfo account;
        account.setFlag(0x10, true);
        readAccount(*readerOf(b.data, 27), account);
        EXPECT_EQ(account.getOptions(), c.expectOptions) << c.name;
        EXPECT_EQ(account.getFlags() & 0xF, c.expectFlags) << c.name;
        EXPECT_EQ(utf8(account.getUserName()), "user") << c.name;
        EXPECT_EQ(utf8(account.getPassword()), "pass") << c.name;
        EXPECT_EQ(account.getPort(), 110) << c.name;
        const SMTPAccount& out = account.getOutgoing();
        EXPECT_EQ(utf8(out.getUserName()), "lu") << c.name;
        EXPECT_EQ(utf8(out.getPassword()), "lp") << c.name;
        EXPECT_EQ(out.getPort(), 465) << c.name;
        EXPECT_EQ(utf8(out.getFromName()), c.version >= 13 ? "From Name" : "") << c.name;
        EXPECT_EQ(utf8(account.getResource()), c.version >= 15 ? "resource" : "") << c.name;
        EXPECT_EQ(utf8(account.getDomainUser()), c.version >= 43 ? "domain" : "") << c.name;
        const bool textAliases = c.version >= 42 && c.version < 102;
        ASSERT_EQ(out.aliases().count(), textAliases ? 2 : 0) << c.name;
        if (textAliases) {
            EXPECT_EQ(utf8(out.aliases().get(1)->address()), "two@x");
            EXPECT_TRUE(out.aliases().get(1)->displayName().isEmpty());
        }
    }
}

TEST(EmailAccountInfoTest, StringListAliasesOfVersion50WriteBackAsObjects)
{
    Bytes b = accountHead(50);
    b.i32(0).u8(0).i32(0).i16(0);
    b.text("smtp").text("from@x").u8(0).secret("").secret("").u8(0).i32(25).text("");
    b.i32(2).text("one@x").text("two@x");
    b.text("").text("");
    EmailAccountInfo account;
    readAccount(*readerOf(b.data, 27), account);
    ASSERT_EQ(account.getOutgoing().aliases().count(), 2);

    RecordStream out(27);
    writeAccount(out, account);
    EmailAccountInfo back;
    readAccount(*readerOf(bytesOf(out), 27), back);
    ASSERT_EQ(back.getOutgoing().aliases().count(), 2);
    EXPECT_EQ(utf8(back.getOutgoing().aliases().get(0)->address()), "one@x");
    EXPECT_EQ(utf8(back.getOutgoing().aliases().get(1)->address()), "two@x");
}

TEST(EmailAccountInfoTest, NewRecordAndDescribe)
{
    EmailAccountInfo account;
    EXPECT_FALSE(account.isSupportedProtocol());
    EXPECT_TRUE(account.isEmpty());
    EXPECT_FALSE(account.isConfigured());
    UString line;
    EXPECT_EQ(utf8(account.describe(line, false)),
              "Account: Protocol=0  SSL=0 ICS=0 Outgoing{ SMTP: :25 SSL=0 ICS=0 } ");

    fill(account);
    account.setOption(EmailAccountInfo::kOptionExchange2013, true);
    account.setOption(EmailAccountInfo::kOptionDisableOAuth, true);
    account.setLastAuthMethod(3);
    EXPECT_EQ(
        utf8(account.describe(line, true)),
        "Account: IMAP \"Relay\" imap.example.org:993 SSL=1 ICS=1 Exchange2013 domainUser=dom resource=res "
        "filterSinceDays=7 maxMessages=50 Auth: printer/**** DisableOAuth lastAuthMethod=3 Outgoing{ SMTP: "
        "smtp.example.org:587 SSL=1 ICS=1 from: \"Print Room\" <print@example.org> Auth: sender/**** } ");
    account.setPassword(UString());
    EXPECT_NE(utf8(account.describe(line, true)).find("printer/<no password>"), std::string::npos);
}

TEST(EmailAccountInfoTest, CredentialsAndProtocols)
{
    EmailAccountInfo account;
    account.setProtocol(EmailAccountInfo::kProtocolEWS);
    account.setUserName(UString("u"));
    account.setPassword(UString("p"));
    EXPECT_TRUE(account.isConfigured());
    account.setProtocol(EmailAccountInfo::kProtocolIMAP);
    EXPECT_FALSE(account.isConfigured());

    account.setUserName(UString("@placeholder"));
    EXPECT_FALSE(account.hasCredentials());

    account.setUserName(UString("me"));
    account.setPassword(UString());
    account.setServer(UString("imap.GMAIL.com"));
    EXPECT_TRUE(account.isGoogleIMAPServer());
    EXPECT_TRUE(account.hasCredentials());
    EXPECT_FALSE(account.usesPassword());
    account.setOption(EmailAccountInfo::kOptionDisableOAuth, true);
    EXPECT_FALSE(account.hasCredentials());
    EXPECT_TRUE(account.usesPassword());

    UString name;
    const bool supported[] = {false, true, true, true, false, true, false};
    for (std::uint8_t p = 0; p < 7; ++p) {
        account.setProtocol(p);
        EXPECT_EQ(account.isSupportedProtocol(), supported[p]) << int(p);
    }
    EXPECT_EQ(utf8(mailProtocolName(name, 2)), "POP");
    EXPECT_EQ(utf8(mailProtocolName(name, 5)), "5");
}

TEST(EmailAccountInfoTest, OptionsFlagsAndRestartRule)
{
    EmailAccountInfo account;
    EXPECT_EQ(account.setOption(0x40, true), 1);
    EXPECT_FALSE(account.testOption(0x40));
    EXPECT_FALSE(account.testOption(0x80));
    EXPECT_TRUE(account.testOption(0xC0));
    EXPECT_EQ(account.setOption(0x40, true), 0);

    struct Step {
        std::int32_t from;
        std::int32_t to;
        bool restarts;
    };
    const Step steps[] = {{0, 7, true}, {30, 7, false}, {7, 0, true}, {5, 10, true}, {5, 5, false}};
    for (const Step& s : steps) {
        EmailAccountInfo a;
        a.setFilterSinceDays(s.from);
        a.setFlag(EmailAccountInfo::kFlagRestart, false);
        a.setFilterSinceDays(s.to);
        EXPECT_EQ(a.testFlag(EmailAccountInfo::kFlagRestart), s.restarts) << s.from << "->" << s.to;
        EmailAccountInfo m;
        m.setMaxMessages(static_cast<std::int16_t>(s.from));
        m.setFlag(EmailAccountInfo::kFlagRestart, false);
        m.setMaxMessages(static_cast<std::int16_t>(s.to));
        EXPECT_EQ(m.testFlag(EmailAccountInfo::kFlagRestart), s.restarts) << s.from << "->" << s.to;
    }
}

TEST(EmailAccountInfoTest, AccountIdentifierCacheAndForms)
{
    EmailAccountInfo account;
    account.setUserName(UString("Me"));
    account.setServer(UString("Mail.Example.org"));
    account.setProtocol(1);
    UString expected;
    accountIdFor(expected, UString("me"), UString("mail.example.org"), UString(), 1, false);
    const std::string id = utf8(account.getAccountId());
    EXPECT_EQ(id, utf8(expected));
    EXPECT_EQ(id.size(), 64U);

    UString prefix;
    account.getAccountId().substring(prefix, 0, 4);
    EXPECT_FALSE(account.matchesAccountId(prefix));
    account.getAccountId().substring(prefix, 0, 5);
    EXPECT_TRUE(account.matchesAccountId(prefix));
    account.getAccountId().substring(prefix, 1, 6);
    EXPECT_FALSE(account.matchesAccountId(prefix));

    UString alternate;
    account.buildAlternateAccountId(alternate);
    EXPECT_NE(utf8(alternate), id);
    // Changing bit 45 alone drops the cache; the new identifier is the alternate form.
    account.setOption(EmailAccountInfo::kOptionDigestId | 0x8, true);
    EXPECT_EQ(utf8(account.getAccountId()), id);
    account.setOption(EmailAccountInfo::kOptionDigestId | 0x8, false);
    account.setOption(EmailAccountInfo::kOptionDigestId, true);
    EXPECT_EQ(utf8(account.getAccountId()), utf8(alternate));
    // A server that differs only in case drops the cache but yields the same identifier.
    const std::string digestId = utf8(account.getAccountId());
    account.setServer(UString("MAIL.example.org"));
    EXPECT_EQ(utf8(account.getAccountId()), digestId);
}

TEST(EmailAccountInfoTest, ChangePasswordFollowsSharedOutgoingLogin)
{
    EmailAccountInfo account;
    account.setUserName(UString("me"));
    account.setPassword(UString("old"));
    account.getOutgoing().setPassword(UString("old"));
    account.changePassword(UString("new"));
    EXPECT_EQ(utf8(account.getOutgoing().getPassword()), "old"); // no authentication outgoing
    EXPECT_EQ(utf8(account.getPassword()), "new");

    account.getOutgoing().setUseAuthentication(1);
    account.changePassword(UString("newer"));
    EXPECT_EQ(utf8(account.getOutgoing().getPassword()), "old");
    account.getOutgoing().setPassword(UString("newer"));
    account.changePassword(UString("third"));
    EXPECT_EQ(utf8(account.getOutgoing().getPassword()), "third");

    EmailAccountInfo copy;
    copy.setDomainUser(UString("keep"));
    fill(account);
    copy.copyFrom(account);
    EXPECT_EQ(utf8(copy.getDomainUser()), "keep");
    EXPECT_EQ(copy.getFlags(), static_cast<std::int32_t>(EmailAccountInfo::kFlagRestart));
    EXPECT_EQ(copy.getOutgoing().aliases().count(), 0);
    EXPECT_EQ(utf8(copy.getOutgoing().getServer()), "smtp.example.org");
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.getOutgoing().getPort(), 25);
}

TEST(SMTPAccountTest, SenderTextsAndAddresses)
{
    SMTPAccount account;
    UString text;
    EXPECT_EQ(utf8(account.describe(text, true)), "SMTP: :25 SSL=0 ICS=0 from: \"\" <> <noAuth>");
    account.setFromAddress("me@x.org");
    account.setFromName(UString("Sales, North"));
    account.aliases().append(new EmailAddressAlias(UString("b@x.org"), UString(), UString("eb")));
    account.aliases().append(new EmailAddressAlias(UString("B@x.org"), UString("Bee"), UString()));
    account.aliases().append(new EmailAddressAlias(UString("me@x.org"), UString("Alias"), UString("em")));

    EXPECT_EQ(utf8(account.formatFrom(text)), "\"Sales, North\" <me@x.org>");
    EXPECT_EQ(utf8(account.formatSender(text, UString("b@X.org"))), "Bee <b@X.org>");
    EXPECT_EQ(utf8(account.formatSender(text, UString("other@x.org"))), "\"Sales, North\" <other@x.org>");
    EXPECT_EQ(utf8(account.extraTextFor(UString("me@x.org"))), "");
    EXPECT_EQ(utf8(account.extraTextFor(UString("B@x.org"))), "eb");
    EXPECT_EQ(account.addressCount(), 4);
    EXPECT_TRUE(account.isOwnAddress(UString("ME@x.org")));
    EXPECT_FALSE(account.isOwnAddress(UString("nobody@x.org")));

    account.setFromName(UString());
    EXPECT_EQ(utf8(account.formatSender(text, UString("other@x.org"))), "other@x.org");
    account.setFromAddress(UString());
    EXPECT_EQ(account.addressCount(), 3);

    StringList list;
    list.append(new UString("zz@x.org"));
    list.append(new UString("b@X.ORG"));
    UString found("unchanged");
    account.findOwnAddressIn(found, list);
    EXPECT_EQ(utf8(found), "b@x.org");
    StringList none;
    account.findOwnAddressIn(found, none);
    EXPECT_EQ(utf8(found), "b@x.org");

    EXPECT_EQ(account.setOption(SMTPAccount::kOptionNoPipelining, true), 1);
    EXPECT_EQ(account.setOption(SMTPAccount::kOptionNoPipelining, true), 0);
    EXPECT_EQ(account.setOption(SMTPAccount::kOptionSSL, false), 0);
    EXPECT_EQ(account.getOptions(), SMTPAccount::kOptionNoPipelining);
    account.setOption(SMTPAccount::kOptionEWS, true);
    EXPECT_EQ(utf8(account.describe(text, false)), "EWSOUT: :25 SSL=0 ICS=0");
    EXPECT_EQ(defaultSMTPPort(true), 465);
    EXPECT_EQ(defaultSMTPPort(false), 25);
}

TEST(SMTPAccountTest, DisplayNamesBecomeQuotedStringsWhereNeeded)
{
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"John Smith", "John Smith"},
        {"Smith, John", "\"Smith, John\""},
        {"john@home", "\"john@home\""},
        {"Sales \"North\"", "\"Sales \\\"North\\\"\""},
        {"back\\slash, Inc", "\"back\\\\slash, Inc\""},
        {"", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UString out("stale");
        EXPECT_EQ(utf8(quoteDisplayName(out, UString(row.name))), row.written);
    }
}

} // namespace
} // namespace pelrano
