// Feeds arbitrary bytes to the envelope frame reader, whole and split where the input says,
// and to the envelope parser as an XML part. Each must end on every input with an envelope or
// an error answer, never a crash, a sanitizer report, a hang or a leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/error_response.h"

namespace {

using namespace pelrano;

std::string tempFolder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/envelope-fuzz-XXXXXX";
        return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
    }();
    return folder;
}

void openTempFile(DataFileSource& source)
{
    static std::int64_t counter = 0;
    const std::string path = tempFolder() + "/dfs-" + std::to_string(++counter) + ".txt";
    source.open(UString(path.c_str()), 1, true, true);
}

class FuzzManager : public EnvelopeManager {
public:
    FuzzManager(const EnvelopeFactory& factory, EnvelopeLimits limits)
        : EnvelopeManager(factory, &openTempFile, limits)
    {
    }

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override
    {
        // Touch the body as a handler would.
        DataCollection& body = envelope.getBodyData();
        if (body.length() > 0)
            (void)body.byteAt(body.length() - 1);
        return nullptr;
    }
    std::unique_ptr<DataSource> processException(const AppException& error) override
    {
        auto answer = std::make_unique<DataBuffer>();
        ErrorResponse reply(error);
        reply.write(*answer, true, false, {peer(), tempFileOpener()});
        return answer;
    }
};

const EnvelopeFactory& factory()
{
    static const EnvelopeFactory replies = EnvelopeFactory::withReplies();
    return replies;
}

FuzzManager& manager()
{
    static FuzzManager* reader = [] {
        EnvelopeLimits limits;
        limits.maxXmlBytes = 64 * 1024;
        limits.maxInflatedBytes = 1024 * 1024;
        limits.maxBodyBytes = 1024 * 1024;
        return new FuzzManager(factory(), limits);
    }();
    return *reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzManager& reader = manager();
    bool finished = false;
    reader.reset();
    reader.receiveData(data, static_cast<std::int64_t>(size), finished);

    // The same bytes in two chunks, split where the first byte says.
    reader.reset();
    const std::size_t split = size == 0 ? 0 : data[0] % size;
    reader.receiveData(data, static_cast<std::int64_t>(split), finished);
    reader.receiveData(data + split, static_cast<std::int64_t>(size - split), finished);
    reader.reset();

    try {
        PeerFlags peer;
        EnvelopeParser parser(factory(), &peer);
        parser.parseEnvelope(data, static_cast<std::int64_t>(size));
    } catch (const CException&) {
        // The program's own refusal of bad input is a clean end.
    }
    return 0;
}
