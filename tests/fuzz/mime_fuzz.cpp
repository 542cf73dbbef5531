// Feeds arbitrary bytes to the mail head reader, its field decoders and the MIME message tree.
// Each must end on every input: normally, or with the program's own exception, never a crash,
// a sanitizer report, a hang or a leak. The same bytes fed in pieces (of a size the first byte
// gives) must make the same tree, or fail alike. Seeds: tests/mail/data/corpus.
//   build/fuzz/tests/fuzz/mime_fuzz -max_len=16384 corpus tests/mail/data/corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "mail/mime/body_text.h"
#include "mail/mime/mime_message.h"
#include "mail/mime/mime_message_reader.h"
#include "tests/mail/support/made_boundaries.h"

namespace {

using namespace pelrano;

void walk(CMIMEMessage& message)
{
    UString text;
    for (std::int32_t i = 0; i < message.getHeader().fieldCount(); ++i) {
        const CMIMEField* field = message.getHeader().getField(i);
        field->decodeValue(text);
        field->getParameter(text, "charset", false, 0);
        field->getParameter(text, "filename", true, 0);
        field->getContinuedParameter(text, "filename");
    }
    message.getAttachmentName(text, false);
    DataBuffer decoded;
    message.getDecodedBody(decoded);
    bodyTextFromData(text, decoded, message.getHeader(), 0);
    for (const auto& part : message.getParts())
        walk(*part);
}

// The written message; the boundaries the program made differ from reading to reading.
std::string writtenText(CMIMEMessage& message)
{
    DataBuffer written;
    message.write(written);
    return test::withoutMadeBoundaryNumbers(std::string(reinterpret_cast<const char*>(written.data()),
                                                        static_cast<std::size_t>(written.length())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const auto length = static_cast<std::int64_t>(size);
    std::string whole;
    bool wholeFailed = false;
    try {
        CMIMEMessage message(text, length);
        whole = writtenText(message);
    } catch (const CException&) {
        wholeFailed = true;
    }
    std::string pieces;
    bool piecesFailed = false;
    try {
        CMIMEMessage message;
        MimeMessageReader reader(message);
        const std::int64_t piece = size > 0 ? data[0] % 32 + 1 : 1;
        for (std::int64_t at = 0; at < length; at += piece)
            reader.append(text + at, piece < length - at ? piece : length - at);
        reader.finish();
        pieces = writtenText(message);
    } catch (const CException&) {
        piecesFailed = true;
    }
    if (wholeFailed != piecesFailed || whole != pieces)
        std::abort();
    try {
        CMIMEMessage message(text, length);
        walk(message);
        DataBuffer written;
        message.write(written);
        CMIMEMessage again(written);
    } catch (const CException&) {
    }
    return 0;
}
