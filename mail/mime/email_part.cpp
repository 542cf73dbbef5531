/*
 * Copies one leaf of a parsed message into an object that outlives the message, classifies it as
 * attachment or not, and moves it to and from a stream.
 */
#include "mail/mime/email_part.h"

#include "core/streams/data_stream.h"
#include "core/system/system_utils.h"
#include "core/text/app_language.h"
#include "mail/mime/body_text.h"
#include "mail/mime/mime_message.h"

namespace pelrano {

EmailPart::EmailPart(const CMIMEMessage& part, bool inAlternative)
{
    part.getDecodedBody(m_data);
    const CMIMEHeader& header = part.getHeader();
    // Both calls write m_name, so an inline image or text part keeps its file name even though it
    // gets no flag. The inline name is asked for only when the part is no attachment.
    if (header.getAttachmentName(m_name, inAlternative)) {
        m_flags |= kAttachment;
    } else if (header.getInlineAttachmentName(m_name, inAlternative) && !m_name.isEmpty()) {
        if (!hasImageExtension(m_name) && !header.contentTypeContains("text/html") &&
            !header.contentTypeContains("text/plain"))
            m_flags |= kAttachment;
    }
    if (m_name.isEmpty())
        m_name = AppLanguage::lookup("CONTENT");
    m_header.appendCopies(header);
}

bool EmailPart::getText(UString& out, std::int32_t codePage)
{
    return bodyTextFromData(out, m_data, m_header, codePage);
}

void EmailPart::setFlag(std::uint8_t flag, bool on)
{
    // ~ works on an int, so the cast brings the mask back to the eight bits of m_flags.
    if (on)
        m_flags |= flag;
    else
        m_flags &= static_cast<std::uint8_t>(~flag);
}

void EmailPart::write(DataStream& stream) const
{
    // The fields carry no tags: read has to take them in this same order, and a change here makes
    // parts already stored unreadable.
    m_header.write(stream);
    stream.writeString(m_name);
    // Writing only reads the buffer; its length accessor is not const.
    stream.writeData(const_cast<DataBuffer&>(m_data));
    stream.writeUInt8(m_flags);
}

void EmailPart::read(DataStream& stream)
{
    m_header.read(stream);
    stream.readString(&m_name);
    stream.readData(m_data);
    stream.readUInt8(&m_flags);
}

} // namespace pelrano
