#pragma once

#include "core/text/ustring.h"
#include "server/print_request.h"

namespace pelrano {

// One print invitation: a print job announced by a "iairq" request whose document data will
// arrive later in a "iai" message carrying the id. Kept in memory only, by the printer
// manager's `invites` (which owns it), until it is redeemed once or is more than 3600 s old.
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
};

} // namespace pelrano
