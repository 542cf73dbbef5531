#pragma once

#include <chrono>

namespace pelrano::test {

// How long a wait for a state that must come may last before the case fails: a thread that ends,
// a task posted to a loop, a reply of a peer on loopback, a small helper process. Such a state
// comes within a few seconds under the sanitizers on a loaded machine (the longest, a large IMAP
// literal through a TLS peer, in 2.5 s), and two busy cores may be a few times slower than that;
// a fault that keeps the state from coming fails the case at the bound instead of holding its
// shard for minutes. A wait ends as soon as its condition holds, so the bound costs nothing when
// all is well. Waits for whole programs (end-to-end) have their own, longer, bound.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

} // namespace pelrano::test
