#include <atomic>
#include <random>
#include <string>

#include "core/mime/mime_type.h"
#include "core/parsers/url_utils.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

// Appends `; name="value"` for an ASCII value without quotes, else the RFC 2231 extended form
// `name*=utf-8''%XX...`.
void appendParameter(UString& out, const char* name, const UString& value)
{
    const bool plain = !value.hasNonAscii() && !value.contains("\"") && !value.contains("\\");
    const std::string text = plain ? std::string("; ") + name + "=\"" + utf8Of(value) + "\""
                                   : std::string("; ") + name + "*=utf-8''" + percentEncode(utf8Of(value));
    out += text.c_str();
}

} // namespace

UString CMIMEHeader::getTransferEncoding() const
{
    UString value;
    getDecodedField(value, "Content-Transfer-Encoding", false);
    value.trim();
    return value;
}

const UString& CMIMEHeader::makeBoundary()
{
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = std::random_device{}();
    m_boundary = "=_Part_";
    m_boundary.appendLongLong(static_cast<std::int64_t>(seed & 0x7FFFFFFF));
    m_boundary += "_";
    m_boundary.appendLongLong(static_cast<std::int64_t>(++counter));
    return m_boundary;
}

void CMIMEHeader::setMultipartType(const char* multipartType, const char* typeParameter)
{
    if (m_boundary.isEmpty())
        makeBoundary();
    UString value(multipartType);
    appendParameter(value, "boundary", m_boundary);
    if (typeParameter != nullptr && *typeParameter != '\0')
        appendParameter(value, "type", UString(typeParameter));
    setContentType(value);
}

void CMIMEHeader::setAttachmentFields(const UString& fileName, const char* transferEncoding,
                                      const char* contentType, bool inlineDisposition, std::int64_t size)
{
    UString type;
    if (contentType != nullptr && *contentType != '\0')
        type = contentType;
    else
        mimeTypeForExtension(type, fileName);
    UString disposition(inlineDisposition ? "inline" : "attachment");
    if (!fileName.isEmpty()) {
        appendParameter(type, "name", fileName);
        appendParameter(disposition, "filename", fileName);
    }
    if (size != 0) {
        disposition += "; size=";
        disposition.appendLongLong(size);
    }
    setContentType(type);
    setField("Content-Disposition", disposition);
    if (transferEncoding != nullptr && *transferEncoding != '\0')
        setTransferEncoding(UString(transferEncoding));
}

} // namespace pelrano
