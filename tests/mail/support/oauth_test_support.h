#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/system/logger.h"
#include "core/text/app_language.h"
#include "mail/oauth/oauth_browser.h"
#include "mail/oauth/oauth_requestors.h"
#include "platform/event_loop.h"
#include "settings/authorisation_manager.h"
#include "settings/oauth/authorisation_delegate.h"
#include "support/test_files.h"

namespace pelrano::test {

// The browser of the tests: writes down the addresses it was asked to show.
class RecordingBrowser : public OAuthBrowser {
public:
    bool openAddress(const UString& address) override
    {
        addresses.push_back(utf8Of(address));
        return answer;
    }
    std::vector<std::string> addresses;
    bool answer = true;
};

class LineRecorder : public Logger {
public:
    using Logger::log;
    void log(const UString& text) override { lines.push_back(utf8Of(text)); }
    std::string all() const
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }
    std::vector<std::string> lines;
};

// A waiting party that writes down what the manager tells it and leaves the list when told.
class HeardDelegate : public AuthorisationDelegate {
public:
    HeardDelegate(AuthorisationManager& manager, const AuthorisationInfo& account)
        : AuthorisationDelegate(manager)
    {
        info = account;
    }
    void tokenReceived(const UString& token) override
    {
        manager().removeDelegate(this);
        heard.push_back("token " + utf8Of(token));
    }
    void cancelAuthorisation(bool byUser) override
    {
        manager().removeDelegate(this);
        heard.push_back(byUser ? "cancel by user" : "cancel");
    }
    std::vector<std::string> heard;
};

// The manager on a clock the test steps, a recording browser, log and alerts, and the requestors
// over them (made by start, with the listener's port range and the token endpoint).
struct OAuthBench {
    OAuthBench()
    {
        manager.setClock([this] { return now; });
    }

    void start(std::uint16_t firstPort, std::uint16_t lastPort, const std::string& tokenEndpoint)
    {
        requestors.reset();
        OAuthServices services(manager, loop);
        services.logger = &log;
        services.browser = &browser;
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.firstPort = firstPort;
        services.lastPort = lastPort;
        for (std::int16_t kind : {5, 6}) {
            OAuthProviderConfig provider;
            provider.clientId = "client/id+1";
            provider.clientSecret = "s3cret~";
            provider.authEndpoint = kind == 5 ? "https://login.example/oauth20_authorize.srf"
                                              : "https://yahoo.example/oauth2/request_auth";
            provider.tokenEndpoint = tokenEndpoint.c_str();
            provider.redirectPage = "https://maker.example/yahoo";
            services.config.set(kind, provider);
        }
        services.config.landingPage = "https://maker.example/signed-in";
        requestors = std::make_unique<OAuthRequestors>(std::move(services));
    }

    EventLoop loop;
    double now = 100000;
    AuthorisationManager manager;
    RecordingBrowser browser;
    LineRecorder log;
    std::vector<std::string> alerts;
    std::unique_ptr<OAuthRequestors> requestors;
};

} // namespace pelrano::test
