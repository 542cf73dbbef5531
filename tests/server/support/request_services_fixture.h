#pragma once

#include "server/arriving_bytes.h"
#include "server/awaiting_authorisation.h"
#include "server/request_manager.h"
#include "server/support/fake_print_queue.h"
#include "server/support/server_test_support.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano::testing {

// What a listener or request manager under test serves from: default settings, a fake print
// queue in a private folder, no version gate, a waiting-document tally whose clock stands at 0
// and the tally of the bytes arriving.
struct RequestServicesFixture {
    RequestServicesFixture() { services.arriving = &arriving; }

    TestTempFiles temp;
    test::TempFolder queueFolder;
    Preferences settings;
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    ArrivingBytes arriving;
    RequestServices services{settings, queue, awaiting, nullptr, temp.opener(), {}};
};

} // namespace pelrano::testing
