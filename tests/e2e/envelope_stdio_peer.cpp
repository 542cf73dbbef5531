// The server side of the envelope protocol over standard input and output, for the reference
// client's tests while no listener exists: it writes the hello frame at start, feeds every chunk
// it reads to an EnvelopeManager and writes each answer frame as soon as it is made.
//
//   envelope_stdio_peer [--chunk N] [--password TEXT]
//   envelope_stdio_peer --length-words TOTAL     (prints the frame length words in hex)
//
// It is the server's request manager (over a test print queue) with one request of its own:
//   "echo"      checked like a server request (the request manager's peer check: request
//               digest over the hello seq value, info line, password proof when --password is
//               given; 119, 119, 132), then answered with "echo": the deciphered user name in
//               "userName" and the request's body.
// "features" gets the server's features reply (server name "Pelrano test peer", one format).
// Failures get the error reply. The run ends at the end of input.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/time/date_time.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/request_manager.h"
#include "server/support/fake_print_queue.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/frame_format.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

class EchoResponse : public SuccessResponse {
public:
    EchoResponse() : SuccessResponse("echo") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        SuccessResponse::writeElements(out, peer);
        writeString(out, "userName", userName, peer);
    }
    UString userName;
};

// The server's request manager with an "echo" request of its own: "echo" passes the peer check
// like every server request, then comes back with its user name and body.
class StdioPeerManager : public RequestManager {
public:
    StdioPeerManager(RequestServices& services, const EnvelopeFactory& factory)
        : RequestManager(services, factory)
    {
    }

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override
    {
        if (envelope.getType() != "echo")
            return RequestManager::processEnvelope(envelope);
        auto& request = dynamic_cast<RequestEnvelope&>(envelope);
        checkHello(request, true);
        EchoResponse echo;
        echo.userName = request.getUserName();
        echo.setBodyData(request.getBodyData());
        auto out = std::make_unique<DataBuffer>();
        echo.write(*out, true, peer().peerAcceptsEnciphered, {peer(), tempFileOpener()});
        return out;
    }
};

// The settings of the peer: a server name, one format with two options, the password given.
void setUpSettings(Preferences& settings, const UString& password)
{
    settings.serverName = "Pelrano test peer";
    settings.password = password;
    auto jpeg = std::make_unique<FormatAttributes>();
    jpeg->name = "JPEG";
    auto copies = std::make_unique<FormatAttribute>("attrOption");
    copies->name = "Copies";
    copies->options = {UString("1"), UString("2")};
    copies->setFlag(FormatAttribute::kTSFlag, true);
    jpeg->attributes.push_back(std::move(copies));
    settings.getFormatAttributesList().clear();
    settings.getFormatAttributesList().push_back(std::move(jpeg));
}

bool writeAll(DataSource& source)
{
    std::vector<char> chunk(65536);
    for (std::int64_t at = 0; at < source.length();) {
        const std::int64_t n =
            std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), source.length() - at);
        source.read(chunk.data(), at, n);
        if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(n), stdout) != static_cast<std::size_t>(n))
            return false;
        at += n;
    }
    return std::fflush(stdout) == 0;
}

int printLengthWords(const char* totalText)
{
    DataBuffer words;
    appendFrameLengthWords(words, std::strtoll(totalText, nullptr, 10));
    for (std::int64_t i = 0; i < words.length(); ++i)
        std::printf("%02x", words.data()[i]);
    std::printf("\n");
    return 0;
}

int run(int argc, char** argv)
{
    std::size_t chunkSize = 65536;
    UString password;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--length-words")
            return printLengthWords(argv[i + 1]);
        if (option == "--chunk")
            chunkSize = std::max<std::size_t>(1, std::strtoul(argv[i + 1], nullptr, 10));
        else if (option == "--password")
            password = argv[i + 1];
    }

    const test::TempFolder folder;
    const std::string dir = folder.dir();
    auto counter = std::make_shared<std::int32_t>(0);
    TempFileOpener opener = [dir, counter](DataFileSource& source) {
        const std::string path = dir + "peer-" + std::to_string(++*counter) + ".txt";
        source.open(UString(path.c_str()), 1, true, true);
    };

    Preferences settings;
    setUpSettings(settings, password);
    test::TempFolder queueFolder;
    testing::FakePrintQueue queue(queueFolder.dir(), opener);
    AwaitingAuthorisation awaiting([] { return static_cast<double>(nowMillis()) / 1000.0; });
    RequestServices services{settings, queue, awaiting, nullptr, opener, {}};
    EnvelopeFactory factory = RequestManager::requestFactory();
    factory.registerType("echo", [] { return std::make_unique<RequestEnvelope>("echo"); });
    StdioPeerManager manager(services, factory);
    if (!writeAll(*manager.createHelloResponse()))
        return 1;

    std::vector<char> chunk(chunkSize);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        bool finished = false;
        for (auto& answer : manager.receiveAllData(chunk.data(), n, finished)) {
            if (!writeAll(*answer))
                return 1;
        }
    }
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    return pelrano::run(argc, argv);
}
