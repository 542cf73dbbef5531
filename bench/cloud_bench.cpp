// The cloud relay's fetched job file: a 50 MB job file of 10 print requests and their documents,
// gzip and then enciphered under the account's pass phrase as the relay service stores it. In
// one run, each leg in a process of its own:
// - queue: the job file from the test's relay service (tests/e2e/cloud_relay_peer.py, HTTPS on
//   loopback) into the print queue, as one check of the cloud relay does it: listed, fetched,
//   deciphered, inflated, its requests read and queued, deleted;
// - curl fetching the same file from the same service, and `openssl enc -d -aes-128-cbc |
//   gunzip` on the stored file: the tools' part of the same work;
// - ours: the stored file deciphered where it lies, as the cloud protocol does a spooled reply,
//   and inflated into a temporary file as the folder scan does.
// MB/s and peak resident memory of each. Then listings of 1,000 and 10,000 entries read (ten
// times the entries may take at most 11 times the time). Goals: the queue leg within 1.5 times
// curl and the tools together, ours within 1.5 times the tools, peak resident under 2.5 times
// the file.
// First, without the service: checks of relay folders of 10,000 and 100,000 entries in memory,
// walked through (the time per entry of the larger at most 1.5 times the smaller's), and
// listings of 8 MiB read, one of job files and one of folders (each in under a second).
// Needs python3 with python3-cryptography, curl and openssl. Run by hand:
//   build/default/bench/cloud_bench [megabytes, default 50]
#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "bench/child_run.h"
#include "bench/job_chain_run.h"
#include "bench/service_bench.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/digest.h"
#include "core/streams/data_stream.h"
#include "core/time/date_time.h"
#include "e2e/private_cloud_peer.h"
#include "mail/cloud/cloud_replies.h"
#include "mail/cloud/cloud_request.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/cloud/relay_file_name.h"
#include "mail/relay/relay_cloud_scan_dir_job.h"
#include "mail/relay/relay_payload.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/support/cloud_job_file.h"
#include "mail/support/in_memory_folder.h"
#include "mail/support/recording_cloud_actions.h"
#include "mail/support/relay_test_queue.h"
#include "net/http/http_request.h"
#include "net/protocol/file_system_jobs.h"
#include "net/sockets/tls_binding.h"
#include "platform/event_loop.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/request_manager.h"
#include "server/wire/protocol_constants.h"
#include "settings/admin/server_limits.h"
#include "settings/preferences.h"
#include "settings/relay_invite.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The peer's first account: the stored file is enciphered under its pass phrase.
constexpr char kBenchUser[] = "relay-one";
constexpr char kBenchPassPhrase[] = "first pass phrase";
constexpr int kDocuments = 10;
constexpr std::int32_t kBenchRelayNumber = 4711;
constexpr std::int16_t kInviteFileVersion = 27;
constexpr char kBenchPrinter[] = "Bench";

// One document: like a PDF file, mostly compressed streams (bytes gzip cannot shrink) with some
// page text between them.
std::string makeBenchDocument(std::size_t size, std::uint32_t& state)
{
    std::string doc;
    doc.reserve(size + 64);
    while (doc.size() < size) {
        for (int i = 0; i < 900; ++i) {
            state = state * 1103515245u + 12345u;
            doc += static_cast<char>(state >> 24);
        }
        doc += "BT /F1 12 Tf 72 " + std::to_string(state % 700) + " Td (page text) Tj ET\n";
    }
    doc.resize(size);
    return doc;
}

// The service's constants (the peer's file) and its authority, in a child of the run.
void useBenchService(const char* constantsFile, const char* caFile)
{
    ProtocolConstants constants = ProtocolConstants::builtIn();
    if (!constants.loadOverrideFile(UString(constantsFile))) {
        std::fprintf(stderr, "no constants file %s\n", constantsFile);
        std::exit(1);
    }
    installProtocolConstants(constants);
    setTLSTrustLocation(caFile, "");
}

// Logs in to the service as the bench account and runs the job, the loop turning until the run
// has ended.
void runOnService(EventLoop& loop, std::unique_ptr<ProtocolJob> job)
{
    test::RecordingCloudActions actions;
    PelranoCloudProtocol protocol(loop, nullptr, cloudRelayServiceFromConstants(protocolConstants()),
                                  actions);
    auto chain = std::make_unique<FileSystemLoginJob>(kBenchUser, kBenchPassPhrase);
    chain->setNext(std::move(job));
    chain->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
    bench::runJobChain(loop, protocol, std::move(chain), "cloud");
}

