// Print invitations: a job announced now, its data delivered later in one "iai" message.
#include <cstdint>
#include <memory>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "printing/printer_manager.h"
#include "printing/queue_clock.h"
#include "server/invitation.h"

namespace pelrano {

PrintInvite* PrinterManager::findInvite(const UString& inviteId)
{
    for (std::int32_t i = 0; i < invites.count(); ++i) {
        PrintInvite* invite = invites.get(i);
        if (invite->inviteId.text() == inviteId.text())
            return invite;
    }
    return nullptr;
}

bool PrinterManager::createPrintInvite(DataCollection& out, const PrintRequest& request, std::int32_t length)
{
    // The id is all that entitles a "iai" message: 128 random bits, so it cannot be guessed.
    UString id;
    do
        id = makeInviteId();
    while (findInvite(id) != nullptr);

    auto invite = std::make_unique<PrintInvite>();
    // copyFrom reads the other request only; it takes it non-const for the body's shared parts.
    invite->request.copyFrom(const_cast<PrintRequest&>(request));
    invite->createdTime = clock().nowAbsoluteTime();
    invite->inviteId = id;
    invites.append(invite.release());

    if (length < 0)
        throwAppException(AppException(kErrRange, "Invalid invitation length"));
    out.setLength(0);
    const TempFileOpener noTempFiles = [](DataFileSource&) {};
    PeerFlags plain;
    plain.peerAcceptsCompressed = false;
    writeInviteFrameHead(out, id, length, {plain, noTempFiles});
    return true;
}

std::unique_ptr<PrintRequest> PrinterManager::redeemPrintInvite(InviteRequest& inviteRequest)
{
    PrintInvite* invite = findInvite(inviteRequest.getInviteId());
    if (invite == nullptr)
        return nullptr;
    auto request = std::make_unique<PrintRequest>();
    request->copyFrom(invite->request);
    request->setBodyData(inviteRequest.getBodyData());
    invites.deleteItem(invite);
    return request;
}

} // namespace pelrano
