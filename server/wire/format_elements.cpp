#include "server/wire/format_elements.h"

#include <algorithm>

#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/wire/envelope_core.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"

namespace pelrano {

namespace {

[[noreturn]] void raiseUnknownTag()
{
    throwAppException(AppException(kErrUnknownTag, AppLanguage::lookup("ERR_UNKNOWN_TAG")));
}

FormatAttributes& lastFormat(FormatAttributesList& list)
{
    if (list.empty())
        raiseUnknownTag();
    return *list.back();
}

FormatAttribute& lastFormatAttribute(FormatAttributesList& list)
{
    FormatAttributes& format = lastFormat(list);
    if (format.attributes.empty())
        raiseUnknownTag();
    return *format.attributes.back();
}

} // namespace

void writeFormatElements(DataSource& out, const FormatAttributesList& list, const PeerFlags& peer)
{
    for (const auto& format : list) {
        std::vector<const FormatAttribute*> sent;
        for (const auto& attribute : format->attributes) {
            if (peer.peerAllAttributeTypes || attribute->type == "attrOption")
                sent.push_back(attribute.get());
        }
        if (sent.empty())
            continue;
        writeXMLStartTag(out, "formatAttrs");
        EnvelopeCore::writeString(out, "formatName", format->name, peer);
        for (const FormatAttribute* attribute : sent) {
            writeXMLStartTag(out, "formatAttr");
            EnvelopeCore::writeString(out, "formatAttrType", attribute->type, peer);
            EnvelopeCore::writeString(out, "formatAttrName", attribute->name, peer);
            EnvelopeCore::writeString(
                out, "formatAttrTS",
                UString((attribute->flags & FormatAttribute::kTSFlag) != 0 ? "true" : "false"), peer);
            for (const UString& option : attribute->options)
                EnvelopeCore::writeString(out, "formatAttrOption", option, peer);
            writeXMLEndTag(out, "formatAttr");
        }
        writeXMLEndTag(out, "formatAttrs");
    }
}

bool startFormatElement(FormatAttributesList& list, const UString& name)
{
    if (name == "formatAttrs")
        list.push_back(std::make_unique<FormatAttributes>());
    else if (name == "formatAttr")
        lastFormat(list).attributes.push_back(std::make_unique<FormatAttribute>());
    else
        return false;
    return true;
}

bool readFormatElement(FormatAttributesList& list, const UString& name, const UString& text)
{
    if (name == "formatName")
        lastFormat(list).name = text;
    else if (name == "formatAttrName")
        lastFormatAttribute(list).name = text;
    else if (name == "formatAttrType")
        lastFormatAttribute(list).type = text;
    else if (name == "formatAttrTS")
        lastFormatAttribute(list).setFlag(FormatAttribute::kTSFlag, text.toBool());
    else if (name == "formatAttrOption")
        lastFormatAttribute(list).options.push_back(text);
    else
        return false;
    return true;
}

std::int64_t formatElementBytes(const UString& name)
{
    // The allocator's bytes beside each object, and a list's slot (twice over while it grows).
    constexpr std::int64_t kAllocatorBytes = 16;
    constexpr std::int64_t kSlotBytes = 2 * sizeof(void*);
    if (name == "formatAttrs")
        return static_cast<std::int64_t>(sizeof(FormatAttributes)) + kAllocatorBytes + kSlotBytes;
    // A print request's option, or a format's attribute.
    if (name == "formatAttr")
        return static_cast<std::int64_t>(std::max(sizeof(FormatAttribute), sizeof(PrintAttribute))) +
               kAllocatorBytes + kSlotBytes;
    return 0;
}

void copyFormatAttributes(FormatAttributesList& to, const FormatAttributesList& from)
{
    to.clear();
    for (const auto& entry : from)
        to.push_back(entry->clone());
}

} // namespace pelrano
