#pragma once

#include "server/admission/arriving_bytes.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/admission/queue_shares.h"
#include "server/requests/request_manager.h"
#include "server/support/fake_print_queue.h"
#include "server/support/server_test_support.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {

// What a listener or request manager under test serves from: default settings, a fake print
// queue in a private folder, no version gate, a waiting-document tally whose clock stands at 0,
// the tally of the bytes arriving and the open conversations' shares of the queue.
struct RequestServicesFixture {
    RequestServicesFixture()
    {
        services.arriving = &arriving;
        services.queueShares = &queueShares;
    }

    TestTempFiles temp;
    test::TempFolder queueFolder;
    Preferences settings;
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    ArrivingBytes arriving;
    QueueShares queueShares;
    RequestServices services{settings, queue, awaiting, nullptr, temp.opener(), {}};
};

} // namespace pelrano::testing
