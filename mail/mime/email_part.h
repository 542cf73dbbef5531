#pragma once

#include <cstdint>

#include "core/bytes/data_buffer.h"
#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

class CMIMEMessage;

// One leaf body part of a received mail as the mail summary keeps it: copies of the part's header
// fields, its file name, its body with the transfer encoding undone, and flags. It keeps no link
// to the message it was built from. One thread at a time.
class EmailPart : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 104;
    static constexpr std::uint8_t kInBody = 0x01;       // the HTML body shows this part
    static constexpr std::uint8_t kAttachment = 0x02;   // listed as an attachment
    static constexpr std::uint8_t kBodyFragment = 0x08; // one of several pieces of a split body

    // From a part without sub-parts; inAlternative: its parent is multipart/alternative. An
    // attachment (CMIMEHeader::getAttachmentName) is flagged; an inline part with a file name is
    // too, unless it is an image by its name or text/plain or text/html. The name is the file
    // name, else the translation of "CONTENT".
    EmailPart(const CMIMEMessage& part, bool inAlternative);
    // An empty part, to be read from a stream.
    EmailPart() = default;

    // Stream form: the header's, the name, the data as a raw block, the flags byte.
    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    const CMIMEHeader& getHeader() const { return m_header; }
    const UString& getName() const { return m_name; }
    DataBuffer& getData() { return m_data; }
    // The body as text in the part's charset (bodyTextFromData); codePage 0: the part's own.
    bool getText(UString& out, std::int32_t codePage);
    bool hasContentType(const char* type) const { return m_header.contentTypeContains(type); }
    bool testFlag(std::uint8_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(std::uint8_t flag, bool on);

private:
    CMIMEHeader m_header;
    UString m_name;
    DataBuffer m_data;
    std::uint8_t m_flags = 0;
};

} // namespace pelrano
