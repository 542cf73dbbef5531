#pragma once

#include <cstdint>
#include <map>

#include "core/text/ustring.h"

namespace pelrano {

// What the program is at one OAuth provider: its client id and secret (the secret may be empty),
// the start of its sign-in address (scheme, host and path), its token endpoint (https), and the
// page the provider sends the browser back to when that is not the loopback listener.
struct OAuthProviderConfig {
    UString clientId;
    UString clientSecret;
    UString authEndpoint;
    UString tokenEndpoint;
    UString redirectPage;
};

// The client configuration of every authorisation kind, and the landing page the loopback
// listener sends the browser to. Read from a JSON data file:
//   {"landing_page": "...", "providers": {"5": {"client_id": "...", "client_secret": "...",
//    "auth_endpoint": "...", "token_endpoint": "...", "redirect_page": "..."}, ...}}
// A kind without a client id has no configuration. A plain value; any thread.
class OAuthClientConfig {
public:
    // The kind's configuration, or null when it has none.
    const OAuthProviderConfig* find(std::int16_t kind) const;
    void set(std::int16_t kind, const OAuthProviderConfig& provider) { m_providers[kind] = provider; }

    // Replaces the configuration by the file's; false (nothing changed) when it is not a JSON
    // object with a "providers" object.
    bool parse(const UString& text);
    // The file in the settings folder when it exists and parses, else the one built into the
    // program (kShippedResource: the providers' endpoints, no client ids).
    static OAuthClientConfig load(const UString& overridePath);
    static constexpr const char* kShippedResource = "data/oauth/clients.json";

    UString landingPage;

private:
    std::map<std::int16_t, OAuthProviderConfig> m_providers;
};

} // namespace pelrano
