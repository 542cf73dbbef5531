/*
 * Supplies what the wire tests share: numbered temporary files, a small request envelope, a frame
 * reader that keeps a record, and byte helpers. A test usually builds a frame with writeFrame and
 * hands it to a RecordingManager through feed, which cuts it into chunks. The base reader then
 * calls back processEnvelope or processException, and both append to the same list, so its order
 * is the order in which frames were dealt with. testFactory must know an envelope's type for the
 * reader to build it.
 */
#include "server/support/server_test_support.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "core/bytes/data_file_source.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "server/wire/error_response.h"
#include "server/wire/response_envelope.h"

namespace pelrano::testing {

TestTempFiles::TestTempFiles() : m_counter(std::make_shared<std::int32_t>(0))
{
    const std::string dir = m_folder.dir();
    // The opener captures the path and the shared counter by value, not this, so copies of it keep
    // drawing from one number sequence and never reuse a name.
    auto counter = m_counter;
    m_opener = [dir, counter](DataFileSource& source) {
        const std::string path = dir + "dfs-" + std::to_string(++*counter) + ".txt";
        source.open(UString(path.c_str()), 1, true, true);
    };
}

std::size_t TestTempFiles::fileCount() const
{
    return m_folder.names().size();
}

std::int64_t TestTempFiles::fileBytes() const
{
    std::int64_t total = 0;
    // Sizes come from the file system, so bytes still in a writer's cache are not counted.
    // file_size throws if a file disappears after the listing.
    for (const std::string& name : m_folder.names())
        total += static_cast<std::int64_t>(std::filesystem::file_size(m_folder.file(name)));
    return total;
}

void InviteTestEnvelope::writeElements(DataSource& out, const PeerFlags& peer)
{
    // The base elements go first, which puts iid last in the header; the expected XML in the frame
    // writer's tests relies on this order.
    EnvelopeCore::writeElements(out, peer);
    writeString(out, "iid", iid, peer);
}

bool InviteTestEnvelope::readElement(const UString& name, const UString& text)
{
    if (name == "iid") {
        iid = text;
        return true;
    }
    return EnvelopeCore::readElement(name, text);
}

EnvelopeFactory testFactory()
{
    EnvelopeFactory factory = EnvelopeFactory::withReplies();
    factory.registerType("iai", [] { return std::make_unique<InviteTestEnvelope>(); });
    return factory;
}

RecordingManager::RecordingManager(const EnvelopeFactory& factory, const TempFileOpener& opener,
                                   EnvelopeLimits limits)
    : EnvelopeManager(factory, opener, limits)
{
}

void RecordingManager::feed(const std::string& bytes, const std::vector<std::size_t>& chunkSizes)
{
    std::size_t position = 0;
    std::size_t index = 0;
    while (position < bytes.size()) {
        // An index past the end stays on the last size: 12 bytes with sizes {5} go as 5, 5 and 2.
        // A size of 0 is raised to 1 so that the loop advances. The list may be empty only if
        // bytes is empty too.
        const std::size_t size = std::max<std::size_t>(1, chunkSizes[std::min(index, chunkSizes.size() - 1)]);
        const std::size_t n = std::min(size, bytes.size() - position);
        bool finished = false;
        receiveAllData(bytes.data() + position, static_cast<std::int64_t>(n), finished);
        position += n;
        ++index;
    }
}

void RecordingManager::feedRandomly(const std::string& bytes, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    while (total < bytes.size()) {
        // Sizes run from 1 to 97. A given seed yields the same sequence everywhere, so a failing
        // split can be repeated; feed trims the last chunk if the sum overshoots.
        const std::size_t n = 1 + random() % 97;
        sizes.push_back(n);
        total += n;
    }
    feed(bytes, sizes);
}

std::unique_ptr<DataSource> RecordingManager::processEnvelope(EnvelopeCore& envelope)
{
    Received item;
    item.type = envelope.getType().toMultiByte(kCodePageUTF8);
    item.version = envelope.getVersion();
    item.body = bytesOf(envelope.getBodyData());
    // InviteTestEnvelope derives from EnvelopeCore directly, so the cast yields null for it and
    // features stays empty.
    if (auto* withHeader = dynamic_cast<Envelope*>(&envelope))
        item.features = withHeader->getFeatures().toMultiByte(kCodePageUTF8);
    received.push_back(item);
    if (keepBodies) {
        auto kept = std::make_unique<DataCollection>();
        kept->appendSource(envelope.getBodyData());
        keptBodies.push_back(std::move(kept));
    }
    // The envelope is already recorded here; the null answer is what makes receiveData set its
    // finished flag.
    if (answerNothing)
        return nullptr;
    auto answer = std::make_unique<DataBuffer>();
    SuccessResponse reply;
    reply.write(*answer, true, peer().peerAcceptsEnciphered, {peer(), tempFileOpener()});
    return answer;
}

std::unique_ptr<DataSource> RecordingManager::processException(const AppException& error)
{
    Received item;
    // Only the code is recorded, so type and body stay empty. A code that reads as 0 would look
    // like a received envelope.
    item.errorCode = error.codeText.toLong();
    received.push_back(item);
    auto answer = std::make_unique<DataBuffer>();
    ErrorResponse reply(error);
    reply.write(*answer, true, false, {peer(), tempFileOpener()});
    return answer;
}

void RecordingManager::receiveProgress(std::int64_t, std::int64_t)
{
    ++progressCalls;
}

std::string bytesOf(DataSource& source)
{
    std::string out(static_cast<std::size_t>(source.length()), '\0');
    if (!out.empty())
        source.read(out.data(), 0, static_cast<std::int64_t>(out.size()));
    return out;
}

std::string bigEndian(std::uint32_t value)
{
    std::string out(4, '\0');
    // The shifts are 24, 16, 8 and 0, so 100 becomes the bytes 00 00 00 64.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string writeFrame(EnvelopeCore& envelope, bool compress, bool encipher, const PeerFlags& peer,
                       const TempFileOpener& opener)
{
    DataBuffer out;
    envelope.write(out, compress, encipher, {peer, opener});
    return bytesOf(out);
}

std::string english(const char* key)
{
    return utf8Of(AppLanguage::lookup(key));
}

} // namespace pelrano::testing
