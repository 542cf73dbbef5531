// The account helper's answers: the request table through the helper's own code with a test PAM
// module in a private PAM folder, and the built helper program for input it must refuse.

#include "settings/accounts/pam_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/system/run_command.h"
#include "settings/account_checker.h"
#include "settings/accounts/account_helper.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTestService = "pelrano-test";

std::string pamStack(const char* module)
{
    return std::string("auth required ") + module + "\naccount required " + module + "\n";
}

std::string requestFor(const std::string& user, const std::string& password, std::uint8_t checks = 3,
                       const std::string& service = kTestService)
{
    AccountRequest request;
    request.service = service;
    request.userName = user;
    request.password = password;
    request.checks = checks;
    return encodeAccountRequest(request);
}

HelperCaller rootCaller()
{
    return HelperCaller{0, "root", {0}};
}

class AccountHelperAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeWholeFile(m_folder.dir() + kTestService, pamStack(PELRANO_FAKE_PAM_MODULE));
    }

    AccountAnswer answer(std::string bytes, const HelperCaller& caller = rootCaller(), long serviceGroup = -1)
    {
        return answerAccountRequest(bytes, caller, serviceGroup, m_folder.path().c_str());
    }

    test::TempFolder m_folder;
};

TEST_F(AccountHelperAnswers, RequestTable)
{
    const std::string good = requestFor("anna", "right-pw");
    const struct {
        const char* name;
        std::string bytes;
        AccountAnswer answer;
    } cases[] = {
        {"good", good, AccountAnswer::Accepted},
        {"wrong password", requestFor("anna", "wrong"), AccountAnswer::Refused},
        {"unknown user", requestFor("bert", "right-pw"), AccountAnswer::Refused},
        {"locked account", requestFor("locked", "right-pw"), AccountAnswer::Refused},
        {"locked account, password only", requestFor("locked", "right-pw", kCheckPassword),
         AccountAnswer::Accepted},
        {"empty password", requestFor("anna", ""), AccountAnswer::Refused},
        {"empty user name", requestFor("", "right-pw"), AccountAnswer::Refused},
        {"password differs in case", requestFor("anna", "Right-pw"), AccountAnswer::Refused},
        {"over-long password", requestFor("anna", std::string(kMaxAccountPassword + 1, 'p')),
         AccountAnswer::BadRequest},
        {"truncated", good.substr(0, good.size() - 3), AccountAnswer::BadRequest},
        {"extra bytes", good + "\n", AccountAnswer::BadRequest},
        {"NUL cuts the password short", requestFor("anna", std::string("right-pw\0tail", 13)),
         AccountAnswer::BadRequest},
        {"service outside the PAM folder", requestFor("anna", "right-pw", 3, "../pelrano-test"),
         AccountAnswer::BadRequest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.bytes), c.answer) << c.name;
}

TEST_F(AccountHelperAnswers, OnlyTheServiceGroupAndRootCheckOtherAccounts)
{
    const HelperCaller anna{1000, "anna", {1000}};
    const HelperCaller bert{1001, "bert", {1001, 20}};
    const HelperCaller service{998, "pelrano", {998}};
    EXPECT_EQ(answer(requestFor("anna", "right-pw"), anna, 998), AccountAnswer::Accepted) << "own account";
    EXPECT_EQ(answer(requestFor("anna", "right-pw"), bert, 998), AccountAnswer::NotAllowed);
    EXPECT_EQ(answer(requestFor("anna", "wrong"), bert, 998), AccountAnswer::NotAllowed) << "nothing learnt";
    EXPECT_EQ(answer(requestFor("anna", "right-pw"), service, 998), AccountAnswer::Accepted);
    EXPECT_EQ(answer(requestFor("anna", "right-pw"), bert, 20), AccountAnswer::Accepted)
        << "a supplementary group counts";
    EXPECT_EQ(answer(requestFor("anna", "right-pw"), service, -1), AccountAnswer::NotAllowed)
        << "without the service's group";
}

// The built program: input it must refuse gets the refusal line and its code, whatever the bytes.
TEST(AccountHelperProgram, RefusesBadInputWithoutCrashing)
{
    const std::string good = requestFor("anna", "right-pw");
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"nothing", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"extra bytes", good + "x"},
        {"over-long", std::string(kMaxAccountRequest + 100, '\x01')},
        {"much more than a request", std::string(1 << 20, '\xff')},
        {"text", "anna:right-pw\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = runCommand({PELRANO_ACCOUNT_HELPER}, 10s, {c.input, true});
        EXPECT_EQ(result.output, "2\n") << c.name;
        EXPECT_EQ(result.exitStatus, 2) << c.name;
    }
    const CommandResult withArgument = runCommand({PELRANO_ACCOUNT_HELPER, "x"}, 10s, {good, true});
    EXPECT_EQ(withArgument.output, "2\n") << "the helper takes no arguments";
}

// The service's side: a helper that cannot be run, or does not answer in time, refuses with a
// reason; the helper's refusal has none.
TEST(AccountHelperProgram, RunFailuresRefuseWithAReason)
{
    test::TempFolder folder;
    AccountRequest request;
    request.service = kTestService;
    request.userName = "anna";
    request.password = "right-pw";

    HelperOutcome missing = runAccountHelper(folder.dir() + "pelrano-auth", request);
    EXPECT_EQ(missing.answer, AccountAnswer::Refused);
    EXPECT_EQ(missing.failure, "cannot run pelrano-auth: No such file or directory");

    const std::string slow = folder.dir() + "slow";
    test::writeWholeFile(slow, "#!/bin/sh\nexec sleep 30\n");
    ::chmod(slow.c_str(), 0755);
    HelperOutcome late = runAccountHelper(slow, request, 300ms);
    EXPECT_EQ(late.answer, AccountAnswer::Refused);
    EXPECT_EQ(late.failure, "pelrano-auth did not answer in time");

    const std::string chatty = folder.dir() + "chatty";
    test::writeWholeFile(chatty, "#!/bin/sh\necho 0 but more\n");
    ::chmod(chatty.c_str(), 0755);
    HelperOutcome unclear = runAccountHelper(chatty, request);
    EXPECT_EQ(unclear.answer, AccountAnswer::Refused);
    EXPECT_EQ(unclear.failure, "pelrano-auth gave no answer");
}

// The whole way of a system-account check: the account checker runs the built helper, which
// reads the system's PAM folder (root only: a test service file is put there for the test).
TEST(AccountHelperProgram, SystemAccountCheckerAsksTheHelper)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a service file in /etc/pam.d needs root";
    const std::string service = "pelrano-unit-" + std::to_string(::getpid());
    const std::string path = std::string("/etc/pam.d/") + service;
    test::writeWholeFile(path, pamStack(PELRANO_FAKE_PAM_MODULE));
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{path};
    WorkstationSources sources;
    sources.hostName = [] { return std::string("lab"); };
    SystemAccountChecker checker(service, sources, PELRANO_ACCOUNT_HELPER);
    const struct {
        const char* user;
        const char* password;
        int result;
    } cases[] = {{"anna", "right-pw", 1}, {"anna", "wrong", 0}, {"locked", "right-pw", 0}, {"bert", "", 0}};
    for (const auto& c : cases) {
        UString reason;
        EXPECT_EQ(checker.checkWindowsLogon(UString(c.user), UString(c.password), 1, reason), c.result)
            << c.user << " / " << c.password;
        EXPECT_TRUE(reason.isEmpty()) << c.user;
    }
}

} // namespace
} // namespace pelrano
