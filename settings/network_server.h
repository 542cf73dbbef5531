#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// The description of one remote server account, as the settings file stores it (the cloud relay
// and the LDAP directory): kind, address, path, port, realm, user name, a secret token, an id, a
// flag word and the limit of its local file cache. Its record has no version of its own: the
// writer declares one in front (the settings file declares kVersion, 61) and read takes its
// gates from DataStream::currentVersion (fields from version 9 and 38 on; flags as int16 below
// 54). The token is a protected text and is written only while the token-protected flag is set.
// A plain value; one thread at a time.
class NetworkServer : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 69;
    static constexpr std::int16_t kVersion = 61;
    static constexpr std::int64_t kDefaultCacheLimit = 104857600;
    // The kind that keeps no cache.
    static constexpr std::uint8_t kKindNoCache = 23;
    // A WebDAV folder, and the product's cloud relay service.
    static constexpr std::uint8_t kKindWebDAV = 4;
    static constexpr std::uint8_t kKindCloudRelay = 40;

    explicit NetworkServer(std::uint8_t kind = 0);
    NetworkServer(std::uint8_t kind, const UString& address, std::uint16_t port, const UString& path);
    NetworkServer(const NetworkServer& other);
    NetworkServer& operator=(const NetworkServer&) = delete;

    // Every field but the kind.
    void copyFrom(const NetworkServer& other);
    // Same address (exact), port and kind.
    bool sameServer(const NetworkServer& other) const;

    void setToken(const UString& token, bool isProtected)
    {
        m_token = token;
        m_tokenProtected = isProtected;
    }
    void setTokenProtected(bool on) { m_tokenProtected = on; }
    bool isTokenProtected() const { return m_tokenProtected; }
    const UString& getToken() const { return m_token; }
    void setAddress(const UString& address) { m_address = address; }
    const UString& getAddress() const { return m_address; }
    void setRealm(const UString& realm) { m_realm = realm; }
    const UString& getRealm() const { return m_realm; }
    void setUserName(const UString& name) { m_userName = name; }
    const UString& getUserName() const { return m_userName; }
    void setPath(const UString& path) { m_path = path; }
    const UString& getPath() const { return m_path; }
    std::uint16_t getPort() const { return m_port; }
    void setPort(std::uint16_t port) { m_port = port; }
    std::int32_t getId() const { return m_id; }
    void setId(std::int32_t id) { m_id = id; }
    std::uint8_t getKind() const { return m_kind; }
    // Kind 23 also sets the cache limit to 0.
    void setKind(std::uint8_t kind);
    std::uint32_t getFlags() const { return m_flags; }
    void setFlags(std::uint32_t flags) { m_flags = flags; }
    bool hasFlag(std::uint32_t mask) const { return (m_flags & mask) != 0; }
    std::int64_t getCacheLimit() const { return m_cacheLimit; }
    void setCacheLimit(std::int64_t limit) { m_cacheLimit = limit; }
    std::int32_t getOptions() const { return m_options; }

    // --- Kinds and texts (network_server_kinds.cpp). The kind's name is the translation of its
    // NETWORK_TYPE_ key; kind 8 is the product's own name; kinds without a key have none.
    bool needsServerAddress() const;
    // The argument is not used here.
    bool usesCredentials(std::int32_t what = 0) const;
    // Uses credentials and is neither kind 23 nor 37.
    bool canBrowse() const;
    UString& getKindName(UString& out) const;
    // The kind name, then ": " and the path unless the path equals the kind name.
    UString& getDisplayName(UString& out) const;
    // The kind name, ": " and the address (the address alone without a name); the kind name
    // alone for the storage-service kinds; empty for kind 37 without an address.
    UString& getLocationText(UString& out) const;
    // "id=<id> <location>[:<port>][ <path>]": the port unless 0, the path unless it equals the
    // kind name.
    UString& getIdText(UString& out) const;
    // The log line: "<kind name>: <address> port=<port> realm=<realm>", for kind 40
    // "<kind name>: token=<user name>". Never the token.
    UString& describe(UString& out) const;
    using StreamableObject::describe;

    // --- Cache (network_server_cache.cpp). `root` is the program's server cache folder; the
    // server's cache is root/<id>, its cached files root/<id>/files. Folders are made 0700 when
    // missing (AppException kErrCantCreateDirectory when that fails).
    UString& getCacheFolder(UString& out, const UString& root) const;
    // root/<id>/content; only root/<id> is made.
    UString& getContentCacheFolder(UString& out, const UString& root) const;
    UString& getFilesCacheFolder(UString& out, const UString& root) const;
    // The sizes of the files below "files" (hidden names left out).
    std::int64_t getCacheSize(const UString& root) const;
    void trimCache(const UString& root) const { trimCacheTo(m_cacheLimit, root); }
    // Deletes the oldest files below "files" until the rest fits the limit (0: everything below
    // "files", which stays; a negative limit: every file, the folders stay). Symbolic links are
    // never followed: a linked folder's contents stay, and a "files" that is itself a link is
    // left alone. A file that cannot be deleted still counts as freed.
    void trimCacheTo(std::int64_t limit, const UString& root) const;

    void write(DataStream& stream) const override;
    // Also replaces a retired address of the Box storage service's WebDAV endpoint by its
    // current one, and keeps no cache for kind 23.
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    bool m_tokenProtected = true;
    UString m_token;
    UString m_userName;
    std::uint8_t m_kind = 0;
    std::int32_t m_id = 0;
    std::uint32_t m_flags = 0;
    std::int64_t m_cacheLimit = kDefaultCacheLimit;
    UString m_realm;
    UString m_address;
    UString m_path;
    std::uint16_t m_port = 0;
    std::int32_t m_options = 0;
};

} // namespace pelrano
