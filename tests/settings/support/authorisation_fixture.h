// The printer-authorisation fixture: settings whose account services are a fake that answers from
// a table, on a clock of the test's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "core/time/date_time.h"
#include "settings/account_checker.h"
#include "settings/preferences.h"
#include "settings/support/settings_fixture.h"

namespace pelrano::test {

// Answers from a table and records what it was asked and on which thread (workers may ask at
// once; read the records once they have ended): "right" is the right password of every account.
class FakeAccountChecker : public AccountChecker {
public:
    int checkWindowsLogon(const UString& userName, const UString& password, int useComputerName,
                          UString& reason) override
    {
        const std::lock_guard lock(m_mutex);
        calls.push_back("logon " + utf8(userName) + " " + std::to_string(useComputerName));
        threads.push_back(std::this_thread::get_id());
        reason = logonReason;
        return utf8(password) == "right" ? 1 : 0;
    }
    int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                       UString& reason, const CheckLog& log) override
    {
        const std::lock_guard lock(m_mutex);
        calls.push_back("ldap " + utf8(userName) + " " + utf8(server.getAddress()));
        threads.push_back(std::this_thread::get_id());
        log(UString("LDAP: fake line"));
        if (utf8(password) == "right")
            return 1;
        reason = "Invalid username or password";
        return 0;
    }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    UString logonReason;

private:
    std::mutex m_mutex;
};

// 1 accepted, 0 refused, -1 busy (not checked); -2 while no answer came.
inline int answerCode(Preferences::AuthorisationAnswer answer)
{
    switch (answer) {
    case Preferences::AuthorisationAnswer::accepted:
        return 1;
    case Preferences::AuthorisationAnswer::refused:
        return 0;
    case Preferences::AuthorisationAnswer::busy:
        return -1;
    }
    return -2;
}

class PrinterAuthorisation : public SettingsTest {
protected:
    PreferencesContext fakeContext()
    {
        PreferencesContext c = context();
        c.accountChecker = m_checker;
        // The test gives the checks in line their turns itself (settle).
        c.checkWake = [](std::chrono::milliseconds) {};
        return c;
    }

    // Runs `body` with settings of each type on a clock of their own, which the body steps; the
    // user list holds anna's right password.
    template <typename Body> void forEachType(std::initializer_list<std::int16_t> types, Body body)
    {
        for (const std::int16_t type : types) {
            std::chrono::steady_clock::time_point now{};
            PreferencesContext context = fakeContext();
            context.checkClock = [&now] { return now; };
            Preferences settings(context);
            settings.authorisationType = type;
            settings.userList.append(new UserAccess(UString("anna"), UString("right")));
            settings.ldapServer.setAddress(UString("dir.lan"));
            body(settings, now, type);
        }
    }

    // Lets the workers end and their answers, and the turns of the checks in line that they free,
    // come: everything due at this moment.
    static void settle(Preferences& settings)
    {
        for (int round = 0; round < 16; ++round) {
            endMevThreads();
            runPendingCallbacks(nowMillis());
            settings.runWaitingChecks();
        }
    }

    // One check, settled; its answer code.
    static int checkNow(Preferences& settings, const char* user, const char* password,
                        const std::string& source, const std::string& runId = {})
    {
        auto answer = std::make_shared<int>(-2);
        settings.authoriseUserLater(
            UString(user), UString(password),
            [answer](Preferences::AuthorisationAnswer a) { *answer = answerCode(a); }, source, runId);
        settle(settings);
        return *answer;
    }

    std::shared_ptr<FakeAccountChecker> m_checker = std::make_shared<FakeAccountChecker>();
};

} // namespace pelrano::test
