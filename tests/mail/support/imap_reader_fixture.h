#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "mail/imap/imap_reader.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail/support/imap_script_peer.h"
#include "mail/support/mail_reader_fixture.h"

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

class IMAPReaderTest : public MailReaderFixture<IMAPReader> {
protected:
    std::unique_ptr<IMAPReader> makeReader(int port, IMAPReader::Options options = {})
    {
        auto made = makeMailReader(port, options);
        made->setTagCounter(0);
        return made;
    }

    // Runs login, the job and logout; true when the chain ended.
    bool run(IMAPReader& reader, std::unique_ptr<ProtocolJob> job, const char* password = "s3cret\"x")
    {
        return runChain(reader, std::move(job), "anna", password);
    }
    bool finishedWith(const std::string& text) const { return told(text); }
};

// The same peer offering STARTTLS: the upgrade's steps come before the login's.
class IMAPStartTLSTest : public IMAPReaderTest {
protected:
    std::vector<IMAPPeerStep> upgradeSteps(const std::string& afterOk = {})
    {
        return plus({{"STARTTLS", "$T OK Begin TLS\r\n" + afterOk, true},
                     {"CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK\r\n"}},
                    loginSteps());
    }
    const char* kOffersTLS = "* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n";
};

} // namespace pelrano::test
