// Feeds arbitrary bytes to the IMAP client's reply readers: the framing checker (whole, then a
// byte at a time, which must agree), the reply splitter, the FETCH item reader, the SEARCH and
// LIST readers and the body-structure parser. Each must end on every input: normally, or with the
// program's own exception, never a crash, a sanitizer report, a hang or a leak.
//   build/fuzz/tests/fuzz/imap_fuzz -max_len=16384 -runs=1000000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "mail/imap/imap_body_structure.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_checker.h"
#include "mail/imap/imap_text.h"
#include "mail/mime/mime_message.h"

namespace {

using namespace pelrano;

// The length the checker finds complete, -1 for none, -2 for its refusal.
std::int64_t frame(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    try {
        IMAPReplyChecker checker("xMevab", IMAPReplyChecker::kTagged | IMAPReplyChecker::kBye, 1 << 20, 4096);
        DataBuffer buffer;
        for (std::size_t fed = 0; fed < size;) {
            const std::size_t count = std::min(piece, size - fed);
            buffer.appendBytes(data + fed, static_cast<std::int64_t>(count));
            fed += count;
            if (checker.isComplete(buffer))
                return checker.completedLength() >= 0 ? checker.completedLength() : buffer.length();
        }
        return -1;
    } catch (const CException&) {
        return -2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (frame(data, size, size == 0 ? 1 : size) != frame(data, size, 1))
        std::abort();
    try {
        DataBuffer buffer;
        buffer.appendBytes(data, static_cast<std::int64_t>(size));
        const IMAPReply reply(buffer);
        parseSearchNumbers(reply);
        untaggedText(reply);
        for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
            for (const IMAPFetchItem& item : fetch.items) {
                if (item.kind == IMAPFetchItem::Kind::List) {
                    CMIMEMessage message;
                    parseBodyStructure(message, item.text);
                    message.hasAttachment(false);
                } else if (item.kind == IMAPFetchItem::Kind::Literal) {
                    DataBuffer copy;
                    reply.copyLiteral(copy, item.literal);
                }
            }
        }
        for (const IMAPResponse& response : reply.responses()) {
            std::string delimiter;
            std::string attributes;
            UString name;
            parseListLine(response.text, delimiter, name, attributes);
        }
    } catch (const CException&) {
    }
    return 0;
}
