// Print invitations: a job announced now, its data delivered later in one "iai" message.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "printing/printer_list.h"
#include "printing/queue_clock.h"
#include "server/wire/invitation.h"
#include "server/wire/peer_flags.h"
#include "settings/accounts/source_group.h"
#include "settings/preferences.h"

namespace pelrano {

// Counts used and unused, authenticated and unauthenticated invitations alike. Looking up with
// find adds no empty entry for an unknown group.
std::int32_t PrintInvites::countOf(const std::string& peerGroup) const
{
    const auto found = m_perGroup.find(peerGroup);
    return found == m_perGroup.end() ? 0 : found->second.count;
}

std::int32_t PrintInvites::countOfNetwork(const std::string& network) const
{
    const auto found = m_perNetwork.find(network);
    return found == m_perNetwork.end() ? 0 : found->second;
}

// A bound of 320 gives 20; a bound of 64 would give 4 and is raised to 8.
std::int32_t PrintInvites::peerShare(std::int32_t bound)
{
    return std::max(kLeastPeerShare, bound / 16);
}

// A limit of 0 or less counts as unset. With 200 invitations and the rest unset, a group gets 12,
// a network 100 and the unauthenticated ones 150; with 10 they get 8, 8 and 7.
InviteBounds PrintInvites::boundsOf(const ServerLimits& limits)
{
    InviteBounds bounds;
    bounds.total = limits.printInvitations;
    bounds.perGroup = limits.printInvitationsPerPeer > 0 ? limits.printInvitationsPerPeer
                                                         : peerShare(limits.printInvitations);
    bounds.perNetwork = limits.printInvitationsPerNetwork > 0 ? limits.printInvitationsPerNetwork
                                                              : std::max(bounds.total / 2, bounds.perGroup);
    // Multiplied in 64 bits, since three times a large 32-bit setting could overflow.
    bounds.unauthenticated = limits.printInvitationsUnauthenticated > 0
                                 ? limits.printInvitationsUnauthenticated
                                 : static_cast<std::int32_t>(std::int64_t{limits.printInvitations} * 3 / 4);
    return bounds;
}

// Undoes the counting of add for an invitation that is leaving the store. The invitation must
// still be alive here, and m_byId must not be touched, because expire calls this while it is
// erasing from that map.
void PrintInvites::forget(const PrintInvite& invite)
{
    const auto found = m_perGroup.find(invite.peerGroup);
    if (found != m_perGroup.end()) {
        if (!invite.authenticated) {
            // An invitation in use has already left this list through use, so erase returns 0 and
            // the fair shares are not reduced twice.
            if (found->second.unauthenticated.erase(invite.order) > 0)
                countYieldable(invite.peerGroup, false);
            --m_unauthenticated;
        }
        if (--found->second.count <= 0)
            m_perGroup.erase(found);
        const auto network = m_perNetwork.find(checkSourceGroup(invite.peerGroup));
        if (network != m_perNetwork.end() && --network->second <= 0)
            m_perNetwork.erase(network);
    }
    // The next youngest does not move up: newest returns null until another invitation is added.
    if (&invite == m_newest)
        m_newest = nullptr;
}

// The id must not be stored yet: a second one would replace the first without forget, leaving its
// counts and a dangling pointer in the group.
void PrintInvites::add(std::unique_ptr<PrintInvite> invite)
{
    PrintInvite* added = invite.get();
    // The counter only goes up, so the order is a unique key and sorts each group's list by age.
    added->order = m_nextOrder++;
    Group& group = m_perGroup[added->peerGroup];
    ++group.count;
    ++m_perNetwork[checkSourceGroup(added->peerGroup)];
    if (!added->authenticated) {
        group.unauthenticated.emplace(added->order, added);
        countYieldable(added->peerGroup, true);
        ++m_unauthenticated;
    }
    m_byId[added->inviteId.text()] = std::move(invite);
    m_newest = added;
}

// Call it right before add, which checks no bounds itself. The narrow bounds come first, so a
// group at its own share is refused before any other group has to give something up.
bool PrintInvites::makeRoom(const std::string& peerGroup, bool authenticated, const InviteBounds& bounds)
{
    if (countOf(peerGroup) >= bounds.perGroup)
        return false;
    // A network at its share makes room among its own invitations only: the store then holds no
    // more than before, and no other network gives anything.
    if (countOfNetwork(checkSourceGroup(peerGroup)) >= bounds.perNetwork)
        return takeFromFullest(peerGroup, true);
    if (!authenticated && m_unauthenticated >= bounds.unauthenticated && !takeFromFullest(peerGroup, false))
        return false;
    // If the store was exactly full and the step above deleted one, the count is now below the
    // total and no second invitation goes.
    return count() < bounds.total || takeFromFullest(peerGroup, false);
}

// Keeps m_yieldable equal to the groups' unauthenticated lists, so call it exactly once for each
// entry that really enters or leaves such a list.
void PrintInvites::countYieldable(const std::string& peerGroup, bool yieldable)
{
    if (yieldable)
        m_yieldable.add(checkSourceGroup(peerGroup), peerGroup, 1);
    else
        m_yieldable.remove(checkSourceGroup(peerGroup), peerGroup, 1);
}

bool PrintInvites::takeFromFullest(const std::string& asking, bool ownNetwork)
{
    // The newcomer would hold one more of its own, used or not: a holder yields only while it
    // holds at least two more than the newcomer holds now.
    const std::int64_t newcomerHolds = countOf(asking);
    const std::string network = checkSourceGroup(asking);
    // What the newcomer would hold beyond its yieldable invitations. If it holds 3 and 2 of them
    // could yield, the amount is 3 - 2 + 1 = 2, so its used and authenticated ones weigh against
    // it too.
    const std::int64_t amount = newcomerHolds - m_yieldable.heldByAddress(network, asking) + 1;
    // At its share (which counts every invitation the network holds, not only those it could give
    // up) every address of the network yields, the newcomer's own too; else the full store's rule.
    const FairShares::Yielding yielding =
        ownNetwork ? FairShares::Yielding{{network}, 0}
                   : m_yieldable.yielding(network, asking, amount, m_yieldable.total() + amount, true, false);
    // Stored invitations do not move: of the yielding groups the one holding most gives its
    // oldest, of equals the oldest of all.
    LeastMoving<PrintInvite*, std::uint64_t> least;
    for (const auto& [peerGroup, group] : m_perGroup) {
        // A group whose invitations are all in use or authenticated has nothing to give.
        if (group.unauthenticated.empty())
            continue;
        const std::string groupNetwork = checkSourceGroup(peerGroup);
        if (std::find(yielding.networks.begin(), yielding.networks.end(), groupNetwork) ==
            yielding.networks.end())
            continue;
        const std::int64_t held = m_yieldable.heldByAddress(groupNetwork, peerGroup);
        if (held <= yielding.addressAbove)
            continue;
        const auto& [order, invite] = *group.unauthenticated.begin();
        // Inverting the order makes the older invitation the larger value: ~3 is greater than ~7.
        // The choice therefore does not depend on the unordered map's iteration order.
        least.offer(invite, 0, held, ~order);
    }
    if (!least.chosen())
        return false;
    const UString id = (*least.chosen())->inviteId;
    // Dropping the returned pointer deletes the invitation; take has lowered all the counts by
    // then, which makeRoom relies on when it reads count afterwards.
    static_cast<void>(take(id));
    return true;
}

// Starts and stops must come in pairs. With two conversations users goes 1, 2, 1, 0: the first
// start takes the invitation off the yieldable list and only the last stop puts it back.
void PrintInvites::use(const UString& inviteId, bool inUse)
{
    PrintInvite* invite = find(inviteId);
    // A stop without a start is ignored, so users cannot fall below zero.
    if (invite == nullptr || (!inUse && invite->users <= 0))
        return;
    invite->users += inUse ? 1 : -1;
    if (invite->authenticated)
        return;
    // The group's entry exists as long as one of its invitations is stored, so this lookup creates
    // none.
    Group& group = m_perGroup[invite->peerGroup];
    if (invite->users > 0) {
        // Under its original order it returns to its old place by age, not to the end as if it
        // were new.
        if (group.unauthenticated.erase(invite->order) > 0)
            countYieldable(invite->peerGroup, false);
    } else if (group.unauthenticated.emplace(invite->order, invite).second) {
        countYieldable(invite->peerGroup, true);
    }
}

// The pointer is borrowed and ends with the invitation, so do not keep it across take, expire or
// makeRoom.
PrintInvite* PrintInvites::find(const UString& inviteId) const
{
    const auto found = m_byId.find(inviteId.text());
    return found == m_byId.end() ? nullptr : found->second.get();
}

// The invitation is moved out before its map entry is erased, and forget runs while it is still
// alive. A later use with the same id finds nothing and changes nothing.
std::unique_ptr<PrintInvite> PrintInvites::take(const UString& inviteId)
{
    const auto found = m_byId.find(inviteId.text());
    if (found == m_byId.end())
        return nullptr;
    std::unique_ptr<PrintInvite> invite = std::move(found->second);
    m_byId.erase(found);
    forget(*invite);
    return invite;
}

void PrintInvites::expire(double now, double lifetimeSeconds)
{
    std::erase_if(m_byId, [&](const auto& entry) {
        const bool expired = now - entry.second->createdTime > lifetimeSeconds;
        if (expired)
            forget(*entry.second);
        return expired;
    });
}

PrintInvite* PrinterList::findInvite(const UString& inviteId)
{
    return m_invites.find(inviteId);
}

// Lack of room is raised as an exception, not returned as false. Without preferences the bounds
// come from a default ServerLimits.
bool PrinterList::createPrintInvite(DataCollection& out, const PrintRequest& request, std::int32_t length,
                                    const std::string& peerGroup, bool authenticated)
{
    const InviteBounds bounds = PrintInvites::boundsOf(
        m_context.preferences != nullptr ? m_context.preferences->serverLimits : ServerLimits());
    if (!m_invites.makeRoom(peerGroup, authenticated, bounds))
        throwAppException(AppException(kErrRefusedRequest, AppLanguage::lookup("SERVER_BUSY")));
    // The id is all that entitles a "iai" message: 128 random bits, so it cannot be guessed.
    UString id;
    // Drawing again on a duplicate provides the unique id that add depends on.
    do
        id = makeInviteId();
    while (findInvite(id) != nullptr);

    auto invite = std::make_unique<PrintInvite>();
    // copyFrom reads the other request only; it takes it non-const for the body's shared parts.
    invite->request.copyFrom(const_cast<PrintRequest&>(request));
    // Must come from the same clock as the `now` given to expireInvites, since the two are
    // subtracted.
    invite->createdTime = queueClockOf(m_context).nowAbsoluteTime();
    invite->inviteId = id;
    invite->peerGroup = peerGroup;
    invite->authenticated = authenticated;
    m_invites.add(std::move(invite));

    if (length < 0)
        throwAppException(AppException(kErrRange, "Invalid invitation length"));
    out.setLength(0);
    const TempFileOpener noTempFiles = [](DataFileSource&) {};
    PeerFlags plain;
    plain.peerAcceptsCompressed = false;
    writeInviteFrameHead(out, id, length, {plain, noTempFiles});
    return true;
}

// The options come from the announcing request and only the body from the arriving message. An id
// that is unknown, expired or already redeemed gives null.
std::unique_ptr<PrintRequest> PrinterList::redeemPrintInvite(InviteRequest& inviteRequest)
{
    PrintInvite* invite = findInvite(inviteRequest.getInviteId());
    if (invite == nullptr)
        return nullptr;
    auto request = std::make_unique<PrintRequest>();
    request->copyFrom(invite->request);
    request->setBodyData(inviteRequest.getBodyData());
    // Taken only after the copy is complete, because this deletes the invitation and `invite`
    // dangles from here on. It also makes the id good for one use.
    m_invites.take(invite->inviteId);
    return request;
}

void PrinterList::useInvite(const UString& inviteId, bool inUse)
{
    m_invites.use(inviteId, inUse);
}

void PrinterList::expireInvites(double now, double lifetimeSeconds)
{
    m_invites.expire(now, lifetimeSeconds);
}

} // namespace pelrano
