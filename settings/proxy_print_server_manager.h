#pragma once

#include "core/text/list.h"
#include "settings/proxy_invite.h"

namespace pelrano {

class DataStream;

// The relay manager as the settings keep it: the stored relay invitations, owned. Of the manager
// only this list is stored, as an object list of ProxyInvite records (class code 0x44); the
// relays drive it and add their own state. Made and destroyed with the settings object. Main
// thread.
class ProxyPrintServerManager : public CoreClass {
public:
    ProxyPrintServerManager() : m_invitations(true, List<ProxyInvite>::kDefaultGrowthStep) {}

    List<ProxyInvite>& invitations() { return m_invitations; }
    const List<ProxyInvite>& invitations() const { return m_invitations; }

    // The invitations as an object list; reading replaces them (the stream's factory must build
    // class code 0x44).
    void write(DataStream& stream) const;
    void read(DataStream& stream);

private:
    List<ProxyInvite> m_invitations;
};

} // namespace pelrano
