#include "server/hello_response.h"

#include "core/app_exception.h"
#include "core/app_language.h"
#include "core/xml_text.h"
#include "server/peer_flags.h"

namespace pelrano {

namespace {

[[noreturn]] void raiseUnknownTag()
{
    throwAppException(AppException(kErrUnknownTag, AppLanguage::lookup("ERR_UNKNOWN_TAG")));
}

} // namespace

HelloResponse::HelloResponse() : ResponseEnvelope("hello")
{
    setAlwaysSendFeatures(true);
}

HelloResponse::HelloResponse(const char* type) : ResponseEnvelope(type) {}

void HelloResponse::setFormatAttributes(const FormatAttributesList& list)
{
    m_formatAttrs.clear();
    for (const auto& entry : list)
        appendFormatAttributes(*entry);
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
    for (const auto& format : m_formatAttrs) {
        std::vector<const FormatAttribute*> sent;
        for (const auto& attribute : format->attributes) {
            if (peer.peerAllAttributeTypes || attribute->type == "attrOption")
                sent.push_back(attribute.get());
        }
        if (sent.empty())
            continue;
        writeXMLStartTag(out, "formatAttrs");
        writeString(out, "formatName", format->name, peer);
        for (const FormatAttribute* attribute : sent) {
            writeXMLStartTag(out, "formatAttr");
            writeString(out, "formatAttrType", attribute->type, peer);
            writeString(out, "formatAttrName", attribute->name, peer);
            writeString(out, "formatAttrTS",
                        UString((attribute->flags & FormatAttribute::kTSFlag) != 0 ? "true" : "false"), peer);
            for (const UString& option : attribute->options)
                writeString(out, "formatAttrOption", option, peer);
            writeXMLEndTag(out, "formatAttr");
        }
        writeXMLEndTag(out, "formatAttrs");
    }
}

FormatAttributes& HelloResponse::lastFormat()
{
    if (m_formatAttrs.empty())
        raiseUnknownTag();
    return *m_formatAttrs.back();
}

FormatAttribute& HelloResponse::lastAttribute()
{
    FormatAttributes& format = lastFormat();
    if (format.attributes.empty())
        raiseUnknownTag();
    return *format.attributes.back();
}

void HelloResponse::startElement(const UString& name, const UString& tag)
{
    if (name == "formatAttrs")
        m_formatAttrs.push_back(std::make_unique<FormatAttributes>());
    else if (name == "formatAttr")
        lastFormat().attributes.push_back(std::make_unique<FormatAttribute>());
    else
        ResponseEnvelope::startElement(name, tag);
}

bool HelloResponse::readElement(const UString& name, const UString& text)
{
    if (name == "formatName") {
        lastFormat().name = text;
    } else if (name == "formatAttrName") {
        lastAttribute().name = text;
    } else if (name == "formatAttrType") {
        lastAttribute().type = text;
    } else if (name == "formatAttrTS") {
        lastAttribute().setFlag(FormatAttribute::kTSFlag, text.toBool());
    } else if (name == "formatAttrOption") {
        lastAttribute().options.push_back(text);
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
