#include "server/wire/hello_response.h"

#include "core/parsers/xml_text.h"
#include "server/wire/format_elements.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

HelloResponse::HelloResponse() : ResponseEnvelope("hello")
{
    setAlwaysSendFeatures(true);
}

HelloResponse::HelloResponse(const char* type) : ResponseEnvelope(type)
{
}

void HelloResponse::setFormatAttributes(const FormatAttributesList& list)
{
    copyFormatAttributes(m_formatAttrs, list);
}

void HelloResponse::appendFormatAttributes(const FormatAttributes& entry)
{
    m_formatAttrs.push_back(entry.clone());
}

void HelloResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    ResponseEnvelope::writeElements(out, peer);
    if (!serverName.isEmpty())
        writeString(out, "serverName", serverName, peer);
    writeXMLBoolElement(out, "needsPwd", needsPwd ? 1 : 0);
    writeXMLBoolElement(out, "canSavePwd", canSavePwd ? 1 : 0);
    writeFormatElements(out, m_formatAttrs, peer);
}

void HelloResponse::startElement(const UString& name, const UString& tag)
{
    if (!startFormatElement(m_formatAttrs, name))
        ResponseEnvelope::startElement(name, tag);
}

bool HelloResponse::readElement(const UString& name, const UString& text)
{
    if (readFormatElement(m_formatAttrs, name, text)) {
        return true;
    } else if (name == "needsPwd") {
        needsPwd = text.toBool();
    } else if (name == "canSavePwd") {
        canSavePwd = text.toBool();
    } else if (name == "serverName") {
        serverName = text;
    } else {
        return ResponseEnvelope::readElement(name, text);
    }
    return true;
}

} // namespace pelrano
