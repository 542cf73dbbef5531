#pragma once

#include "server/wire/response_envelope.h"
#include "settings/format_attributes.h"

namespace pelrano {

// The server's introduction: the "hello" reply sent when a connection opens (whether a
// password is needed and whether the app may store it) and, made with the type "features",
// the reply to a features request, which adds the server's name and the print options per
// document format. The client side reads both replies with this class.
//
// Written after the header: "serverName" (when set), "needsPwd", "canSavePwd", then per
// format with something to send: "formatAttrs" holding "formatName" and per attribute a
// "formatAttr" with "formatAttrType", "formatAttrName", "formatAttrTS" and one
// "formatAttrOption" per option. Only "attrOption" attributes go out unless the peer takes
// all attribute types; a format with none to send is left out.
//
// Reading attaches values to the entries created last, whatever the nesting; a format
// element before its entry raises kErrUnknownTag (translated "ERR_UNKNOWN_TAG").
class HelloResponse : public ResponseEnvelope {
public:
    // "hello", always announcing the feature letters.
    HelloResponse();
    // Another type ("features"); the letters go out only with a "seq".
    explicit HelloResponse(const char* type);
    ~HelloResponse() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    void startElement(const UString& name, const UString& tag) override;

    // Replaces the format lists by copies of the given ones.
    void setFormatAttributes(const FormatAttributesList& list);
    void appendFormatAttributes(const FormatAttributes& entry);
    const FormatAttributesList& getFormatAttributes() const { return m_formatAttrs; }

    bool needsPwd = false;
    bool canSavePwd = false;
    UString serverName;

private:
    FormatAttributesList m_formatAttrs;
};

} // namespace pelrano
