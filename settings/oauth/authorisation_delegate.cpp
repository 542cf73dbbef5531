#include "settings/oauth/authorisation_delegate.h"

#include "settings/authorisation_manager.h"

namespace pelrano {

AuthorisationDelegate::~AuthorisationDelegate()
{
    m_manager.removeDelegate(this);
}

} // namespace pelrano
