#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "mail/imap/imap_reader.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail/support/imap_script_peer.h"
#include "mail/support/recording_reader.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"

namespace pelrano::test {

// The IMAP reader against a scripted peer: a login on the peer's port, the job, a logout.

inline std::string translated(const char* key)
{
    return AppLanguage::lookup(key).text8();
}

inline const char* const kPeerGreeting = "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n";

// The steps of a LOGIN and of the pipelined LIST and SELECT that follow it.
inline std::vector<IMAPPeerStep> loginSteps()
{
    return {
        {"LOGIN", "$T OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n"},
        {"LIST \"\" \"\"", "* LIST (\\Noselect) \"/\" \"\"\r\n$T OK List done\r\n"},
        {"SELECT INBOX", "* FLAGS (\\Seen \\Deleted)\r\n* 3 EXISTS\r\n$T OK [READ-WRITE] Selected\r\n"},
    };
}

inline std::vector<IMAPPeerStep> plus(std::vector<IMAPPeerStep> steps, const std::vector<IMAPPeerStep>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

class IMAPReaderTest : public testing::Test {
protected:
    std::unique_ptr<IMAPReader> makeReader(int port, IMAPReader::Options options = {})
    {
        auto made = std::make_unique<IMAPReader>(loop, &logger, "localhost", static_cast<std::uint16_t>(port),
                                                 options);
        made->setListener(&listener);
        made->setTagCounter(0);
        return made;
    }

    // Runs login, the job and logout; true when the chain ended.
    bool run(IMAPReader& reader, std::unique_ptr<ProtocolJob> job, const char* password = "s3cret\"x")
    {
        auto login = std::make_unique<EmailReaderLoginJob>("anna", password);
        auto logout = std::make_unique<LogoutJob>();
        if (job) {
            job->setNext(std::move(logout));
            login->setNext(std::move(job));
        } else {
            login->setNext(std::move(logout));
        }
        reader.setCurrentJob(std::move(login));
        return test::stepUntil(loop, [&] {
            runPendingCallbacks(0);
            return !listener.events.empty() && listener.events.back() == "done";
        });
    }
    bool finishedWith(const std::string& text) const
    {
        for (const std::string& event : listener.events) {
            if (event.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    static bool sent(const std::vector<std::string>& lines, const std::string& part)
    {
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    EventLoop loop;
    test::RecordingLogger logger;
    ChainEndListener listener;
};

} // namespace pelrano::test
