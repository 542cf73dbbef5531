#pragma once

// A private Dovecot that a case needs running, its certificate trusted by the program's TLS.

#include <gtest/gtest.h>

#include "e2e/private_dovecot.h"
#include "net/sockets/tls_binding.h"

namespace pelrano::e2e {

// Starts `server` with the options and trusts its certificate authority; a fatal failure when it
// did not start (ASSERT_NO_FATAL_FAILURE where the case must not go on).
inline void startAndTrust(PrivateDovecot& server, const PrivateDovecot::Options& options = {})
{
    server.start(options);
    ASSERT_EQ(server.startError(), "");
    ASSERT_EQ(server.skipReason(), "");
    setTLSTrustLocation(server.caFile(), "");
}

} // namespace pelrano::e2e
