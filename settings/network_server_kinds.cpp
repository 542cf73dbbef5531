#include <string>

#include "core/text/app_language.h"
#include "settings/network_server.h"

namespace pelrano {
namespace {

// How a kind's location text is made from its name and the address.
enum class Location : std::uint8_t { NameAndAddress, NameOnly, AddressOnly };

struct KindInfo {
    std::uint8_t kind;
    const char* key;
    bool needsAddress;
    bool usesCredentials;
    Location location;
};

// Kinds not listed (0, 1, 27, 28, 34, above 41) have no name, need an address, use no
// credentials and show the address alone. Browsing follows credentials but for 23 and 37.
constexpr KindInfo kKinds[] = {
    {2, "NETWORK_TYPE_PELRANO", true, false, Location::NameAndAddress},
    {3, "NETWORK_TYPE_FTP", true, true, Location::NameAndAddress},
    {4, "NETWORK_TYPE_WEBDAV", true, true, Location::NameAndAddress},
    {5, "NETWORK_TYPE_IDISK", true, true, Location::NameOnly},
    {6, "NETWORK_TYPE_CUPS", true, false, Location::NameAndAddress},
    {7, "NETWORK_TYPE_HTTP", true, false, Location::NameAndAddress},
    {8, nullptr, false, true, Location::NameAndAddress},
    {9, "NETWORK_TYPE_PDL", true, false, Location::NameAndAddress},
    {10, "NETWORK_TYPE_APDK", true, false, Location::NameAndAddress},
    {11, "NETWORK_TYPE_EPSON", true, false, Location::NameAndAddress},
    {12, "NETWORK_TYPE_BOX_NET", true, true, Location::NameOnly},
    {13, "NETWORK_TYPE_DROPBOX", true, true, Location::NameOnly},
    {14, "NETWORK_TYPE_GOOGLEDOCS", true, true, Location::NameOnly},
    {15, "NETWORK_TYPE_POSTSCRIPT", true, false, Location::NameAndAddress},
    {16, "NETWORK_TYPE_LPD", true, false, Location::NameAndAddress},
    {17, "NETWORK_TYPE_CANON", true, false, Location::NameAndAddress},
    {18, "NETWORK_TYPE_PDF", true, false, Location::NameAndAddress},
    {19, "NETWORK_TYPE_AIRPRINT", true, false, Location::NameAndAddress},
    {20, "NETWORK_TYPE_BROTHER_MFC", true, false, Location::NameAndAddress},
    {21, "NETWORK_TYPE_KODAK_ESP", true, false, Location::NameAndAddress},
    {22, "NETWORK_TYPE_GCP", true, false, Location::NameAndAddress},
    {23, "NETWORK_TYPE_ICLOUD", false, true, Location::NameOnly},
    {24, "NETWORK_TYPE_CLOUDME", true, true, Location::NameOnly},
    {25, "NETWORK_TYPE_BROTHER_RJ", true, false, Location::NameAndAddress},
    {26, "NETWORK_TYPE_SHAREFILE", true, true, Location::NameOnly},
    {29, "NETWORK_TYPE_SUGARSYNC", true, true, Location::NameOnly},
    {30, "NETWORK_TYPE_SKYDRIVE", true, true, Location::NameOnly},
    {31, "NETWORK_TYPE_ZEBRA", true, false, Location::NameAndAddress},
    {32, "NETWORK_TYPE_BROTHER_PJ", true, false, Location::NameAndAddress},
    {33, "NETWORK_TYPE_ZEBRA_BT", true, false, Location::NameAndAddress},
    {35, "NETWORK_TYPE_TRANSPORTER", true, true, Location::NameOnly},
    {36, "NETWORK_TYPE_EVERNOTE", true, true, Location::NameOnly},
    {37, "NETWORK_TYPE_ICLOUD_DRIVE", false, false, Location::AddressOnly},
    {38, "NETWORK_TYPE_BROTHER_PJ_BT", true, false, Location::NameAndAddress},
    {39, "NETWORK_TYPE_HONEYWELL", true, false, Location::NameAndAddress},
    {40, "NETWORK_TYPE_PELRANO_CLOUD", true, false, Location::NameAndAddress},
    {41, "NETWORK_TYPE_IMAGE", true, false, Location::NameAndAddress},
};

constexpr KindInfo kUnnamedKind{0, nullptr, true, false, Location::AddressOnly};
constexpr std::uint8_t kOwnProductKind = 8;
constexpr std::uint8_t kFilesAppKind = 37;

const KindInfo& kindInfo(std::uint8_t kind)
{
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind)
            return info;
    }
    return kUnnamedKind;
}

UString decimal(std::int64_t value)
{
    return UString(std::to_string(value).c_str());
}

} // namespace

bool NetworkServer::needsServerAddress() const
{
    return kindInfo(m_kind).needsAddress;
}

bool NetworkServer::usesCredentials(std::int32_t /*what*/) const
{
    return kindInfo(m_kind).usesCredentials;
}

bool NetworkServer::canBrowse() const
{
    return usesCredentials(0) && m_kind != kKindNoCache && m_kind != kFilesAppKind;
}

UString& NetworkServer::getKindName(UString& out) const
{
    const KindInfo& info = kindInfo(m_kind);
    if (m_kind == kOwnProductKind)
        out = "Pelrano";
    else if (info.key != nullptr)
        out = AppLanguage::lookup(info.key);
    else
        out.clear();
    return out;
}

UString& NetworkServer::getDisplayName(UString& out) const
{
    getKindName(out);
    if (!out.equals(m_path)) {
        out += ": ";
        out += m_path;
    }
    return out;
}

UString& NetworkServer::getLocationText(UString& out) const
{
    const Location location = kindInfo(m_kind).location;
    if (location == Location::AddressOnly)
        out.clear();
    else
        getKindName(out);
    if (location != Location::NameOnly && !m_address.isEmpty())
        out.appendComponent(m_address, ": ");
    return out;
}

UString& NetworkServer::getIdText(UString& out) const
{
    UString location;
    getLocationText(location);
    out = "id=";
    out += decimal(m_id);
    out += " ";
    out += location;
    if (m_port != 0) {
        out += ":";
        out += decimal(m_port);
    }
    UString kindName;
    if (!getKindName(kindName).equals(m_path)) {
        out += " ";
        out += m_path;
    }
    return out;
}

UString& NetworkServer::describe(UString& out) const
{
    getKindName(out);
    out += ": ";
    if (m_kind == kKindCloudRelay) {
        out += "token=";
        out += m_userName;
    } else {
        out += m_address;
        out += " port=";
        out += decimal(m_port);
        out += " realm=";
        out += m_realm;
    }
    return out;
}

} // namespace pelrano
