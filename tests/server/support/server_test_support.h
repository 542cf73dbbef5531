#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "server/wire/envelope.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/peer_flags.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace pelrano::testing {

// Temporary files for the frame writer and reader, in a private test folder.
class TestTempFiles {
public:
    TestTempFiles();
    const TempFileOpener& opener() const { return m_opener; }
    // Files now in the folder.
    std::size_t fileCount() const;
    // The bytes of the files now in the folder together.
    std::int64_t fileBytes() const;

private:
    test::TempFolder m_folder;
    std::shared_ptr<std::int32_t> m_counter;
    TempFileOpener m_opener;
};

using test::LogCapture;

// An invitation-like request: the type "iai" with one element "iid"; the protocol's smallest
// real envelope.
class InviteTestEnvelope : public EnvelopeCore {
public:
    InviteTestEnvelope() : EnvelopeCore("iai") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    UString iid;
};

// What the reader delivered for one frame.
struct Received {
    std::string type;
    std::int32_t version = 0;
    std::string body;
    std::string features;
    std::int32_t errorCode = 0; // set for an error answer instead of an envelope
};

// A frame reader that records every envelope (type, version, body) and every failure, and
// answers each envelope with a "success" frame unless told to answer nothing.
class RecordingManager : public EnvelopeManager {
public:
    RecordingManager(const EnvelopeFactory& factory, const TempFileOpener& opener,
                     EnvelopeLimits limits = {});
    std::vector<Received> received;
    bool answerNothing = false;
    // Keep the body of every envelope (as a handler queuing a document does).
    bool keepBodies = false;
    std::vector<std::unique_ptr<DataCollection>> keptBodies;
    std::int32_t progressCalls = 0;

    // Feeds the bytes in chunks of the given sizes (the last one repeated to the end).
    void feed(const std::string& bytes, const std::vector<std::size_t>& chunkSizes);
    void feedRandomly(const std::string& bytes, std::uint32_t seed);

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override;
    std::unique_ptr<DataSource> processException(const AppException& error) override;
    void receiveProgress(std::int64_t received, std::int64_t total) override;
};

// The factory the tests read with: the replies plus "iai".
EnvelopeFactory testFactory();

std::string bytesOf(DataSource& source);
// The current language's text of a key, in UTF-8.
std::string english(const char* key);
std::string bigEndian(std::uint32_t value);
// A frame written by the program's writer.
std::string writeFrame(EnvelopeCore& envelope, bool compress, bool encipher, const PeerFlags& peer,
                       const TempFileOpener& opener);

// The code of an AppException raised by f (0 when none).
template <class F> std::int32_t errorCodeOf(F&& f)
{
    try {
        f();
    } catch (const AppException& e) {
        return e.codeText.toLong();
    }
    return 0;
}

} // namespace pelrano::testing
