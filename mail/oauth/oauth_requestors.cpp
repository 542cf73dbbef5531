#include "mail/oauth/oauth_requestors.h"

#include <utility>

#include "core/system/logger.h"
#include "core/text/app_hooks.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/oauth/oauth_server.h"
#include "platform/event_loop.h"
#include "settings/authorisation_manager.h"

namespace pelrano {

OAuthRequestors::OAuthRequestors(OAuthServices services)
    : m_services(std::move(services)), m_self(std::make_shared<OAuthRequestors*>(this))
{
    m_services.manager.setTokenRequester([this](AuthorisationHolder& holder) { return requestFor(holder); });
}

OAuthRequestors::~OAuthRequestors()
{
    m_services.manager.setTokenRequester(nullptr);
    m_self.reset();
    while (!m_live.empty())
        discard(m_live.back()->generation());
    m_retired.clear();
}

double OAuthRequestors::now() const
{
    return m_services.manager.now();
}

void OAuthRequestors::log(const char* text) const
{
    if (m_services.logger != nullptr)
        m_services.logger->log(text);
}

bool OAuthRequestors::requestFor(AuthorisationHolder& holder)
{
    purgeRetired();
    const AuthorisationInfo info(holder.info().kind, holder.info().host, holder.info().account);
    OAuthRequestor* found = find(info);
    while (found != nullptr && !found->tokenReceived() &&
           now() - found->createdAt() > kRequestMaxAgeSeconds) {
        discard(found->generation());
        found = find(info);
    }
    if (found != nullptr && !found->tokenReceived())
        return true;

    const std::uint64_t generation = m_nextGeneration++;
    m_live.push_back(std::make_unique<OAuthRequestor>(*this, info, generation));
    OAuthRequestor& requestor = *m_live.back();
    if (!requestor.hasConfig()) {
        // A kind the program has no client for: nothing can be asked of the provider.
        UString text("setAuthInfo() Unknown auth scope");
        holder.setCancelReason(UString("NewToken cancelled: no client configuration"), now());
        discard(generation);
        if (m_services.alert)
            m_services.alert(text);
        else
            showAlertMessage(text);
        return false;
    }
    if (requestor.obtainToken(holder))
        return true;
    discard(generation);
    return false;
}

OAuthRequestor* OAuthRequestors::find(const AuthorisationInfo& info) const
{
    for (const auto& requestor : m_live)
        if (requestor->authInfo().sameAccount(info))
            return requestor.get();
    return nullptr;
}

bool OAuthRequestors::isRequestActive(const AuthorisationInfo& info) const
{
    for (const auto& requestor : m_live)
        if (requestor->authInfo().sameAccount(info) && requestor->isBusy())
            return true;
    return false;
}

OAuthRequestor* OAuthRequestors::live(std::uint64_t generation) const
{
    for (const auto& requestor : m_live)
        if (requestor->generation() == generation)
            return requestor.get();
    return nullptr;
}

void OAuthRequestors::discard(std::uint64_t generation)
{
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        if ((*it)->generation() != generation)
            continue;
        // Unlisted before it is destroyed: what its destructor sets off finds it gone.
        std::unique_ptr<OAuthRequestor> ending = std::move(*it);
        m_live.erase(it);
        ending.reset();
        return;
    }
}

void OAuthRequestors::post(std::uint64_t generation, std::function<void(OAuthRequestor&)> task)
{
    std::weak_ptr<OAuthRequestors*> self = m_self;
    m_services.loop.post([self, generation, task = std::move(task)] {
        const std::shared_ptr<OAuthRequestors*> owner = self.lock();
        if (owner == nullptr)
            return;
        if (OAuthRequestor* requestor = (*owner)->live(generation))
            task(*requestor);
    });
}

void OAuthRequestors::retire(std::unique_ptr<OAuthServer> listener)
{
    listener->stopAccepting();
    m_retired.push_back(std::move(listener));
    purgeRetired();
}

void OAuthRequestors::purgeRetired()
{
    std::erase_if(m_retired,
                  [](const std::unique_ptr<OAuthServer>& server) { return server->connectionCount() == 0; });
}

} // namespace pelrano
