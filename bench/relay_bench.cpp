// The relay mail pass against a private Dovecot (tests/e2e/private_dovecot.h):
// - passes over 1,000 and 10,000 plain mails (headers only), next to imaplib fetching the same
//   headers one by one: time per mail of each, and how it grows from the smaller to the larger
//   mailbox (goal: linear in the mails, so growing no more than imaplib's, which is Dovecot's
//   own growth with a larger mailbox);
// - a job mail of 20 print requests and 20 documents (20 MB as mailed) from the mailbox to the
//   print queue, in a process that does only that pass, next to the reference app
//   (tests/e2e/relay_app.py with imaplib) fetching the same mail and deciphering and decoding
//   it in the same run: the ratio of the times (goal within 1.5) and the pass's peak resident
//   size over its resident size before it (goal under 3 times the mail).
// Needs root (the Dovecot master) and python3 with python3-cryptography. Run by hand:
//   build/default/bench/relay_bench [small, default 1000] [large, default 10000] [megabytes, default 20]
#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/job_chain_run.h"
#include "core/bytes/data_collection.h"
#include "e2e/private_dovecot.h"
#include "mail/imap/imap_reader.h"
#include "mail/relay/relay_email_scan_account_job.h"
#include "mail/support/relay_test_queue.h"
#include "platform/event_loop.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/print_request.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"
#include "settings/relay_invite.h"
#include "support/test_files.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kBenchRelay = 4711;

// The relay manager's part: one invitation, every printer offered, log lines printed.
class BenchHost : public RelayScanHost {
public:
    BenchHost() { invite.generate(); }
    ProxyInvite* findInvite(const UString& text) override
    {
        return text == invite.codeText() ? &invite : nullptr;
    }
    bool noteInviteMessage(const UString&) override { return false; }
    bool offersPrinter(const UString&) override { return true; }
    void log(const UString& line) override { std::printf("relay: %s\n", line.text8()); }
    void mailScanFinished(std::int32_t) override {}
    ProxyInvite invite;
};

// What one pass runs over: settings, the queue and the request services.
struct BenchRelay {
    BenchRelay()
    {
        settings.relaySenderNumber = kBenchRelay;
        queue.printers = {"Bench"};
        queue.keepBodies = false;
    }
    Preferences settings;
    test::RelayTestQueue queue;
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    RequestServices services{settings, queue, awaiting, nullptr, [](DataFileSource&) {}, {}};
    BenchHost host;
    RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    std::shared_ptr<RelayScanMemory> memory = std::make_shared<RelayScanMemory>();
};

// Login, one pass and logout in the clear; seconds taken.
double runPass(EventLoop& loop, int port, BenchRelay& relay)
{
    IMAPReader::Options options;
    options.startTlsAllowed = false;
    IMAPReader reader(loop, nullptr, "127.0.0.1", static_cast<std::uint16_t>(port), options);
    auto chain = std::make_unique<EmailReaderLoginJob>("labuser", "labpass1");
    auto pass =
        std::make_unique<ProxyEmailScanAccountJob>(relay.host, relay.services, relay.codec, relay.memory);
    pass->setNext(std::make_unique<LogoutJob>());
    chain->setNext(std::move(pass));
    const auto start = Clock::now();
    bench::runJobChain(loop, reader, std::move(chain), "client");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The child's part: writes the job mail for its own invitation with the reference app, saves it
// into the mailbox (`save` reads it on stdin), keeps a copy in `copy`, and times one pass.
int jobPassOnly(int port, const std::string& save, const std::string& copy, int megabytes)
{
    int argc = 1;
    char name[] = "relay_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    EventLoop loop;
    BenchRelay relay;
    test::TempFolder folder;
    // Twenty documents that take `megabytes` as mailed (Base64 adds a third).
    const std::size_t size = static_cast<std::size_t>(megabytes) * 1000 * 1000 * 3 / 4 / 20;
    std::mt19937 random(7);
    std::string arguments = "job-mail --relay " + std::to_string(kBenchRelay) + " --jid " +
                            relay.host.invite.codeText().text8() + " --key '" +
                            relay.host.invite.randomBytesText().text8() + "'";
    for (int n = 0; n < 20; ++n) {
        std::string document(size, '\0');
        for (char& c : document)
            c = static_cast<char>(random());
        const std::string path = folder.file("doc" + std::to_string(n) + ".pdf");
        test::writeWholeFile(path, document);
        arguments += " --printer Bench --doc '" + path + "'";
    }
    test::commandOutput("cd '" PELRANO_E2E_DATA_DIR "' && /usr/bin/python3 relay_app.py " + arguments +
                        " > '" + copy + "' && " + save + " < '" + copy + "'");
    const long before = residentKiB();
    const double seconds = runPass(loop, port, relay);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %d %.6f %ld %ld\n", static_cast<long long>(relay.queue.queuedBytes),
                static_cast<int>(relay.queue.printed.size()), seconds, before, usage.ru_maxrss);
    return 0;
}

