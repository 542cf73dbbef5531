// Print invitations: a job announced now, its data delivered later in one "iai" message.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/data_collection.h"
#include "core/data_file_source.h"
#include "core/data_source_dummy.h"
#include "printing/printer_manager.h"
#include "printing/queue_clock.h"
#include "server/invite_request.h"
#include "server/secure_random.h"

namespace pelrano {

namespace {

// The low 32 bits of the clock, made non-negative (the one value without a positive
// counterpart stays as it is).
std::int32_t idNumberFrom(std::int64_t millis)
{
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(millis & 0xFFFFFFFF));
    return low == INT32_MIN ? low : std::abs(low);
}

// n + 1 in 32-bit arithmetic: past the largest value it goes on from the smallest.
std::int32_t nextIdNumber(std::int32_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

} // namespace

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
    std::int32_t n = idNumberFrom(clock().nowMillis());
    UString id;
    do {
        n = nextIdNumber(n);
        id.clear();
        id += n;
        id += ".";
        // The id is what entitles a "iai" message: its random part comes from the secure source.
        id += secureRandom15();
    } while (findInvite(id) != nullptr);

    auto invite = std::make_unique<PrintInvite>();
    // copyFrom reads the other request only; it takes it non-const for the body's shared parts.
    invite->request.copyFrom(const_cast<PrintRequest&>(request));
    invite->createdTime = clock().nowAbsoluteTime();
    invite->inviteId = id;
    invites.append(invite.release());

    // The body only counts in the frame's lengths and is cut again: a stand-in of that size.
    DataSourceDummy body;
    body.setLength(length);
    InviteRequest message(id);
    message.setBodyData(body);
    const TempFileOpener noTempFiles = [](DataFileSource&) {};
    PeerFlags plain;
    plain.peerAcceptsCompressed = false;
    message.write(out, false, false, {plain, noTempFiles});
    out.setLength(out.length() - length);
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
