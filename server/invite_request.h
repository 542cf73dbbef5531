#pragma once

#include "server/envelope_core.h"

namespace pelrano {

// The message "iai": a print job announced earlier by an invitation ("iairq"), delivered as
// one message. It carries the invitation id ("iid", UTF-8) and, as its body, the document's
// bytes; the printer, copies, format and options are those the invitation stored. It has no
// peer header: knowing a valid id is what entitles it.
class InviteRequest : public EnvelopeCore {
public:
    InviteRequest() : EnvelopeCore("iai") {}
    explicit InviteRequest(const UString& inviteId) : EnvelopeCore("iai"), m_inviteId(inviteId) {}
    ~InviteRequest() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "iid" sets the id; other names go to EnvelopeCore.
    bool readElement(const UString& name, const UString& text) override;

    const UString& getInviteId() const { return m_inviteId; }
    void setInviteId(const UString& id) { m_inviteId = id; }

private:
    UString m_inviteId;
};

} // namespace pelrano
