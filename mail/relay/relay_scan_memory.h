#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "mail/relay/relay_printed_digests.h"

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
// - The payloads that printed are known by their digests (printedDigests), for 30 days and
//   beyond the program's run when the digests have a file: a copy of a printed job mail, sent
//   again once the first was deleted, is known by its payload.
//
// Entries of mails that a whole pass did not find are dropped (forgetAllBut). Main thread.
class RelayScanMemory {
public:
    static constexpr std::int32_t kMaxFailedPasses = 3;

    // Null: digests kept in memory only, on the system's clock.
    explicit RelayScanMemory(std::unique_ptr<RelayPrintedDigests> printed = nullptr)
        : m_printed(printed != nullptr ? std::move(printed) : std::make_unique<RelayPrintedDigests>())
    {
    }

    // The UID and the Message-ID, as the mail's header gives them.
    using MailKey = std::pair<std::u16string, std::u16string>;

    void batchCompleted(const MailKey& mail);
    bool isCompleted(const MailKey& mail) const { return m_completed.count(mail) != 0; }

    // A whole fetch of the mail starts; fetchEnded when it came. A fetch that never ended (the
    // reader failed on the mail, so that its pass ended) counts as a failed pass once the mail is
    // met again: a mail the reader cannot read is passed over after kMaxFailedPasses such passes.
    void fetchStarted(const MailKey& mail) { m_fetching.insert(mail); }
    void fetchEnded(const MailKey& mail) { m_fetching.erase(mail); }
    // True (and forgotten) when a fetch of the mail started and never ended.
    bool takeInterruptedFetch(const MailKey& mail) { return m_fetching.erase(mail) != 0; }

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

    RelayPrintedDigests& printedDigests() { return *m_printed; }

private:
    std::unique_ptr<RelayPrintedDigests> m_printed;
    std::set<MailKey> m_completed;
    std::map<MailKey, std::int32_t> m_failedPasses;
    std::set<MailKey> m_skipReported;
    std::set<MailKey> m_refusalReported;
    std::set<MailKey> m_fetching;
};

} // namespace pelrano
