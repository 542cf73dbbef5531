#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "core/text/ustring.h"

namespace pelrano {

// The Digest nonces a server has handed out, each with the highest nonce count accepted for it
// (RFC 7616 section 3.4). Every challenge gets a fresh nonce, so clients that answer at the same
// time count on their own nonces and never refuse each other's answers as replays.
//
// The table is bounded: past kMaxNonces the oldest nonce is forgotten, and a nonce lives
// kLifetime milliseconds from its issue. An answer to a nonce that expired or was forgotten, or
// one whose count does not grow, is stale: the server refuses it and its next challenge says
// stale="true" with a new nonce, so a client that knows the password answers again at once.
//
// Times are the caller's monotonic milliseconds. One thread at a time, no lock.
class DigestNonceTable {
public:
    static constexpr std::size_t kMaxNonces = 1000;
    static constexpr std::int64_t kLifetime = 300000;

    enum class Use { Accepted, Stale };

    // A new nonce (32 lowercase hexadecimal characters from the secure random source).
    UString issue(std::int64_t now);
    // Accepted (and the count recorded) when the nonce is live and the count above the last one
    // accepted for it; else Stale (an expired nonce is forgotten).
    Use use(const UString& nonce, std::int64_t count, std::int64_t now);
    void clear();
    std::size_t size() const { return m_nonces.size(); }

private:
    struct Entry {
        std::int64_t issued = 0;
        std::int64_t count = 0;
    };

    std::unordered_map<std::string, Entry> m_nonces;
    std::deque<std::string> m_order; // oldest first
};

} // namespace pelrano
