#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace pelrano {

// What the passes over the relay mail account remember of the job mails between passes, for
// the program's run (nothing is stored): a mail is known by its UID together with its
// Message-ID (empty when it has none), so that a mail that takes over a UID the server gave out
// again is never taken for the one remembered.
//
// - A job mail whose batch completed is remembered until a later pass no longer finds it in
//   the account: its deletion may not have reached the server (a dropped connection before a
//   POP log-out undoes it), and while it is remembered a pass only deletes it again, so it
//   never prints twice.
// - A job mail whose handling failed counts its failed passes; from kMaxFailedPasses on it is
//   passed over without being fetched, and that is reported once (shouldReportSkip).
// - A mail whose head is refused is reported once (shouldReportRefusal).
//
// Entries of mails that a whole pass did not find are dropped (forgetAllBut). Main thread.
class RelayScanMemory {
public:
    static constexpr std::int32_t kMaxFailedPasses = 3;

    // The UID and the Message-ID, as the mail's header gives them.
    using MailKey = std::pair<std::u16string, std::u16string>;

    void batchCompleted(const MailKey& mail);
    bool isCompleted(const MailKey& mail) const { return m_completed.count(mail) != 0; }

    // Counts one more failed pass of the mail.
    void passFailed(const MailKey& mail);
    std::int32_t failedPasses(const MailKey& mail) const;
    bool isGivenUp(const MailKey& mail) const { return failedPasses(mail) >= kMaxFailedPasses; }
    // True the first time it is asked for a mail, false after that.
    bool shouldReportSkip(const MailKey& mail) { return m_skipReported.insert(mail).second; }
    bool shouldReportRefusal(const MailKey& mail) { return m_refusalReported.insert(mail).second; }

    // Drops every entry whose UID is not among `foundUIDs` (the UIDs a whole pass walked).
    void forgetAllBut(const std::set<std::u16string>& foundUIDs);

    std::size_t completedCount() const { return m_completed.size(); }

private:
    std::set<MailKey> m_completed;
    std::map<MailKey, std::int32_t> m_failedPasses;
    std::set<MailKey> m_skipReported;
    std::set<MailKey> m_refusalReported;
};

} // namespace pelrano
