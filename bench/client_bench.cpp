// Client benchmark: a 256 MiB clip sent by the program's client (the request queue, in this
// process) to the real service (pelrano -s) over loopback, next to socat moving the same bytes
// into a file over loopback in the same run, with 64 KiB and with 1 MiB buffers (-b 65536,
// -b 1048576). Prints the MB/s of each, the ratio against the stronger socat (goal 0.5), the peak
// resident memory of the client and of the service and the load average. Where the work differs:
// socat copies bytes from file to file; the program frames the clip, the service parses the frame
// and writes the clip's file and its record. Needs socat. Run by hand:
//   build/default/bench/client_bench [MiB]
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_sandbox.h"
#include "bench/service_bench.h"
#include "core/bytes/data_file_source.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "platform/event_loop.h"
#include "server/client/pelrano_server.h"
#include "server/client/ui_response_manager.h"
#include "server/clips/clip_item.h"
#include "server/clips/send_clip_request.h"
#include "settings/preferences.h"

namespace {

using namespace pelrano;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kSender[] = "Bench.1";

// Bytes that do not compress: a random MiB repeated.
void writeRandomFile(const std::string& path, std::int64_t mebibytes)
{
    std::mt19937_64 random(7);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&chunk[i], &value, 8);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < mebibytes; ++i)
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

double rate(double bytes, double seconds)
{
    return seconds > 0 ? bytes / 1e6 / seconds : 0;
}

class EndListener : public ServerConnectionListener {
public:
    bool allowsStatusDialog() override { return false; }
    void finished(bool succeededFlag, bool) override
    {
        succeeded = succeededFlag;
        done = true;
    }
    bool succeeded = false;
    bool done = false;
};

