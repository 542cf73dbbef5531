#include "server/clips/send_clip_request.h"

#include "core/parsers/xml_text.h"
#include "server/clips/clip_stream.h"

namespace pelrano {

void SendClipboardRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeXMLElement(out, "name", m_name, kCodePageUTF8);
}

bool SendClipboardRequest::readElement(const UString& name, const UString& text)
{
    if (name == "name") {
        m_name = text;
        return true;
    }
    return RequestEnvelope::readElement(name, text);
}

void SendClipboardRequest::setClipboardData(ClipboardData& clip)
{
    writeClipDataStream(clip, getBodyData());
}

void SendClipboardRequest::readClipDataStream(ClipboardData& clip)
{
    pelrano::readClipDataStream(getBodyData(), clip);
}

} // namespace pelrano
