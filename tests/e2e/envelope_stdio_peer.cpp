// The server side of the envelope protocol over standard input and output, for the reference
// client's tests while no listener exists: it writes the hello frame at start, feeds every chunk
// it reads to an EnvelopeManager and writes each answer frame as soon as it is made.
//
//   envelope_stdio_peer [--chunk N] [--password TEXT]
//   envelope_stdio_peer --length-words TOTAL     (prints the frame length words in hex)
//
// Requests it answers:
//   "features"  the "features" reply: a hello-form answer with a server name and one format.
//   "echo"      checked like a server request (request digest over the hello challenge, info
//               line, password proof when --password is given; 119, 119, 132), then answered
//               with "echo": the deciphered user name in "userName" and the request's body.
// Failures get the error reply. The run ends at the end of input.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_exception.h"
#include "core/app_language.h"
#include "core/data_buffer.h"
#include "core/data_file_source.h"
#include "core/date_time.h"
#include "server/envelope_factory.h"
#include "server/envelope_manager.h"
#include "server/error_response.h"
#include "server/frame_format.h"
#include "server/hello_response.h"
#include "server/protocol_constants.h"
#include "server/request_envelope.h"
#include "server/response_envelope.h"
#include "server/secure_random.h"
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

[[noreturn]] void refuse(std::int32_t code, const char* key)
{
    throwAppException(AppException(code, AppLanguage::lookup(key)));
}

class StdioPeerManager : public EnvelopeManager {
public:
    StdioPeerManager(const EnvelopeFactory& factory, TempFileOpener opener, UString password)
        : EnvelopeManager(factory, std::move(opener)), m_password(std::move(password))
    {
    }

    std::unique_ptr<DataSource> createHelloResponse() override
    {
        UString seed;
        seed += static_cast<std::int32_t>(static_cast<std::uint32_t>(currentTimeMillis() & 0xFFFFFFFF));
        seed += secureRandom15() * secureRandom15();
        seed.md5Hex(m_challenge);
        HelloResponse hello;
        hello.setSeq(m_challenge);
        hello.needsPwd = !m_password.isEmpty();
        hello.canSavePwd = hello.needsPwd;
        peer().peerAcceptsEnciphered = false;
        peer().peerAcceptsCompressed = false;
        return writeAnswer(hello, false, false);
    }

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override
    {
        if (envelope.getType() == "features") {
            HelloResponse features("features");
            features.setSeq(m_challenge);
            features.serverName = "Pelrano test peer";
            FormatAttributes jpeg;
            jpeg.name = "JPEG";
            auto copies = std::make_unique<FormatAttribute>("attrOption");
            copies->name = "Copies";
            copies->options = {UString("1"), UString("2")};
            copies->setFlag(FormatAttribute::kTSFlag, true);
            jpeg.attributes.push_back(std::move(copies));
            features.appendFormatAttributes(jpeg);
            return writeAnswer(features, true, peer().peerAcceptsEnciphered);
        }
        auto& request = dynamic_cast<RequestEnvelope&>(envelope);
        checkRequest(request);
        EchoResponse echo;
        echo.userName = request.getUserName();
        echo.setBodyData(request.getBodyData());
        return writeAnswer(echo, true, peer().peerAcceptsEnciphered);
    }

    std::unique_ptr<DataSource> processException(const AppException& error) override
    {
        ErrorResponse reply(error);
        return writeAnswer(reply, true, peer().peerAcceptsEnciphered);
    }

private:
    // The request checks of a server connection: digest, info line, password proof.
    void checkRequest(RequestEnvelope& request)
    {
        peer().lastPeerEnvelopeVersion = request.getVersion();
        Envelope reference("");
        reference.setId(request.getId());
        reference.checkPeerApp(request.getModel(), m_challenge, request.getBodyData(), peer());
        if (reference.getSeq() != request.getSeq())
            refuse(kErrAccess, "ERR_INVALID_AUTH_KEY");
        if (request.getInfo() != protocolConstants().infoLine())
            refuse(kErrAccess, "ERR_INVALID_INFO");
        if (!m_password.isEmpty()) {
            reference.makeAuthDigest(m_challenge, m_password, request.getModel());
            if (reference.getTs() != request.getTs())
                refuse(kErrPassword, "ERR_INVALID_PASSWORD");
        }
    }

    std::unique_ptr<DataSource> writeAnswer(EnvelopeCore& answer, bool compress, bool encipher)
    {
        auto out = std::make_unique<DataBuffer>();
        answer.write(*out, compress, encipher, {peer(), tempFileOpener()});
        return out;
    }

    static constexpr std::int32_t kErrAccess = 119;
    static constexpr std::int32_t kErrPassword = 132;

    UString m_password;
    UString m_challenge;
};

bool writeAll(DataSource& source)
{
    std::vector<char> chunk(65536);
    for (std::int64_t at = 0; at < source.length();) {
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), source.length() - at);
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

    EnvelopeFactory factory;
    factory.registerType("features", [] { return std::make_unique<HelloResponse>("features"); });
    factory.registerType("echo", [] { return std::make_unique<RequestEnvelope>("echo"); });
    StdioPeerManager manager(factory, opener, password);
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
        for (auto& answer : manager.receiveData(chunk.data(), n, finished)) {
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
