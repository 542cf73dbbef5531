#include "settings/network_server.h"

#include "core/streams/data_stream.h"

namespace pelrano {

namespace {

constexpr std::int16_t kFieldsFrom = 9;
constexpr std::int16_t kCacheLimitFrom = 38;
constexpr std::int16_t kFlags32From = 54;

// The retired WebDAV endpoints of the Box storage service and the current one.
constexpr const char* kRetiredBoxAddresses[] = {"http://www.box.net/dav", "https://www.box.net/dav"};
constexpr const char* kCurrentBoxAddress = "https://dav.box.com/dav";

} // namespace

NetworkServer::NetworkServer(std::uint8_t kind)
{
    setKind(kind);
}

NetworkServer::NetworkServer(std::uint8_t kind, const UString& address, std::uint16_t port,
                             const UString& path)
    : m_address(address), m_port(port)
{
    setKind(kind);
    setPath(path.isEmpty() ? address : path);
}

NetworkServer::NetworkServer(const NetworkServer& other) : StreamableObject(other)
{
    setKind(other.getKind());
    copyFrom(other);
}

void NetworkServer::copyFrom(const NetworkServer& other)
{
    m_tokenProtected = other.m_tokenProtected;
    m_token = other.m_token;
    m_userName = other.m_userName;
    m_id = other.m_id;
    m_flags = other.m_flags;
    m_realm = other.m_realm;
    m_address = other.m_address;
    setPath(other.m_path);
    m_port = other.m_port;
    m_options = other.m_options;
    m_cacheLimit = other.m_cacheLimit;
}

bool NetworkServer::sameServer(const NetworkServer& other) const
{
    return m_address.equals(other.m_address) && m_port == other.m_port && other.getKind() == m_kind;
}

void NetworkServer::setKind(std::uint8_t kind)
{
    m_kind = kind;
    if (kind == kKindNoCache)
        m_cacheLimit = 0;
}

void NetworkServer::write(DataStream& stream) const
{
    stream.writeString(m_address);
    stream.writeString(m_path);
    stream.writeUInt16(m_port);
    stream.writeProtectedString(m_tokenProtected ? m_token : UString());
    stream.writeUInt8(m_kind);
    stream.writeInt32(m_id);
    stream.writeString(m_userName);
    stream.writeUInt32(m_flags);
    stream.writeString(m_realm);
    stream.writeInt8(m_tokenProtected ? 1 : 0);
    stream.writeInt64(m_cacheLimit);
}

void NetworkServer::read(DataStream& stream)
{
    const std::int16_t version = stream.currentVersion();
    stream.readString(&m_address);
    stream.readString(&m_path);
    stream.readUInt16(&m_port);
    stream.readProtectedString(&m_token);
    if (version >= kFieldsFrom) {
        std::uint8_t kind = 0;
        stream.readUInt8(&kind);
        stream.readInt32(&m_id);
        stream.readString(&m_userName);
        if (version < kFlags32From) {
            std::int16_t flags = 0;
            stream.readInt16(&flags);
            m_flags = static_cast<std::uint32_t>(static_cast<std::int32_t>(flags));
        } else {
            stream.readUInt32(&m_flags);
        }
        stream.readString(&m_realm);
        std::int8_t tokenProtected = 0;
        stream.readInt8(&tokenProtected);
        m_tokenProtected = tokenProtected != 0;
        m_kind = kind;
    }
    if (version >= kCacheLimitFrom)
        stream.readInt64(&m_cacheLimit);
    for (const char* retired : kRetiredBoxAddresses) {
        if (m_address.equals(UString(retired)))
            m_address = kCurrentBoxAddress;
    }
    if (m_kind == kKindNoCache)
        m_cacheLimit = 0;
}

} // namespace pelrano
