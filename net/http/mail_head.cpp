// The mail side of CMIMEHeader: reading a mail head and its content fields.
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/streams/data_stream.h"
#include "core/text/app_exception.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

[[noreturn]] void failMailHeadLimit(const char* limit)
{
    throwAppException(AppException(kErrInvalidHeader, UString(limit), "CMIMEHeader::parseMail"));
}

// Whether the logical line ends inside a "Q" word cut by a soft line break.
bool endsInOpenQWord(const std::string& line)
{
    return line.size() >= 1 && line.back() == '=' && !(line.size() >= 2 && line[line.size() - 2] == '?');
}

} // namespace

std::int64_t CMIMEHeader::parseMail(const char* bytes, std::int64_t length)
{
    m_fields.clear();
    std::int64_t pos = 0;
    if (length >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        pos = 3;
    std::string logical;
    bool openWord = false;
    auto complete = [&] {
        if (logical.empty())
            return;
        if (fieldCount() >= kMaxMailFields)
            failMailHeadLimit("Mail header has more than 10000 fields");
        m_fields.push_back(std::make_unique<CMIMEField>(
            CMIMEField::fromLine(logical.data(), static_cast<std::int64_t>(logical.size()))));
        const CMIMEField& field = *m_fields.back();
        if (field.hasName("Content-Type")) {
            UString boundary;
            field.getParameter(boundary, "boundary", false, 0);
            if (!boundary.isEmpty())
                m_boundary = boundary;
        }
        logical.clear();
        openWord = false;
    };
    while (true) {
        std::int64_t end = pos;
        while (end < length && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != 0)
            ++end;
        const std::int64_t n = end - pos;
        std::int64_t breakLength = 0;
        if (end < length && bytes[end] == '\r')
            breakLength = end + 1 < length && bytes[end + 1] == '\n' ? 2 : 1;
        else if (end < length && bytes[end] == '\n')
            breakLength = 1;
        const bool continues = n > 0 && (bytes[pos] == ' ' || bytes[pos] == '\t' || openWord);
        if (!continues)
            complete();
        if (n == 0)
            return end + breakLength;
        const std::size_t noted = logical.size();
        if (!logical.empty())
            logical += "\r\n";
        if (static_cast<std::int64_t>(logical.size()) + n > kMaxMailFieldBytes)
            failMailHeadLimit("Mail header field is longer than 1 MiB");
        logical.append(bytes + pos, static_cast<std::size_t>(n));
        openWord = (openWord || logical.find("?Q?", noted) != std::string::npos) && endsInOpenQWord(logical);
        pos = end + breakLength;
    }
}

std::int64_t CMIMEHeader::parseMail(DataSource& source, std::int64_t offset, std::int64_t length)
{
    if (length < 0)
        length = source.length() - offset;
    if (auto* buffer = dynamic_cast<DataBuffer*>(&source))
        return parseMail(reinterpret_cast<const char*>(buffer->data()) + offset, length);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (!bytes.empty())
        source.read(bytes.data(), offset, length);
    return parseMail(bytes.data(), length);
}

UString CMIMEHeader::getContentType() const
{
    UString type;
    if (const CMIMEField* field = findField("Content-Type")) {
        type = field->getValue();
        type.trim();
    }
    return type;
}

UString& CMIMEHeader::getCharset(UString& out) const
{
    out.clear();
    if (const CMIMEField* field = findField("Content-Type")) {
        field->getParameter(out, "charset", false, 0);
        out.trim();
    }
    return out;
}

bool CMIMEHeader::contentTypeContains(const char* text) const
{
    const CMIMEField* field = findField("Content-Type");
    return field != nullptr && field->getValue().containsIgnoreCase(text);
}

bool CMIMEHeader::isMultipart() const
{
    return contentTypeContains("multipart/") && !contentTypeContains("multipart/x-zip");
}

void CMIMEHeader::writeMailFields(DataBuffer& out) const
{
    for (std::int32_t i = 0; i < fieldCount(); ++i) {
        if (i > 0)
            out.appendBytes("\r\n", 2);
        getField(i)->writeLine(out, true);
    }
}

void CMIMEField::write(DataStream& stream) const
{
    stream.writeString(m_name);
    stream.writeString(m_value);
}

void CMIMEField::read(DataStream& stream)
{
    stream.readString(&m_name);
    stream.readString(&m_value);
}

void CMIMEHeader::write(DataStream& stream) const
{
    stream.writeString(m_boundary);
    stream.writeInt32(fieldCount());
    for (const std::unique_ptr<CMIMEField>& field : m_fields) {
        stream.writeUInt16(field->classCode());
        field->write(stream);
    }
    stream.writeInt8(1);
}

void CMIMEHeader::read(DataStream& stream)
{
    stream.readString(&m_boundary);
    std::int32_t count = 0;
    stream.readInt32(&count);
    m_fields.clear();
    if (count < 0 || count > kMaxMailFields)
        failMailHeadLimit("Mail header has more than 10000 fields");
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t code = 0;
        stream.readUInt16(&code);
        if (code != CMIMEField::kClassCode)
            throwAppException(
                AppException(kErrUnknownClass, "Mail header field expected", "CMIMEHeader::read"));
        auto field = std::make_unique<CMIMEField>(UString(), UString());
        field->read(stream);
        m_fields.push_back(std::move(field));
    }
    std::int8_t spaceAfterColon = 0;
    stream.readInt8(&spaceAfterColon);
}

} // namespace pelrano
