#include "mail/relay/relay_invite_envelope.h"

#include "core/bytes/data_buffer.h"
#include "core/parsers/xml_text.h"
#include "mail/relay/relay_payload.h"
#include "server/wire/envelope_core.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

ProxyInviteEnvelope::ProxyInviteEnvelope() : HelloResponse("pei")
{
}

void ProxyInviteEnvelope::writeElements(DataSource& out, const PeerFlags& peer)
{
    HelloResponse::writeElements(out, peer);
    writeXMLStartTag(out, "printers");
    for (std::int32_t i = 0; i < m_printerNames.count(); ++i)
        writeString(out, "printer", *m_printerNames.get(i), peer);
    writeXMLEndTag(out, "printers");
    for (std::int32_t i = 0; i < m_extraTypes.count(); ++i)
        writeString(out, "exdt", *m_extraTypes.get(i), peer);
}

bool ProxyInviteEnvelope::readElement(const UString& name, const UString& text)
{
    if (name == "printer") {
        m_printerNames.append(text);
        return true;
    }
    if (name == "exdt") {
        m_extraTypes.append(text);
        return true;
    }
    return HelloResponse::readElement(name, text);
}

void writeInvitePayload(DataBuffer& text, ProxyInviteEnvelope& envelope, const RelayPayloadCodec& codec,
                        const TempFileOpener& openTempFile)
{
    PeerFlags inviteReader;
    inviteReader.peerUsesUTF8 = true;
    inviteReader.peerAllAttributeTypes = true;
    DataBuffer frame;
    envelope.write(frame, false, false, FrameWriteContext{inviteReader, openTempFile});
    codec.encrypt(text, frame);
}

} // namespace pelrano