// Sends the file as one clip item; the seconds it took, negative when the send failed.
double sendClip(EventLoop& loop, const std::string& temporary, const std::string& file, std::uint16_t port)
{
    auto counter = std::make_shared<int>(0);
    ClientExchangeServices services(loop, [temporary, counter](DataFileSource& source) {
        const std::string path = temporary + "/client-" + std::to_string(++*counter) + ".tmp";
        source.open(UString(path.c_str()), 1, true, true);
    });
    services.alert = [](const UString& text) { std::cout << "  alert: " << utf8Of(text) << "\n"; };
    EndListener listener;
    const auto start = Clock::now();
    auto request = std::make_unique<SendClipboardRequest>();
    request->setName(UString(kSender));
    {
        DataFileSource source;
        source.open(UString(file.c_str()), 0, false, true);
        ClipboardData clip;
        ClipboardItem* item = clip.add(new ClipboardItem("public.data"));
        item->name = "bench.bin";
        item->addRange(source, 0, source.length());
        request->setClipboardData(clip);
    }
    auto server = std::make_shared<PelranoServer>(UString("127.0.0.1"), port, UString(), nullptr);
    auto* queue = new UIResponseManager(std::move(services), &listener, false);
    queue->queueAndStart(std::move(request), server);
    while (!listener.done)
        loop.processStep(std::chrono::milliseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return listener.succeeded ? seconds : -1;
}

// socat moving the file into another over loopback with buffers of `block` bytes: the sending end
// listens, the receiving end connects once the port listens; the seconds the receiving end took.
double socatCopy(e2e::Sandbox& box, const std::string& file, const std::string& target,
                 const std::string& block)
{
    const std::string port = std::to_string(cupslab::freePort());
    e2e::Process sender(
        {"socat", "-u", "-b", block, "OPEN:" + file, "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr"},
        box.env(), box.root() + "/socat-sender");
    e2e::waitFor(
        [&] { return !cupslab::run("ss -Hltn 'sport = :" + port + "'").empty() || !sender.running(); },
        std::chrono::seconds(10));
    const auto start = Clock::now();
    cupslab::run("socat -u -b " + block + " TCP:127.0.0.1:" + port + " 'OPEN:" + target + ",creat,trunc'");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.wait(std::chrono::seconds(60));
    return seconds;
}

int run(int argc, char** argv, std::int64_t mebibytes)
{
    QCoreApplication application(argc, argv);
    bench::BenchSandbox box;
    const std::string state = box.root() + "/state/";
    fs::create_directories(state);
    box.env()["STATE_DIRECTORY"] = state;
    const std::string file = box.root() + "/bench.bin";
    writeRandomFile(file, mebibytes);
    const double bytes = static_cast<double>(mebibytes) * 1024 * 1024;
    cupslab::run("cat '" + file + "' > /dev/null");

    const std::string copied = box.root() + "/socat.bin";
    bool socatComplete = true;
    std::vector<double> socatRates;
    for (const char* block : {"65536", "1048576"}) {
        const double seconds = socatCopy(box, file, copied, block);
        socatComplete =
            socatComplete && fs::exists(copied) && static_cast<double>(fs::file_size(copied)) == bytes;
        socatRates.push_back(rate(bytes, seconds));
        fs::remove(copied);
    }

    // The port is taken once the peer's copies are done, right before the start.
    const std::uint16_t port = bench::writeSettingsOnOwnPort(state, [](Preferences& settings) {
        settings.setFlag(PreferencesFlag::allowClipReceive, 1);
        UString trusted(kSender);
        trusted += "\t127.0.0.1";
        settings.hiddenWarnings.addIfAbsent(trusted);
    });
    if (port == 0) {
        std::cout << "client_bench: the settings could not be written\n";
        return 1;
    }
    e2e::Process program({PELRANO_PROGRAM, "-s"}, box.env(), box.root() + "/service");
    if (!e2e::waitFor([&] { return e2e::connectsTo(port) || !program.running(); },
                      std::chrono::seconds(60)) ||
        !program.running()) {
        std::cout << "client_bench: the program did not start: " << program.err() << "\n";
        return 1;
    }
    EventLoop loop;
    const double clientCpuBefore = bench::processCpuSeconds(getpid());
    const double serviceCpuBefore = bench::processCpuSeconds(program.pid());
    const double clientSeconds = sendClip(loop, box.root(), file, port);
    const double clientCpu = bench::processCpuSeconds(getpid()) - clientCpuBefore;
    const double serviceCpu = bench::processCpuSeconds(program.pid()) - serviceCpuBefore;
    const std::string received = state + "Clipboard/bench.bin";
    const bool complete =
        clientSeconds > 0 && fs::exists(received) && static_cast<double>(fs::file_size(received)) == bytes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double socatRate = std::max(socatRates[0], socatRates[1]);
    const char* strongest = socatRates[0] >= socatRates[1] ? "socat -b 65536" : "socat -b 1048576";
    const double clientRate = rate(bytes, clientSeconds);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1;
    std::cout << "client_bench: a " << mebibytes << " MiB clip over loopback\n"
              << "  socat -b 65536: " << socatRates[0] << " MB/s, socat -b 1048576: " << socatRates[1]
              << " MB/s\n"
              << "  program's client to pelrano -s: " << clientRate << " MB/s, "
              << (socatRate > 0 ? clientRate / socatRate : 0) << " of " << strongest
              << " (the stronger; goal 0.5)\n"
              << "  peak resident memory: client " << usage.ru_maxrss / 1024 << " MiB, service"
              << bench::processStatusLine(program.pid(), "VmHWM:") << "\n"
              << "  CPU seconds of the send: client " << clientCpu << ", service " << serviceCpu << " (wall "
              << clientSeconds << ")\n"
              << "  load average " << load[0] << " " << load[1] << " " << load[2] << "\n";
    if (!complete)
        std::cout << "client_bench: the clip did not arrive whole\n";
    if (!socatComplete)
        std::cout << "client_bench: socat's copy did not arrive whole\n";
    program.signal(SIGTERM);
    program.wait(std::chrono::seconds(60));
    return complete && socatComplete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 256;
    return run(argc, argv, mebibytes);
}
