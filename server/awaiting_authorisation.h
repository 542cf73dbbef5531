#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelrano {

// Keeps count of the documents that wait for their printer authorisation, per peer address,
// so that one peer cannot fill the queue with documents nobody authorises. An entry lasts as
// long as the queue keeps such a document (kWaitSeconds) or until its batch is released.
//
// Main thread only; one tally for the server, shared by its connections.
class AwaitingAuthorisation {
public:
    static constexpr double kWaitSeconds = 300.0;

    // `now`: seconds on a clock that never goes back.
    explicit AwaitingAuthorisation(std::function<double()> now);

    // Whether the peer may add one more waiting document of `bytes` and still hold at most
    // `maxDocuments` documents of at most `maxBytes` together (the settings' caps).
    bool admits(const std::string& peerAddress, std::int64_t bytes, std::int32_t maxDocuments,
                std::int64_t maxBytes);
    void add(const std::string& peerAddress, std::int32_t batch, std::int64_t bytes);
    // The batch was authorised: its documents wait no longer.
    void release(std::int32_t batch);
    std::int32_t documentCount(const std::string& peerAddress);

private:
    struct Entry {
        double time;
        std::int32_t batch;
        std::int64_t bytes;
    };
    void expire();

    std::function<double()> m_now;
    std::map<std::string, std::vector<Entry>> m_entries;
};

} // namespace pelrano