// The job file for a new invitation: its stored form at `path` (for the tools and ours), the
// invitation at path.invite, the file's path on the service at path.name; the file itself sent
// to the service through the cloud protocol (which enciphers it as the stored form is).
int makeStoredJob(const char* path, std::size_t megabytes, const char* constantsFile, const char* caFile)
{
    int argc = 1;
    char name[] = "cloud_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    useBenchService(constantsFile, caFile);
    ProxyInvite invite;
    invite.generate();
    std::vector<test::CloudJobRequest> requests;
    std::uint32_t state = 4711;
    const std::size_t each = megabytes * 1000 * 1000 / kDocuments;
    for (int d = 0; d < kDocuments; ++d)
        requests.push_back(
            {kBenchPrinter, "document " + std::to_string(d + 1) + ".pdf", makeBenchDocument(each, state)});
    const std::string gzip = test::makeCloudJobFile(
        requests, invite, RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn()));
    requests.clear();
    DataCollection plain;
    plain.appendBytes(gzip.data(), static_cast<std::int64_t>(gzip.size()));
    DataBuffer stored;
    encryptDataSource(stored, plain, kBenchPassPhrase);
    if (!stored.saveToFile(UString(path)))
        return 1;
    stored.reset(true);

    DataStream inviteStream(kInviteFileVersion, false);
    inviteStream.writeObject(invite);
    if (!inviteStream.saveToFile(UString((std::string(path) + ".invite").c_str())))
        return 1;
    UString servicePath("/Pelrano/");
    servicePath += makeRelayFileName(kBenchRelayNumber, invite.code(), false, nowAbsoluteTime());
    test::writeWholeFile(std::string(path) + ".name", utf8Of(servicePath));
    EventLoop loop;
    runOnService(loop, std::make_unique<SendFileJob>(servicePath, plain));
    return 0;
}

// The queue leg: one scan of the relay folder on the service, its job file's requests into a
// print queue that counts their bytes. Prints the documents and bytes queued.
int queueFromService(const char* path, const char* constantsFile, const char* caFile)
{
    int argc = 1;
    char name[] = "cloud_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    useBenchService(constantsFile, caFile);
    test::TempFolder work;
    Preferences settings;
    settings.relaySenderNumber = kBenchRelayNumber;
    settings.setPrinterFacts([](std::vector<PrinterFacts>& out) {
        PrinterFacts printer;
        printer.name = kBenchPrinter;
        out.push_back(printer);
    });
    auto* invite = new ProxyInvite();
    DataStream inviteStream(kInviteFileVersion, false);
    if (!inviteStream.loadFromFile(UString((std::string(path) + ".invite").c_str())))
        return 1;
    inviteStream.readObject(*invite);
    // A read invitation has no creation time: it is the active one.
    invite->setCreated(nowAbsoluteTime());
    settings.relayInvites.invitations().append(invite);
    test::RelayTestQueue queue;
    queue.printers = {kBenchPrinter};
    queue.keepBodies = false;
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    int tempFiles = 0;
    const auto openTemp = [&work, &tempFiles](DataFileSource& file) {
        file.open(work.ufile("temp" + std::to_string(++tempFiles)), 1, true, true);
    };
    RequestServices services{settings, queue, awaiting, nullptr, openTemp, {}};
    EventLoop loop;
    ProxyPrintServerManager::Services relays;
    relays.loop = &loop;
    relays.settings = &settings;
    relays.payloadCodec = [] {
        return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    };
    relays.openTempFile = openTemp;
    ProxyPrintServerManager manager(std::move(relays));
    const long before = std::atol(bench::processStatusLine(::getpid(), "VmRSS:").c_str());
    runOnService(loop, std::make_unique<ProxyCloudScanDirJob>(manager, services));
    const long peak = std::atol(bench::processStatusLine(::getpid(), "VmHWM:").c_str());
    std::printf("%d %lld %ld %ld\n", static_cast<int>(queue.printed.size()),
                static_cast<long long>(queue.queuedBytes), before, peak);
    return queue.printed.size() == kDocuments ? 0 : 1;
}

// Ours: decipher as the cloud protocol does, inflate into a temporary file as the scan does.
int readOurs(const char* path)
{
    DataFileSource body;
    body.setDirectOpen(true);
    if (!body.loadFromFile(UString(path)))
        return 1;
    DataBuffer gzip;
    decipherCloudFile(gzip, body, kBenchPassPhrase, ServerLimits().cloudFileBytes);
    body.closeFile();
    DataFileSource inflated;
    inflated.open(UString((std::string(path) + ".inflated").c_str()), 1, true, true);
    inflated.unzipFrom(static_cast<DataSource&>(gzip), true);
    gzip.reset(true);
    std::printf("%lld bytes\n", static_cast<long long>(inflated.length()));
    return 0;
}

