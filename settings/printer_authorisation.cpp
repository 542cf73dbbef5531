// Printer authorisation: a print user's name and password checked by the method the settings
// choose, with one log line per check.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/secret_compare.h"
#include "core/text/string_list.h"
#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "settings/account_checker.h"
#include "settings/ldap_login.h"
#include "settings/preferences.h"
#include "settings/secret_text.h"

namespace pelrano {

namespace {

UString authorisationLine(std::int16_t type, int result, bool credentialsEmpty, const UString& reason)
{
    UString line("Printer authorisation, type=");
    line.appendLong(type);
    line += result != 0 ? ", result=OK" : ", result=Failed";
    if (credentialsEmpty)
        line += " - username or password empty";
    if (result == 0 && !reason.isEmpty()) {
        line += " - ";
        line += reason;
    }
    return line;
}

// The system and directory checks, which block, run on a worker with copies of what they read.
// The answer goes back as the job's completion and, where the loop takes posted tasks, posted at
// once as well (whichever comes first gives it).
class AuthorisationJob : public MevThread {
public:
    // Hands the answer of the job to the loop thread: the result, the reason and the log lines.
    using Post = std::function<void(int result, UString reason, std::vector<UString> lines)>;

    AuthorisationJob(std::shared_ptr<AccountChecker> checker, const UString& userName,
                     const UString& password, std::int16_t type, const NetworkServer& server, Post post)
        : MevThread(&AuthorisationJob::work, "printer authorisation"), m_checker(std::move(checker)),
          m_userName(userName), m_password(password), m_type(type), m_server(server), m_post(std::move(post))
    {
        m_server.copyFrom(server);
    }
    ~AuthorisationJob() override { wipeText(m_password); }

private:
    static void work(MevThread& job)
    {
        auto& self = static_cast<AuthorisationJob&>(job);
        UString reason;
        auto* lines = new StringList();
        job.setValue("log", lines, true);
        const int result =
            runAccountCheck(*self.m_checker, self.m_type, self.m_userName, self.m_password, self.m_server,
                            reason, [lines](const UString& line) { lines->append(line); });
        wipeText(self.m_password);
        job.setValue("result", result != 0);
        job.setValue("reason", reason);
        if (self.m_post) {
            std::vector<UString> posted;
            for (std::int32_t i = 0; i < lines->count(); ++i)
                posted.emplace_back(lines->get(i)->text());
            self.m_post(result, UString(reason.text()), std::move(posted));
        }
    }

