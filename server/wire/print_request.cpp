#include "server/wire/print_request.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

namespace {

// The print option that "formatAttrName" and "formatAttrOption" fill: the last one started.
PrintAttribute& lastPrintAttribute(const List<PrintAttribute>& attributes)
{
    if (attributes.count() == 0)
        throwAppException(AppException(kErrUnknownTag, AppLanguage::lookup("ERR_UNKNOWN_TAG")));
    return *attributes.get(attributes.count() - 1);
}

// A count written as plain decimal digits, nothing around them: its value, at most
// kMostCopiesRead (a count past that is as much too many as that); none for any other text.
std::optional<std::int32_t> plainCount(const UString& text)
{
    constexpr std::int64_t kMostCopiesRead = std::numeric_limits<std::int32_t>::max();
    const std::u16string& digits = text.text();
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = std::min(value * 10 + (c - u'0'), kMostCopiesRead);
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

PrintRequest::PrintRequest(const char* type) : RequestEnvelope(type)
{
}

void PrintRequest::copyFrom(EnvelopeCore& other)
{
    RequestEnvelope::copyFrom(other);
    auto* request = dynamic_cast<PrintRequest*>(&other);
    if (request == nullptr)
        return;
    m_printerName = request->m_printerName;
    m_copies = request->m_copies;
    m_copiesMalformed = request->m_copiesMalformed;
    m_format = request->m_format;
    m_filename = request->m_filename;
    m_did = request->m_did;
    m_pnx = request->m_pnx;
    senderGroup = request->senderGroup;
    const List<PrintAttribute>& attributes = request->m_formatAttributes;
    for (std::int32_t i = 0; i < attributes.count(); ++i)
        addFormatAttribute(attributes.get(i)->name, attributes.get(i)->option);
}

bool PrintRequest::isValid() const
{
    if (!RequestEnvelope::isValid())
        return false;
    if (!m_printerName.isEmpty() && m_copies > 0 && !m_copiesMalformed && !m_format.isEmpty())
        return true;
    if (m_printerName.isEmpty())
        logCoreLine(UString("PR: printerName empty"));
    if (m_copiesMalformed)
        logCoreLine(UString("PR: copies not a plain decimal"));
    else if (m_copies < 1)
        logCoreLine(UString("PR: copies <= 0"));
    if (m_format.isEmpty())
        logCoreLine(UString("PR: format empty"));
    return false;
}

void PrintRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeString(out, "printer", m_printerName, peer);
    writeXMLIntElement(out, "copies", m_copies);
    writeString(out, "format", m_format, peer);
    if (m_did != 0)
        writeXMLIntElement(out, "did", m_did);
    if (m_pnx != 0)
        writeXMLIntElement(out, "pnx", m_pnx);
    writeBase64Element(out, "filename", m_filename, peer);
    for (std::int32_t i = 0; i < m_formatAttributes.count(); ++i) {
        const PrintAttribute& attribute = *m_formatAttributes.get(i);
        writeXMLStartTag(out, "formatAttr");
        writeString(out, "formatAttrName", attribute.name, peer);
        writeString(out, "formatAttrOption", attribute.option, peer);
        writeXMLEndTag(out, "formatAttr");
    }
}

void PrintRequest::startElement(const UString& name, const UString& tag)
{
    RequestEnvelope::startElement(name, tag);
    if (name == "formatAttr")
        m_formatAttributes.append(new PrintAttribute);
    // A "copies" element is no count until its text is read: an empty one stays none.
    if (name == "copies") {
        m_copies = 0;
        m_copiesMalformed = true;
    }
}

bool PrintRequest::readElement(const UString& name, const UString& text)
{
    if (name == "formatAttrName") {
        lastPrintAttribute(m_formatAttributes).name = text;
    } else if (name == "formatAttrOption") {
        lastPrintAttribute(m_formatAttributes).option = text;
    } else if (name == "printer") {
        m_printerName = text;
    } else if (name == "copies") {
        const std::optional<std::int32_t> copies = plainCount(text);
        m_copiesMalformed = !copies;
        m_copies = copies.value_or(0);
    } else if (name == "did") {
        m_did = static_cast<std::int16_t>(text.toLong());
    } else if (name == "pnx") {
        m_pnx = static_cast<std::int16_t>(text.toLong());
    } else if (name == "format") {
        m_format = text;
    } else if (name == "filename") {
        const PeerFlags defaults;
        readEncodedText(m_filename, text, readingPeer() != nullptr ? *readingPeer() : defaults);
        if (m_filename.isEmpty())
            m_filename = "Untitled";
    } else {
        return RequestEnvelope::readElement(name, text);
    }
    return true;
}

bool PrintRequest::getFormatAttribute(UString& out, const char* name) const
{
    out.clear();
    for (std::int32_t i = 0; i < m_formatAttributes.count(); ++i) {
        const PrintAttribute& attribute = *m_formatAttributes.get(i);
        if (attribute.name.equals(name)) {
            out = attribute.option;
            return !out.isEmpty();
        }
    }
    return false;
}

void PrintRequest::addFormatAttribute(const UString& name, const UString& option)
{
    m_formatAttributes.append(new PrintAttribute(name, option));
}

int comparePrintRequestParts(const PrintRequest& first, const PrintRequest& second)
{
    if (first.getPnx() == second.getPnx())
        return 0;
    return first.getPnx() < second.getPnx() ? -1 : 1;
}

void checkCopies(const PrintRequest& request, std::int32_t most)
{
    if (request.getCopies() <= most)
        return;
    UString line("PR: copies above ");
    line.appendLong(most);
    logCoreLine(line);
    throwAppException(AppException(kErrInvalidHeader, AppLanguage::lookup("ERR_INVALID_HEADER")));
}

} // namespace pelrano