// The curl command that fetches the file at the service path, signed now as the cloud protocol
// signs its requests.
std::string curlFetch(const std::string& servicePath, const std::string& caFile)
{
    const CloudRelayService service = cloudRelayServiceFromConstants(protocolConstants());
    CloudRequestContext context;
    context.userName = kBenchUser;
    context.requestAddress = service.requestAddress;
    context.passDigest = cloudPassDigest(UString(kBenchPassPhrase), service.requestAddress);
    context.host = service.host;
    context.checkMinutes = 15;
    context.takeSignatureFrom(protocolConstants());
    const std::unique_ptr<HTTPRequest> request =
        buildCloudRequest(context, kCloudGetFile, UString(servicePath.c_str()));
    UString date;
    request->header.getDecodedField(date, "Date", false);
    return "curl -sf -X POST --data-binary '' --cacert '" + caFile + "' -H 'Date: " + utf8Of(date) +
           "' -o /dev/null 'https://" + utf8Of(service.host) + ":" + std::to_string(service.port) +
           utf8Of(request->url) + "'";
}

using Run = bench::ChildRun;
using bench::runChild;

// A file line of the listing, as the service writes one for a job file.
std::string listingFileLine(int i)
{
    return "/Pelrano/Pelrano Job (8000000" + std::to_string(i) +
           ".5) [AAAQkgAXg0w=].mevpl\tf\t800000000.5\t" + std::to_string(1000 + i) + "\n";
}

// The seconds to read the listing into the files its check is given.
double listingTextSeconds(const std::string& text)
{
    return bestSeconds([&] {
        DataBuffer body;
        body.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
        FileDetailsList files;
        parseCloudListing(files, body, ServerLimits().cloudListingBytes);
    });
}

double listingSeconds(int entries)
{
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += listingFileLine(i);
    return listingTextSeconds(text);
}

// Listings of 8 MiB: of job files, and of the shortest folder lines a service can send.
void printLargeListingLine()
{
    constexpr std::size_t kBytes = std::size_t{8} << 20;
    std::string files;
    for (int i = 0; files.size() < kBytes; ++i)
        files += listingFileLine(i);
    std::string folders;
    folders.reserve(kBytes);
    while (folders.size() < kBytes)
        folders += "d\td\n";
    std::printf("listing of 8 MiB: %zu job files %.2f s, %zu folders %.2f s (goal < 1 s)\n",
                files.size() / listingFileLine(0).size(), listingTextSeconds(files), folders.size() / 4,
                listingTextSeconds(folders));
}

// One check of a cloud relay folder of `entries` files in memory, none of them this server's
// (other servers' job and info files, and names that are no relay files): the listing walked
// through and every entry passed over. Seconds per entry.
double scanSecondsPerEntry(int entries)
{
    Preferences settings;
    settings.relaySenderNumber = kBenchRelayNumber;
    test::RelayTestQueue queue;
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    RequestServices services{settings, queue, awaiting, nullptr, [](DataFileSource&) {}, {}};
    EventLoop loop;
    test::InMemoryFolderProtocol folder(loop);
    folder.recordOps = false;
    for (int i = 0; i < entries; ++i) {
        std::string name = i % 4 == 3 ? "notes " + std::to_string(i) + ".txt"
                                      : utf8Of(makeRelayFileName(kBenchRelayNumber + 1 + i % 7, 1000 + i,
                                                                 i % 2 == 0, 800000000.0 + i));
        folder.files["/Pelrano/" + name] = std::string();
    }
    ProxyPrintServerManager::Services relays;
    relays.loop = &loop;
    relays.settings = &settings;
    relays.payloadCodec = [] {
        return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    };
    ProxyPrintServerManager manager(std::move(relays));
    const double seconds = bestSeconds([&] {
        bench::runJobChain(loop, folder, std::make_unique<ProxyCloudScanDirJob>(manager, services), "scan");
    });
    return seconds / entries;
}

