#include "startup/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

constexpr char kMagic[4] = {'P', 'L', 'R', 'N'};
constexpr std::size_t kHeaderSize = 9;
constexpr const char* kSocketName = "pelrano.sock";
constexpr const char* kLockName = "pelrano.lock";

bool isPrivateFolderOfUser(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string withSlash(std::string path)
{
    if (path.back() != '/')
        path += '/';
    return path;
}

std::int64_t remainingMillis(std::chrono::steady_clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left.count() : 0;
}

} // namespace

std::string encodeInstanceMessage(const InstanceMessage& message)
{
    std::string payload;
    for (std::size_t i = 0; i < message.items.size(); ++i) {
        if (i > 0)
            payload += '\0';
        payload += message.items[i].substr(0, message.items[i].find('\0'));
        if (payload.size() > kMaxInstancePayload)
            throwAppException(AppException(kErrUnexpected, "Instance message too long"));
    }
    std::string bytes(kMagic, sizeof kMagic);
    bytes += static_cast<char>(message.kind);
    auto length = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((length >> shift) & 0xFF);
    return bytes + payload;
}

InstanceMessageReader::State InstanceMessageReader::feed(const char* bytes, std::size_t length)
{
    if (m_state != State::NeedMore)
        return m_state;
    std::size_t want = m_headerRead ? m_length - m_buffer.size() : kHeaderSize - m_buffer.size();
    while (length > 0) {
        std::size_t take = std::min(want, length);
        m_buffer.append(bytes, take);
        bytes += take;
        length -= take;
        want -= take;
        if (want > 0)
            break;
        if (!m_headerRead) {
            auto kind = static_cast<std::uint8_t>(m_buffer[4]);
            m_length = 0;
            for (int i = 5; i < 9; ++i)
                m_length = (m_length << 8) | static_cast<std::uint8_t>(m_buffer[static_cast<std::size_t>(i)]);
            if (std::memcmp(m_buffer.data(), kMagic, sizeof kMagic) != 0 ||
                (kind != static_cast<std::uint8_t>(InstanceMessage::Kind::Launch) &&
                 kind != static_cast<std::uint8_t>(InstanceMessage::Kind::OpenFile)) ||
                m_length > kMaxInstancePayload)
                return m_state = State::Invalid;
            m_message.kind = static_cast<InstanceMessage::Kind>(kind);
            m_headerRead = true;
            m_buffer.clear();
            want = m_length;
        }
        if (m_headerRead && want == 0)
            break;
    }
    if (!m_headerRead || m_buffer.size() < m_length)
        return m_state;
    m_message.items.clear();
    if (m_message.kind == InstanceMessage::Kind::OpenFile) {
        m_message.items.push_back(m_buffer);
    } else if (!m_buffer.empty()) {
        std::size_t start = 0;
        for (std::size_t end; (end = m_buffer.find('\0', start)) != std::string::npos; start = end + 1)
            m_message.items.push_back(m_buffer.substr(start, end - start));
        m_message.items.push_back(m_buffer.substr(start));
    }
    m_buffer.clear();
    return m_state = State::Complete;
}

std::string instanceChannelFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && isPrivateFolderOfUser(runtime))
        return withSlash(runtime);
    std::string fallback = "/tmp/pelrano-" + std::to_string(::geteuid());
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        throwAppException(AppException(kErrCantCreateDirectory, "Cannot make the instance folder %d", errno,
                                       "instanceChannelFolder"));
    if (!isPrivateFolderOfUser(fallback))
        throwAppException(
            AppException(kErrCantCreateDirectory,
                         ("The instance folder is not private to this user: " + fallback).c_str()));
    return withSlash(fallback);
}

std::string instanceSocketPath(const std::string& folder)
{
    std::string path = folder + kSocketName;
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        throwAppException(AppException(kErrUnexpected, ("Socket path too long: " + path).c_str()));
    return path;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::string& folder)
{
    std::string path = folder + kLockName;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        throwAppException(
            AppException(kErrFileOpen, "Cannot open the instance lock %d", errno, "InstanceLock"));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fd)));
}

InstanceLock::~InstanceLock() = default;

HandOverResult handOverToRunningInstance(const std::string& folder, const InstanceMessage& message,
                                         std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string bytes = encodeInstanceMessage(message);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = instanceSocketPath(folder);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const UniqueFd owned(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = owned.get();
    if (fd < 0)
        return HandOverResult::NoAnswer;
    HandOverResult result = HandOverResult::NoAnswer;
    // A running instance that is still starting has its socket bound but not yet accepting;
    // connect waits in its backlog, and a full backlog is retried until the deadline.
    int connected = -1;
    while ((connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           (errno == EINTR || errno == EAGAIN) && remainingMillis(deadline) > 0)
        ::usleep(20000);
    if (connected == 0) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        pollfd watch{fd, POLLOUT, 0};
        while (left > 0 && ::poll(&watch, 1, static_cast<int>(remainingMillis(deadline))) > 0) {
            ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        watch.events = POLLIN;
        char answer = 0;
        if (left == 0 && ::poll(&watch, 1, static_cast<int>(remainingMillis(deadline))) > 0 &&
            ::recv(fd, &answer, 1, 0) == 1) {
            if (answer != kInstanceTaken)
                result = HandOverResult::Refused;
            else if (::send(fd, &kInstanceConfirm, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                result = HandOverResult::Delivered;
        }
    }
    return result;
}

InstanceMessage launchMessage(const std::vector<std::string>& arguments, const std::string& workingFolder)
{
    InstanceMessage message;
    message.kind = InstanceMessage::Kind::Launch;
    std::vector<std::string> items;
    std::size_t total = 0;
    for (const std::string& argument : arguments) {
        const bool relative = !argument.empty() && argument[0] != '/' && !workingFolder.empty();
        items.push_back(relative ? workingFolder + argument : argument);
        total += items.back().size() + 1;
    }
    if (total <= kMaxInstancePayload + 1)
        message.items = std::move(items);
    return message;
}

} // namespace pelrano
