// A PAM module for the account helper's tests: user "anna" and user "locked" have the password
// "right-pw"; "locked" passes the password check and fails the validity check, as a locked or
// expired system account does.

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cstring>

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int, const char**)
{
    const char* user = nullptr;
    const char* password = nullptr;
    if (pam_get_user(handle, &user, nullptr) != PAM_SUCCESS || user == nullptr)
        return PAM_USER_UNKNOWN;
    if (pam_get_authtok(handle, PAM_AUTHTOK, &password, nullptr) != PAM_SUCCESS || password == nullptr)
        return PAM_AUTH_ERR;
    const bool known = std::strcmp(user, "anna") == 0 || std::strcmp(user, "locked") == 0;
    return known && std::strcmp(password, "right-pw") == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int, int, const char**)
{
    const char* user = nullptr;
    if (pam_get_user(handle, &user, nullptr) != PAM_SUCCESS || user == nullptr)
        return PAM_USER_UNKNOWN;
    return std::strcmp(user, "locked") == 0 ? PAM_ACCT_EXPIRED : PAM_SUCCESS;
}

} // extern "C"
