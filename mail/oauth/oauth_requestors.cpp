/*
 * Answers the authorisation manager's calls for a token by joining a pending request of the
 * account or starting a new one. Requests leave the live list through discard alone, whether they
 * aged out, could not start or the object ends. Work for a requestor is posted with a watched
 * pointer, and listeners let go wait in a second list until their connections are gone.
 */
#include "mail/oauth/oauth_requestors.h"

#include <utility>

#include "core/system/logger.h"
#include "core/text/app_hooks.h"
#include "mail/oauth/oauth_requestor.h"
#include "mail/oauth/oauth_server.h"
#include "platform/event_loop.h"
#include "settings/authorisation_manager.h"

namespace pelrano {

OAuthRequestors::OAuthRequestors(OAuthServices services) : m_services(std::move(services))
{
    m_services.manager.setTokenRequester([this](AuthorisationHolder& holder) { return requestFor(holder); });
}

OAuthRequestors::~OAuthRequestors()
{
    // The manager's callback goes first, so no new request can join the list while it is emptied.
    // The retired listeners go last, which also covers one handed over while a requestor ends.
    m_services.manager.setTokenRequester(nullptr);
    while (!m_live.empty())
        discard(m_live.back().get());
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
    // A pending request made at 1000 is still joined at 1300 and replaced at 1301. One that has
    // its token is not pending, so it neither ages out here nor stops a new request.
    while (found != nullptr && !found->tokenReceived() &&
           now() - found->createdAt() > kRequestMaxAgeSeconds) {
        discard(found);
        found = find(info);
    }
    if (found != nullptr && !found->tokenReceived())
        return true;

    m_live.push_back(std::make_unique<OAuthRequestor>(*this, info));
    // The reference stays good when the list grows: the vector moves its pointers, not the
    // requestors.
    OAuthRequestor& requestor = *m_live.back();
    if (!requestor.hasConfig()) {
        // A kind the program has no client for: nothing can be asked of the provider.
        UString text("setAuthInfo() Unknown auth scope");
        holder.setCancelReason(UString("NewToken cancelled: no client configuration"), now());
        discard(&requestor);
        if (m_services.alert)
            m_services.alert(text);
        else
            showAlertMessage(text);
        return false;
    }
    // Obtaining may end the requestor (and another may take its place): only a live one goes.
    const WatchedPointer<OAuthRequestor> asked = requestor.watched();
    if (requestor.obtainToken(holder))
        return true;
    // If the requestor has ended meanwhile this passes null, which matches no entry.
    discard(asked.get());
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

void OAuthRequestors::discard(const OAuthRequestor* requestor)
{
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        if (it->get() != requestor)
            continue;
        // Unlisted before it is destroyed: what its destructor sets off finds it gone.
        std::unique_ptr<OAuthRequestor> ending = std::move(*it);
        m_live.erase(it);
        ending.reset();
        // The erase invalidated the iterator, so the loop must not go on.
        return;
    }
}

void OAuthRequestors::post(const WatchedPointer<OAuthRequestor>& requestor,
                           std::function<void(OAuthRequestor&)> task)
{
    // The requestors end every requestor before they go: a requestor that lives has its owner.
    m_services.loop.post([requestor, task = std::move(task)] {
        // Checked when the task runs, not when it is posted.
        if (OAuthRequestor* live = requestor.get())
            task(*live);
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
    // No timer drives this: a drained listener stays until the next request, the next retirement
    // or the destructor.
    std::erase_if(m_retired,
                  [](const std::unique_ptr<OAuthServer>& server) { return server->connectionCount() == 0; });
}

} // namespace pelrano