    std::shared_ptr<AccountChecker> m_checker;
    UString m_userName;
    UString m_password;
    std::int16_t m_type;
    NetworkServer m_server;
    Post m_post;
};

} // namespace

int runAccountCheck(AccountChecker& checker, std::int16_t type, const UString& userName,
                    const UString& password, const NetworkServer& ldapServer, UString& reason,
                    const CheckLog& log)
{
    switch (type) {
    case Preferences::kAuthoriseComputerAccount:
        return checker.checkWindowsLogon(userName, password, 1, reason);
    case Preferences::kAuthoriseDomainAccount:
        return checker.checkWindowsLogon(userName, password, 0, reason);
    case Preferences::kAuthoriseLDAP:
        return checker.checkLDAPLogin(userName, password, ldapServer, reason, log);
    default:
        return 0;
    }
}

AccountChecker& Preferences::accountChecker()
{
    if (!m_accountChecker)
        m_accountChecker = m_context.accountChecker
                               ? m_context.accountChecker
                               : std::make_shared<SystemAccountChecker>(
                                     WorkstationSources(), accountHelperBesideProgram(),
                                     std::chrono::seconds(serverLimits.accountCheckSeconds));
    return *m_accountChecker;
}

std::shared_ptr<AccountChecker> Preferences::sharedAccountChecker()
{
    accountChecker();
    return m_accountChecker;
}

std::chrono::milliseconds Preferences::longestAuthorisationCheck() const
{
    switch (authorisationType) {
    case kAuthoriseComputerAccount:
    case kAuthoriseDomainAccount:
        return std::chrono::seconds(serverLimits.accountCheckSeconds);
    case kAuthoriseLDAP:
        // The connection and the bind's answer each have their own limit.
        return std::chrono::seconds(2 * kLdapTimeoutSeconds);
    default:
        return std::chrono::milliseconds(0);
    }
}

int Preferences::checkUserList(const UString& userName, const UString& password) const
{
    bool accepted = false;
    for (std::int32_t i = 0; i < userList.count(); ++i) {
        const UserAccess* user = userList.get(i);
        const bool match = user->userName().equals(userName) && sameSecretText(password, user->password());
        accepted = accepted || match;
    }
    return accepted ? 1 : 0;
}

int Preferences::authoriseUser(const UString& userName, const UString& password)
{
    int result = 0;
    UString reason;
    const bool credentialsEmpty = userName.isEmpty() || password.isEmpty();
    if (!credentialsEmpty) {
        if (authorisationType == kAuthoriseUserList)
            result = checkUserList(userName, password);
        else
            result = runAccountCheck(accountChecker(), authorisationType, userName, password, ldapServer,
                                     reason, [this](const UString& line) { log(line); });
    }
    log(authorisationLine(authorisationType, result, credentialsEmpty, reason));
    return result;
}

Preferences::WaitingCheck::~WaitingCheck()
{
    wipeText(password);
}

namespace {

bool needsAccountService(std::int16_t type)
{
    return type == Preferences::kAuthoriseComputerAccount || type == Preferences::kAuthoriseDomainAccount ||
           type == Preferences::kAuthoriseLDAP;
}

Preferences::AuthorisationAnswer answerOf(int result)
{
    return result != 0 ? Preferences::AuthorisationAnswer::accepted
                       : Preferences::AuthorisationAnswer::refused;
}

} // namespace

void Preferences::startAuthorisation(const UString& userName, const UString& password, AuthorisationDone done)
{
    if (userName.isEmpty() || password.isEmpty() || !needsAccountService(authorisationType)) {
        done(answerOf(authoriseUser(userName, password)));
        return;
    }
    const std::int32_t id = ++m_authorisationSequence;
    AuthorisationJob::Post post;
    if (m_context.checkAnswerPost) {
        post = [poster = m_context.checkAnswerPost, sink = m_answerSink, id,
                type = authorisationType](int result, UString reason, std::vector<UString> lines) {
            poster([sink, id, type, result, reason = std::move(reason), lines = std::move(lines)] {
                if (sink->owner != nullptr)
                    sink->owner->answerAuthorisation(id, type, result, reason, lines);
            });
        };
    }
    auto job = std::make_unique<AuthorisationJob>(sharedAccountChecker(), userName, password,
                                                  authorisationType, ldapServer, std::move(post));
    job->setValue("id", UString(id));
    job->setValue("type", UString(static_cast<std::int32_t>(authorisationType)));
    m_pendingAuthorisations.emplace(id, std::move(done));
    try {
        MevThread::start(std::move(job), &Preferences::authorisationFinished, "authorisation finished", this);
    } catch (...) {
        // The check never ran: the caller answers for it.
        m_pendingAuthorisations.erase(id);
        throw;
    }
}

void Preferences::answerBusy(std::int16_t type, const char* why, const std::string& source,
                             const AuthorisationDone& done)
{
    UString line("Printer authorisation, type=");
    line.appendLong(type);
    line += ", result=Busy - ";
    line += why;
    line.appendBytes(source.data(), static_cast<std::int64_t>(source.size()), kCodePageUTF8);
    log(line);
    done(AuthorisationAnswer::busy);
}

void Preferences::authoriseUserLater(const UString& userName, const UString& password, AuthorisationDone done,
                                     const std::string& source, const std::string& runId)
{
    if (userName.isEmpty() || password.isEmpty() || source.empty()) {
        startAuthorisation(userName, password, std::move(done));
        return;
    }
    m_checkGate.setLimits(serverLimits.authorisationChecksPerSecond,
                          serverLimits.accountServiceChecksPerSecond,
                          serverLimits.accountServiceChecksAtOnce);
    CheckGate::Check check;
    check.account = AccountPace::accountKey(userName.toMultiByte(kCodePageUTF8));
    check.source = source;
    check.runId = runId;
    check.service = needsAccountService(authorisationType);
    const CheckGate::Ticket ticket = ++m_nextTicket;
    switch (m_checkGate.offer(ticket, check)) {
    case CheckGate::Refusal::account:
        answerBusy(authorisationType, kPacedAccountReason, source, done);
        return;
    case CheckGate::Refusal::waiting:
        answerBusy(authorisationType, kWaitingChecksReason, source, done);
        return;
    case CheckGate::Refusal::none:
        break;
    }
    WaitingCheck waiting;
    waiting.userName = userName;
    waiting.password = password;
    waiting.type = authorisationType;
    waiting.source = source;
    waiting.done = std::move(done);
    m_waitingChecks.emplace(ticket, std::move(waiting));
    runWaitingChecks();
}

void Preferences::startWaitingCheck(CheckGate::Ticket ticket, WaitingCheck& check)
{
    struct Answer {
        AuthorisationDone done;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(check.done);
    AuthorisationDone ended = [this, ticket, answer](AuthorisationAnswer result) {
        answer->given = true;
        m_checkGate.ended(ticket, result == AuthorisationAnswer::accepted ? CheckGate::Outcome::accepted
                                                                          : CheckGate::Outcome::refused);
        answer->done(result);
        // Its place is free: the next in line may start.
        runWaitingChecks();
    };
    try {
        startAuthorisation(check.userName, check.password, std::move(ended));
    } catch (...) {
        // What an answer raised is the caller's.
        if (answer->given)
            throw;
        // No worker could be started: the check did not run, and says so.
        m_checkGate.ended(ticket, CheckGate::Outcome::notRun);
        answerBusy(check.type, kNotStartedReason, check.source, answer->done);
    }
}

void Preferences::runWaitingChecks()
{
    if (m_runningWaitingChecks) {
        m_runWaitingAgain = true;
        return;
    }
    m_runningWaitingChecks = true;
    struct Ending {
        Preferences& self;
        ~Ending() { self.m_runningWaitingChecks = false; }
    } ending{*this};
    do {
        m_runWaitingAgain = false;
        const CheckGate::Turns turns = m_checkGate.due();
        const auto take = [this](CheckGate::Ticket ticket) {
            WaitingCheck check;
            const auto found = m_waitingChecks.find(ticket);
            if (found != m_waitingChecks.end()) {
                check = std::move(found->second);
                m_waitingChecks.erase(found);
            }
            return check;
        };
        for (const auto& [ticket, why] : turns.busy) {
            WaitingCheck check = take(ticket);
            if (check.done)
                answerBusy(check.type,
                           why == CheckGate::Refusal::account ? kPacedAccountReason : kWaitingChecksReason,
                           check.source, check.done);
        }
        for (const CheckGate::Ticket ticket : turns.start) {
            WaitingCheck check = take(ticket);
            if (check.done)
                startWaitingCheck(ticket, check);
            else
                m_checkGate.ended(ticket, CheckGate::Outcome::notRun);
        }
    } while (m_runWaitingAgain);
    askCheckWake();
}

void Preferences::askCheckWake()
{
    const auto wait = m_checkGate.nextWake();
    if (wait && m_context.checkWake)
        m_context.checkWake(*wait);
}

void Preferences::authorisationFinished(void* owner, MevCallback& callback)
{
    auto* self = static_cast<Preferences*>(owner);
    std::vector<UString> lines;
    if (auto* logged = dynamic_cast<StringList*>(callback.values().get("log")))
        for (std::int32_t i = 0; i < logged->count(); ++i)
            lines.push_back(*logged->get(i));
    self->answerAuthorisation(static_cast<std::int32_t>(callback.getString("id").toLong()),
                              static_cast<std::int16_t>(callback.getString("type").toLong()),
                              callback.getBool("result") ? 1 : 0, callback.getString("reason"), lines);
}

void Preferences::answerAuthorisation(std::int32_t id, std::int16_t type, int result, const UString& reason,
                                      const std::vector<UString>& lines)
{
    const auto pending = m_pendingAuthorisations.find(id);
    if (pending == m_pendingAuthorisations.end())
        return;
    AuthorisationDone done = std::move(pending->second);
    m_pendingAuthorisations.erase(pending);
    for (const UString& line : lines)
        log(line);
    log(authorisationLine(type, result != 0 ? 1 : 0, false, reason));
    done(answerOf(result != 0 ? 1 : 0));
}

} // namespace pelrano
