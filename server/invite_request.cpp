#include "server/invite_request.h"

#include "core/code_page.h"
#include "core/xml_text.h"

namespace pelrano {

void InviteRequest::writeElements(DataSource& out, const PeerFlags&)
{
    writeXMLElement(out, "iid", m_inviteId, kCodePageUTF8);
}

bool InviteRequest::readElement(const UString& name, const UString& text)
{
    if (name == "iid") {
        m_inviteId = text;
        return true;
    }
    return EnvelopeCore::readElement(name, text);
}

} // namespace pelrano