// The folder walk of 10,000 and of 100,000 entries, on a loop of its own application.
void printScanLine()
{
    int argc = 1;
    char name[] = "cloud_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const double small = scanSecondsPerEntry(10000);
    const double large = scanSecondsPerEntry(100000);
    std::printf("check of a folder of 10,000 entries %.2f us per entry, of 100,000 %.2f us: ratio %.2f "
                "(goal <= 1.5)\n",
                small * 1e6, large * 1e6, large / small);
}

void printLeg(const char* name, const Run& run, double mb)
{
    std::printf("%-16s%7.1f MB/s  %6.2f s  peak %7.1f MB%s\n", name, mb / run.seconds, run.seconds,
                run.peakMB, run.ok ? "" : "  (failed)");
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    if (argc == 6 && std::string(argv[1]) == "--make")
        return makeStoredJob(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4], argv[5]);
    if (argc == 5 && std::string(argv[1]) == "--queue")
        return queueFromService(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::string(argv[1]) == "--ours")
        return readOurs(argv[2]);
    const std::string megabytes = argc > 1 ? argv[1] : "50";
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    // The folder walk and the large listings need no service: they run first.
    printScanLine();
    printLargeListingLine();
    e2e::CloudPeer peer(PELRANO_CLOUD_PEER);
    if (!peer.ready()) {
        std::printf("skipped: the relay service did not start: %s\n", peer.log().c_str());
        return 0;
    }
    const std::string caFile = test::testCertificates().caFile;
    test::TempFolder work;
    const std::string path = work.file("job");
    const std::string self = argv[0];
    const std::string service = " '" + peer.constantsFile() + "' '" + caFile + "'";
    // The file is made (and sent to the service) in a process of its own, so that the measured
    // children start small.
    if (!runChild("'" + self + "' --make '" + path + "' " + megabytes + service).ok) {
        std::printf("the job file could not be made and sent: %s\n", peer.log().c_str());
        return 1;
    }
    struct stat info {};
    stat(path.c_str(), &info);
    const double mb = static_cast<double>(info.st_size) / 1e6;
    UString keyHex;
    MD5HexOfBytes(keyHex, kBenchPassPhrase, static_cast<std::int64_t>(sizeof(kBenchPassPhrase) - 1));
    const std::string servicePath = test::readWholeFile(path + ".name");

    // curl first: the queue leg deletes the file from the service.
    const Run curl = runChild(curlFetch(servicePath, caFile));
    const Run queue =
        runChild("'" + self + "' --queue '" + path + "'" + service + " > '" + path + ".queued'");
    const Run ours = runChild("'" + self + "' --ours '" + path + "' >/dev/null");
    const Run tools =
        runChild(std::string("openssl enc -d -aes-128-cbc -K ") + keyHex.text8() +
                 " -iv 00000000000000000000000000000000 -in '" + path + "' | gunzip > /dev/null");
    int documents = 0;
    long long queuedBytes = 0;
    long beforeKiB = 0;
    long peakKiB = 0;
    // The report is the leg's last line (the protocol's messages come before it).
    const std::string report = test::readWholeFile(path + ".queued");
    const std::size_t lastLine =
        report.size() < 2 ? std::string::npos : report.rfind('\n', report.size() - 2);
    std::sscanf(report.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), "%d %lld %ld %ld",
                &documents, &queuedBytes, &beforeKiB, &peakKiB);

    std::printf("stored job file %.1f MB of %d documents\n", mb, kDocuments);
    printLeg("queue", queue, mb);
    printLeg("curl", curl, mb);
    printLeg("openssl|gunzip", tools, mb);
    printLeg("ours", ours, mb);
    std::printf(
        "queue leg: %d documents, %lld bytes queued; peak %.1f MB over %.1f MB at its start, %.2f times "
        "the file\n",
        documents, queuedBytes, (peakKiB - beforeKiB) / 1024.0, beforeKiB / 1024.0,
        (peakKiB - beforeKiB) * 1024.0 / 1e6 / mb);
    std::printf("queue / (curl + tools) %.2f (goal <= 1.5)   peak / file %.2f (goal < 2.5)\n",
                queue.seconds / (curl.seconds + tools.seconds), queue.peakMB / mb);
    std::printf("ours / tools %.2f (goal <= 1.5)   peak / file %.2f (goal < 2.5)\n",
                ours.seconds / tools.seconds, ours.peakMB / mb);
    const double thousand = listingSeconds(1000);
    const double tenThousand = listingSeconds(10000);
    std::printf("listing of 1,000 entries %.4f s, of 10,000 %.4f s: ratio %.2f (goal <= 11)\n", thousand,
                tenThousand, tenThousand / thousand);
    return 0;
}
