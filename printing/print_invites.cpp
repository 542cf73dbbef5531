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
#include "server/invitation.h"
#include "server/peer_flags.h"
#include "settings/preferences.h"

namespace pelrano {

std::int32_t PrintInvites::countOf(const std::string& peerGroup) const
{
    const auto found = m_perGroup.find(peerGroup);
    return found == m_perGroup.end() ? 0 : found->second;
}

std::int32_t PrintInvites::peerShare(std::int32_t bound)
{
    return std::max(kLeastPeerShare, bound / 16);
}

void PrintInvites::forget(const PrintInvite& invite)
{
    const auto found = m_perGroup.find(invite.peerGroup);
    if (found != m_perGroup.end() && --found->second <= 0)
        m_perGroup.erase(found);
    if (&invite == m_newest)
        m_newest = nullptr;
}

void PrintInvites::add(std::unique_ptr<PrintInvite> invite)
{
    PrintInvite* added = invite.get();
    ++m_perGroup[added->peerGroup];
    m_byId[added->inviteId.text()] = std::move(invite);
    m_newest = added;
}

PrintInvite* PrintInvites::find(const UString& inviteId) const
{
    const auto found = m_byId.find(inviteId.text());
    return found == m_byId.end() ? nullptr : found->second.get();
}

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
    return invites.find(inviteId);
}

bool PrinterList::createPrintInvite(DataCollection& out, const PrintRequest& request, std::int32_t length,
                                    const std::string& peerGroup)
{
    const std::int32_t limit = m_context.preferences != nullptr
                                   ? m_context.preferences->serverLimits.printInvitations
                                   : ServerLimits().printInvitations;
    if (invites.count() >= limit || invites.countOf(peerGroup) >= PrintInvites::peerShare(limit))
        throwAppException(AppException(kErrRefusedRequest, AppLanguage::lookup("SERVER_BUSY")));
    // The id is all that entitles a "iai" message: 128 random bits, so it cannot be guessed.
    UString id;
    do
        id = makeInviteId();
    while (findInvite(id) != nullptr);

    auto invite = std::make_unique<PrintInvite>();
    // copyFrom reads the other request only; it takes it non-const for the body's shared parts.
    invite->request.copyFrom(const_cast<PrintRequest&>(request));
    invite->createdTime = queueClockOf(m_context).nowAbsoluteTime();
    invite->inviteId = id;
    invite->peerGroup = peerGroup;
    invites.add(std::move(invite));

    if (length < 0)
        throwAppException(AppException(kErrRange, "Invalid invitation length"));
    out.setLength(0);
    const TempFileOpener noTempFiles = [](DataFileSource&) {};
    PeerFlags plain;
    plain.peerAcceptsCompressed = false;
    writeInviteFrameHead(out, id, length, {plain, noTempFiles});
    return true;
}

std::unique_ptr<PrintRequest> PrinterList::redeemPrintInvite(InviteRequest& inviteRequest)
{
    PrintInvite* invite = findInvite(inviteRequest.getInviteId());
    if (invite == nullptr)
        return nullptr;
    auto request = std::make_unique<PrintRequest>();
    request->copyFrom(invite->request);
    request->setBodyData(inviteRequest.getBodyData());
    invites.take(invite->inviteId);
    return request;
}

} // namespace pelrano
