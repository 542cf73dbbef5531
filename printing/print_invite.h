#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/text/ustring.h"
#include "server/print_request.h"

namespace pelrano {

// One print invitation: a print job announced by a "iairq" request whose document data will
// arrive later in a "iai" message carrying the id. Kept in memory only, by the printer
// list's `invites` (which owns it), until it is redeemed once or is more than 3600 s old.
class PrintInvite {
public:
    PrintInvite() = default;
    PrintInvite(const PrintInvite&) = delete;
    PrintInvite& operator=(const PrintInvite&) = delete;
    virtual ~PrintInvite() = default;

    // Absolute time (seconds since 2001-01-01) of the making.
    double createdTime = 0;
    // 32 lowercase hex digits of 128 random bits (makeInviteId);
    // unique among the stored invitations.
    UString inviteId;
    // A copy of the announcing request (every print field, the options and the user name;
    // never the password). It does not change after the copy.
    PrintRequest request;
    // The peer group (Listener::peerGroup) of the app that asked for it.
    std::string peerGroup;
};

// The stored invitations, owned and looked up by their ids. Loop thread.
class PrintInvites {
public:
    std::int32_t count() const { return static_cast<std::int32_t>(m_byId.size()); }
    // The stored invitations that the peer group asked for.
    std::int32_t countOf(const std::string& peerGroup) const;
    // How many of `bound` invitations one peer group may hold: a sixteenth, at least
    // kLeastPeerShare, so that one app cannot take them all.
    static constexpr std::int32_t kLeastPeerShare = 8;
    static std::int32_t peerShare(std::int32_t bound);
    // Stores the invitation under its id (unique among the stored ones).
    void add(std::unique_ptr<PrintInvite> invite);
    // The invitation whose id equals the text exactly; null when none is stored.
    PrintInvite* find(const UString& inviteId) const;
    // The invitation added last while it is stored; null otherwise.
    PrintInvite* newest() const { return m_newest; }
    // Takes the invitation out; null when none has the id.
    std::unique_ptr<PrintInvite> take(const UString& inviteId);
    // Deletes the invitations made more than `lifetimeSeconds` before `now`.
    void expire(double now, double lifetimeSeconds);

private:
    void forget(const PrintInvite& invite);

    std::unordered_map<std::u16string, std::unique_ptr<PrintInvite>> m_byId;
    std::unordered_map<std::string, std::int32_t> m_perGroup;
    PrintInvite* m_newest = nullptr;
};

} // namespace pelrano
