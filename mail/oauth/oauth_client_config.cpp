#include "mail/oauth/oauth_client_config.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/text/code_page.h"
#include "core/text/embedded_resource.h"

namespace pelrano {

const OAuthProviderConfig* OAuthClientConfig::find(std::int16_t kind) const
{
    const auto found = m_providers.find(kind);
    if (found == m_providers.end() || found->second.clientId.isEmpty())
        return nullptr;
    return &found->second;
}

bool OAuthClientConfig::parse(const UString& text)
{
    HashTable root;
    if (!JSONParser().parse(root, text))
        return false;
    const HashTable* providers = root.getHashTable("providers");
    if (providers == nullptr)
        return false;
    m_providers.clear();
    root.getString(landingPage, "landing_page");
    // The kinds are few and fixed (1 to 8); a key that names none is passed over.
    for (std::int16_t kind = 1; kind <= 8; ++kind) {
        const HashTable* entry = providers->getHashTable(std::to_string(kind).c_str());
        if (entry == nullptr)
            continue;
        OAuthProviderConfig provider;
        entry->getString(provider.clientId, "client_id");
        entry->getString(provider.clientSecret, "client_secret");
        entry->getString(provider.authEndpoint, "auth_endpoint");
        entry->getString(provider.tokenEndpoint, "token_endpoint");
        entry->getString(provider.redirectPage, "redirect_page");
        m_providers[kind] = provider;
    }
    return true;
}

OAuthClientConfig OAuthClientConfig::load(const UString& overridePath)
{
    OAuthClientConfig config;
    if (!overridePath.isEmpty()) {
        std::ifstream file(overridePath.toMultiByteSafe(kCodePageUTF8), std::ios::binary);
        if (file) {
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            UString text;
            text.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), kCodePageUTF8);
            if (config.parse(text))
                return config;
        }
    }
    if (const auto shipped = findEmbeddedResource(kShippedResource)) {
        UString text;
        text.assignBytes(shipped->data(), static_cast<std::int64_t>(shipped->size()), kCodePageUTF8);
        config.parse(text);
    }
    return config;
}

} // namespace pelrano
