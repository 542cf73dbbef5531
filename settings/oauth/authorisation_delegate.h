#pragma once

#include "core/text/core_class.h"
#include "settings/authorisation_info.h"

namespace pelrano {

class AuthorisationManager;

// A party that waits for an OAuth token of one account (info). The manager tells it a token
// (tokenReceived) or that the request ended without one (cancelAuthorisation); while it waits it
// is in the manager's delegate list, which its destructor leaves. The manager must outlive it.
// Main thread.
class AuthorisationDelegate : public CoreClass {
public:
    explicit AuthorisationDelegate(AuthorisationManager& manager) : m_manager(manager) {}
    ~AuthorisationDelegate() override;
    AuthorisationDelegate(const AuthorisationDelegate&) = delete;
    AuthorisationDelegate& operator=(const AuthorisationDelegate&) = delete;

    virtual void tokenReceived(const UString& token) = 0;
    virtual void cancelAuthorisation(bool byUser) { static_cast<void>(byUser); }
    virtual void authorisationChanged() {}

    AuthorisationManager& manager() const { return m_manager; }

    AuthorisationInfo info;

private:
    AuthorisationManager& m_manager;
};

} // namespace pelrano
