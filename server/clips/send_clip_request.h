#pragma once

#include "server/clips/clip_item.h"
#include "server/wire/request_envelope.h"

namespace pelrano {

// The request "sendClip": the sender's name in the element "name" and, as the body, the clip
// data stream (clip_stream.h). Phones send it to the server; the server names itself with its
// server name, "." and its four-digit clip code.
class SendClipboardRequest : public RequestEnvelope {
public:
    SendClipboardRequest() : RequestEnvelope("sendClip") {}
    ~SendClipboardRequest() override = default;

    // The request elements, then "name", in UTF-8 whatever the peer takes.
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "name" (exact); other names go to RequestEnvelope.
    bool readElement(const UString& name, const UString& text) override;

    // Replaces the body by the stream of the clip's items (the clip may go at once).
    void setClipboardData(ClipboardData& clip);
    // Replaces the clip's items by the body's (see readClipDataStream).
    void readClipDataStream(ClipboardData& clip);

    const UString& getName() const { return m_name; }
    void setName(const UString& name) { m_name = name; }

private:
    UString m_name;
};

} // namespace pelrano
