#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/lists/fair_shares.h"
#include "core/text/ustring.h"
#include "server/wire/print_request.h"
#include "settings/admin/server_limits.h"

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
    // The address (peerAddressGroup) of the app that asked for it.
    std::string peerGroup;
    // The app's conversation had proved the server password or a user's credentials.
    bool authenticated = false;
    // The order of the making, for the oldest of a group.
    std::uint64_t order = 0;
    // The conversations using it now (its "iai" document arriving): never displaced while any.
    std::int32_t users = 0;
};

// How many invitations may be stored: in all, from one address group, from the addresses of one
// network together, and from the apps that proved no secret (no server password, no user's
// credentials) together.
struct InviteBounds {
    std::int32_t total = 0;
    std::int32_t perGroup = 0;
    std::int32_t perNetwork = 0;
    std::int32_t unauthenticated = 0;
};

// The stored invitations, owned and looked up by their ids. Loop thread.
class PrintInvites {
public:
    std::int32_t count() const { return static_cast<std::int32_t>(m_byId.size()); }
    // The stored invitations that the peer group asked for.
    std::int32_t countOf(const std::string& peerGroup) const;
    // Those that the addresses of a network (checkSourceGroup) asked for together.
    std::int32_t countOfNetwork(const std::string& network) const;
    // Those of apps that proved no secret.
    std::int32_t unauthenticatedCount() const { return m_unauthenticated; }
    // Whether one more invitation from the group may be stored within the bounds. The group's
    // own share is never passed. A network (an IPv6 /64, an IPv4 address by itself) that holds its
    // share takes the place of its own oldest unauthenticated invitation that no conversation
    // uses (of its address holding most of those), never another network's; with none it is
    // refused, so other networks always have room. When the unauthenticated ones fill their share (for an app
    // that proved no secret) or the store is full, room is made by deleting the oldest unauthenticated
    // invitation of the group that yields by the FairShares rule (takeFromFullest), while that
    // group holds at least two more than the asking one: a crowd of groups that filled the store
    // cannot keep a new app out, and no group loses more than it would keep. An invitation in use (use) is
    // never deleted for room, nor counted as one its group could give up. Otherwise false, nothing deleted.
    bool makeRoom(const std::string& peerGroup, bool authenticated, const InviteBounds& bounds);
    // How many of `bound` invitations one peer group may hold: a sixteenth, at least
    // kLeastPeerShare, so that one app cannot take them all.
    static constexpr std::int32_t kLeastPeerShare = 8;
    static std::int32_t peerShare(std::int32_t bound);
    // The bounds the settings give: "print-invitations", and of it "print-invitations-per-peer"
    // (unset: peerShare), "print-invitations-per-network" (unset: half, at least the per-peer
    // share) and "print-invitations-unauthenticated" (unset: three quarters, so that the rest
    // stays for apps that proved a secret).
    static InviteBounds boundsOf(const ServerLimits& limits);
    // Stores the invitation under its id (unique among the stored ones).
    void add(std::unique_ptr<PrintInvite> invite);
    // The invitation whose id equals the text exactly; null when none is stored.
    PrintInvite* find(const UString& inviteId) const;
    // The invitation added last while it is stored; null otherwise.
    PrintInvite* newest() const { return m_newest; }
    // A conversation starts (`inUse`) or stops using the invitation of the id; none stored: no
    // change.
    void use(const UString& inviteId, bool inUse);
    // Takes the invitation out; null when none has the id.
    std::unique_ptr<PrintInvite> take(const UString& inviteId);
    // Deletes the invitations made more than `lifetimeSeconds` before `now`.
    void expire(double now, double lifetimeSeconds);

private:
    struct Group {
        std::int32_t count = 0;
        // The group's unauthenticated invitations that no conversation uses, oldest first: those
        // it could give up for room.
        std::map<std::uint64_t, PrintInvite*> unauthenticated;
    };
    void forget(const PrintInvite& invite);
    // Deletes the oldest unauthenticated invitation that no conversation uses of the holder that
    // yields to `asking` by the FairShares rule (FairShares::yielding): the network (an IPv6 /64,
    // an IPv4 address by itself) holding most of them and within it the address holding most,
    // while it holds at least two more than `asking` does; of equal holders the oldest such
    // invitation of all goes, never by the text of an address. One device with many addresses
    // of its LAN therefore yields before an app of another network. With `ownNetwork` (the
    // asking network at its share) only the asking network's invitations yield, of every address.
    bool takeFromFullest(const std::string& asking, bool ownNetwork);
    // A group's unauthenticated invitations that no conversation uses: counted, or no longer.
    void countYieldable(const std::string& peerGroup, bool yieldable);

    std::unordered_map<std::u16string, std::unique_ptr<PrintInvite>> m_byId;
    std::unordered_map<std::string, Group> m_perGroup;
    // Every stored invitation per network.
    std::unordered_map<std::string, std::int32_t> m_perNetwork;
    // The unused unauthenticated invitations per network and address (the groups' lists).
    FairShares m_yieldable;
    std::int32_t m_unauthenticated = 0;
    std::uint64_t m_nextOrder = 0;
    PrintInvite* m_newest = nullptr;
};

} // namespace pelrano
