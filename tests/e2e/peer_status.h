#pragma once

// What a private peer (cupsd, Dovecot, slapd, the SMTP sink) tells a case that needs it. A peer
// this machine cannot run at all (a program not installed, no root for its namespaces) skips the
// case, and CI fails every skip it does not list (tests/ci-skips.txt); a peer that is installed
// but does not start fails the case everywhere, with the peer's own error.

// Ends the case unless the peer serves: `startError` and `skipReason` are the peer's texts, empty
// when it started. For a GoogleTest case (the file that uses it includes GoogleTest; the
// benchmarks include the peers without it).
#define PELRANO_NEED_PEER(startError, skipReason)                                                            \
    do {                                                                                                     \
        if (!(startError).empty())                                                                           \
            FAIL() << "the peer is installed but did not start: " << (startError);                           \
        if (!(skipReason).empty())                                                                           \
            GTEST_SKIP() << (skipReason);                                                                    \
    } while (false)