void deliverPlainMails(const e2e::PrivateDovecot& dovecot, int count)
{
    dovecot.emptyInbox("labuser");
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < count; ++i)
        batch.emplace_back(std::to_string(1700000000 + i) + ".p" + std::to_string(i) + ".bench",
                           "From: sender" + std::to_string(i) +
                               "@example.test\r\nTo: labuser@example.test\r\nSubject: Mail " +
                               std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                               "@bench>\r\n\r\nHello\r\n");
    dovecot.deliverAll("labuser", batch);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--job")
        return jobPassOnly(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]));
    const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int megabytes = argc > 3 ? std::atoi(argv[3]) : 20;

    e2e::PrivateDovecot dovecot;
    e2e::PrivateDovecot::Options options;
    options.implicitTLS = false;
    dovecot.start(options);
    if (!dovecot.startError().empty()) {
        std::printf("%s\n", dovecot.startError().c_str());
        return 1;
    }
    if (!dovecot.skipReason().empty()) {
        std::printf("skipped: %s\n", dovecot.skipReason().c_str());
        return 0;
    }
    const int port = dovecot.imapPort();
    int qtArgc = 1;
    char qtName[] = "relay_bench";
    char* qtArgv[] = {qtName, nullptr};
    auto application = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    EventLoop loop;

    double perMail[2] = {0, 0};
    double pythonPerMail[2] = {0, 0};
    const int sizes[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        deliverPlainMails(dovecot, sizes[i]);
        BenchRelay warm;
        runPass(loop, port, warm); // Dovecot's first look at the new mail is paid here
        double best = 0;
        for (int round = 0; round < 3; ++round) {
            BenchRelay relay;
            const double seconds = runPass(loop, port, relay);
            best = round == 0 ? seconds : std::min(best, seconds);
        }
        perMail[i] = best / sizes[i];
        // imaplib asking the same server the same (the header of each message, one by one).
        const std::string python = test::commandOutput(
            "/usr/bin/python3 -c 'import imaplib,time\nm=imaplib.IMAP4(\"127.0.0.1\"," +
            std::to_string(port) +
            ")\nm.login(\"labuser\",\"labpass1\")\nm.select(\"INBOX\")\nt=time.time()\n"
            "typ,d=m.uid(\"SEARCH\",None,\"NOT DELETED\")\nfor u in reversed(d[0].split()):\n"
            "  m.uid(\"FETCH\",u,\"(BODY.PEEK[HEADER])\")\nprint(time.time()-t)\nm.logout()\n'");
        pythonPerMail[i] = std::atof(python.c_str()) / sizes[i];
        std::printf("pass over %d plain mails: %.3f s, %.1f us per mail; imaplib %.1f us per mail\n",
                    sizes[i], best, perMail[i] * 1e6, pythonPerMail[i] * 1e6);
    }
    std::printf("per-mail time, %d against %d mails: grows %.2f times, imaplib's %.2f times (goal: no more "
                "than imaplib's)\n",
                large, small, perMail[0] > 0 ? perMail[1] / perMail[0] : 0,
                pythonPerMail[0] > 0 ? pythonPerMail[1] / pythonPerMail[0] : 0);

    dovecot.emptyInbox("labuser");
    test::TempFolder folder;
    const std::string copy = folder.file("job.eml");
    const std::string save = dovecot.saveCommand("labuser", "INBOX");
    char self[4096] = {};
    const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program(self, selfLength > 0 ? static_cast<std::size_t>(selfLength) : 0);
    const std::string report = test::commandOutput("'" + program + "' --job " + std::to_string(port) + " \"" +
                                                   save + "\" '" + copy + "' " + std::to_string(megabytes));
    long long queuedBytes = 0;
    int documents = 0;
    double seconds = 0;
    long beforeKiB = 0;
    long peakKiB = 0;
    std::sscanf(report.substr(report.rfind('\n', report.size() - 2) + 1).c_str(), "%lld %d %lf %ld %ld",
                &queuedBytes, &documents, &seconds, &beforeKiB, &peakKiB);

    // The reference app: the same mail saved again, fetched, deciphered and decoded.
    test::commandOutput(save + " < '" + copy + "'");
    const std::string python = test::commandOutput(
        "cd '" PELRANO_E2E_DATA_DIR "' && /usr/bin/python3 -c '"
        "import email,imaplib,time\n"
        "from relay_app import RelayPayload, load_constants, DEFAULT_CONSTANTS\n"
        "codec=RelayPayload(*load_constants(DEFAULT_CONSTANTS))\n"
        "m=imaplib.IMAP4(\"127.0.0.1\"," +
        std::to_string(port) +
        ")\nm.login(\"labuser\",\"labpass1\")\nm.select(\"INBOX\")\nt=time.time()\n"
        "typ,d=m.uid(\"SEARCH\",None,\"ALL\")\nu=d[0].split()[-1]\n"
        "typ,r=m.uid(\"FETCH\",u,\"(BODY.PEEK[])\")\nraw=[p[1] for p in r if isinstance(p,tuple)][0]\n"
        "mail=email.message_from_bytes(raw)\nn=0\nb=0\n"
        "for part in mail.walk():\n"
        "  if part.get_filename()==\"printers.info\":\n"
        "    plain=codec.decrypt(part.get_payload(decode=False).encode(\"ascii\"))\n"
        "  elif part.get_filename():\n"
        "    b+=len(part.get_payload(decode=True))\n    n+=1\n"
        "print(len(raw),n,b,time.time()-t)\nm.logout()\n'");
    long long mailBytes = 0;
    int pythonDocuments = 0;
    long long pythonBytes = 0;
    double pythonSeconds = 0;
    std::sscanf(python.c_str(), "%lld %d %lld %lf", &mailBytes, &pythonDocuments, &pythonBytes,
                &pythonSeconds);
    std::printf("reference app: mail %lld bytes, %d documents, %lld bytes decoded in %.3f s\n", mailBytes,
                pythonDocuments, pythonBytes, pythonSeconds);
    std::printf("job pass: %d documents, %lld bytes queued in %.3f s; ratio to the reference app %.2f (goal "
                "<= 1.5)\n",
                documents, queuedBytes, seconds, pythonSeconds > 0 ? seconds / pythonSeconds : 0);
    std::printf("job pass peak resident: %.1f MB over %.1f MB before, %.2f times the mail (goal < 3)\n",
                (peakKiB - beforeKiB) / 1024.0, beforeKiB / 1024.0,
                mailBytes > 0 ? (peakKiB - beforeKiB) * 1024.0 / static_cast<double>(mailBytes) : 0);
    return 0;
}
