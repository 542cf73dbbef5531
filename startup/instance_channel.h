#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/unique_fd.h"
namespace pelrano {

// The channel through which a second desktop instance reaches the running one: a Unix-domain
// socket "pelrano.sock" beside a lock file "pelrano.lock", in a folder only the user can enter.
// The instance holding the lock is the running one; it listens on the socket and accepts only
// peers of its own user (InstanceListener).
//
// Wire format, one request per connection:
//   "PLRN" | kind (1 byte) | payload length (32-bit big-endian) | payload
// answered by one byte: 'A' (taken) or 'R' (refused). After 'A' the sender confirms with one byte
// 'G', and only then does the running instance carry the request out: a sender that gave up
// before its confirmation leaves the request undone, so its "not taken" is always true. A payload
// is at most kMaxInstancePayload bytes.

inline constexpr std::uint32_t kMaxInstancePayload = 64 * 1024;
inline constexpr char kInstanceTaken = 'A';
inline constexpr char kInstanceRefused = 'R';
inline constexpr char kInstanceConfirm = 'G';

// What a request asks of the running instance.
struct InstanceMessage {
    enum class Kind : std::uint8_t {
        // A second instance's command-line arguments (files to send to a device); none: the user
        // only started the program again.
        Launch = 1,
        // A file to open, and the window brought forward.
        OpenFile = 2,
    };
    Kind kind = Kind::Launch;
    std::vector<std::string> items; // Launch: the arguments; OpenFile: one path
};

// The request's bytes. Launch items are separated by NUL bytes; an item holding a NUL byte is cut
// there. Raises AppException kErrUnexpected when the payload would exceed kMaxInstancePayload.
std::string encodeInstanceMessage(const InstanceMessage& message);

// Reads one request from bytes arriving in any pieces.
class InstanceMessageReader {
public:
    enum class State { NeedMore, Complete, Invalid };

    // Takes more bytes; answers the state after them. Once Complete or Invalid, further bytes
    // change nothing. Invalid: wrong magic, unknown kind, or a length above kMaxInstancePayload
    // (refused before any payload is kept).
    State feed(const char* bytes, std::size_t length);
    State state() const { return m_state; }
    // The request; valid once Complete.
    const InstanceMessage& message() const { return m_message; }

private:
    std::string m_buffer;
    std::uint32_t m_length = 0;
    bool m_headerRead = false;
    State m_state = State::NeedMore;
    InstanceMessage m_message;
};

// The channel's folder, ending in '/': $XDG_RUNTIME_DIR when it is an absolute path to a folder of
// this user that no one else may enter; else /tmp/pelrano-<uid>/, made 0700 when missing. Raises
// AppException kErrCantCreateDirectory when neither can be had (the fallback exists but is a
// link, another user's, or open to others).
std::string instanceChannelFolder();

// The flock on "pelrano.lock" of the channel folder, held for the object's life. The holder is
// the running instance. The lock ends with the process, so a crash never leaves it behind.
class InstanceLock {
public:
    // The lock, or null when another process holds it. Raises AppException kErrFileOpen when the
    // lock file cannot be opened.
    static std::unique_ptr<InstanceLock> tryAcquire(const std::string& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

// Path of the channel's socket in `folder`. Raises AppException kErrUnexpected when the path is
// too long for a socket address.
std::string instanceSocketPath(const std::string& folder);

enum class HandOverResult {
    Delivered, // taken and confirmed: the running instance carries it out
    Refused,   // it answered 'R'
    NoAnswer,  // nothing listens, or no answer within the time allowed
};

// Sends one request to the instance listening in `folder`, waits for its answer, at most
// `timeout` in all, and confirms a request taken. Delivered: the running instance will carry it
// out; otherwise it never will. Blocking; any thread.
HandOverResult handOverToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                         std::chrono::milliseconds timeout);

// The Launch request for a second instance's arguments. A relative path among them is resolved
// against `workingFolder` (the second instance's working folder, ending in '/'; the running
// instance has its own), unless that is empty. Arguments that together exceed
// kMaxInstancePayload are not carried: the request then holds none, and the running instance
// answers as to a start without arguments.
InstanceMessage launchMessage(const std::vector<std::string>& arguments,
                              const std::string& workingFolder = {});

} // namespace pelrano
