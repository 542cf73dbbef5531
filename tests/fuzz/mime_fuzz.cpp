// Feeds arbitrary bytes to the mail head reader, its field decoders and the MIME message tree.
// Each must end on every input: normally, or with the program's own exception, never a crash,
// a sanitizer report, a hang or a leak. Seeds: tests/mail/data/corpus.
//   build/fuzz/tests/fuzz/mime_fuzz -max_len=16384 corpus tests/mail/data/corpus
#include <cstddef>
#include <cstdint>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "mail/mime/body_text.h"
#include "mail/mime/mime_message.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        CMIMEMessage message(reinterpret_cast<const char*>(data), static_cast<std::int64_t>(size));
        walk(message);
        DataBuffer written;
        message.write(written);
        CMIMEMessage again(written);
    } catch (const CException&) {
    }
    return 0;
}
