#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings/accounts/account_request.h"

namespace pelrano {

// The account helper's work (pelrano-auth): one request read, checked against PAM, answered.
// Uses only the standard library and libpam.

// Runs the request's checks under its PAM service: pam_authenticate (silent, null passwords
// refused) when the password is asked, then pam_acct_mgmt when the validity is; no session or
// credentials are set up. An empty user name or password is refused without asking PAM.
// `configFolder` replaces /etc/pam.d (pam_start_confdir) for tests; the helper passes null.
AccountAnswer checkAccountWithPam(const AccountRequest& request, const char* configFolder = nullptr);

// Who runs the helper, as the kernel tells it (real ids, not the helper's own group).
struct HelperCaller {
    uid_t uid = 0;
    std::string userName;
    std::vector<gid_t> groups; // the real group and the supplementary ones
};

// The group of the service's user: its members may check any account through the helper.
inline constexpr const char* kAccountCheckGroup = "pelrano";

// Whether the caller may check `userName`: root may check any account, a member of
// `serviceGroup` too (the service's user); anyone else only their own account, as unix_chkpwd
// allows. `serviceGroup` < 0: there is no such group.
bool callerMayCheck(const HelperCaller& caller, std::string_view userName, long serviceGroup);

// The whole answer to one request's bytes: decoded, the caller's right checked, PAM asked.
// The bytes are wiped before this returns.
AccountAnswer answerAccountRequest(std::string& bytes, const HelperCaller& caller, long serviceGroup,
                                   const char* configFolder = nullptr);

} // namespace pelrano
