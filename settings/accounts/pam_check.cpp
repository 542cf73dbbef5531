#include "settings/accounts/pam_check.h"

#include <security/pam_appl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelrano {

namespace {

// Answers PAM's prompts: the user name for a visible prompt, the password for a hidden one.
int answerPamPrompts(int count, const pam_message** messages, pam_response** responses, void* data)
{
    if (count <= 0 || responses == nullptr)
        return PAM_CONV_ERR;
    const auto* request = static_cast<const AccountRequest*>(data);
    auto* replies =
        static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (replies == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const std::string* answer = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            answer = &request->password;
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            answer = &request->userName;
        if (answer == nullptr)
            continue;
        replies[i].resp = ::strdup(answer->c_str()); // PAM frees (and wipes) the replies
        if (replies[i].resp == nullptr) {
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp != nullptr)
                    ::explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                std::free(replies[j].resp);
            }
            std::free(replies);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

AccountAnswer checkAccountWithPam(const AccountRequest& request, const char* configFolder)
{
    if (request.userName.empty() || request.password.empty())
        return AccountAnswer::Refused;
    const pam_conv conversation{answerPamPrompts, const_cast<AccountRequest*>(&request)};
    pam_handle_t* handle = nullptr;
    int rc = configFolder != nullptr
                 ? ::pam_start_confdir(request.service.c_str(), request.userName.c_str(), &conversation,
                                       configFolder, &handle)
                 : ::pam_start(request.service.c_str(), request.userName.c_str(), &conversation, &handle);
    if (rc != PAM_SUCCESS)
        return AccountAnswer::NoService;
    if ((request.checks & kCheckPassword) != 0)
        rc = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS && (request.checks & kCheckValidity) != 0)
        rc = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    ::pam_end(handle, rc);
    return rc == PAM_SUCCESS ? AccountAnswer::Accepted : AccountAnswer::Refused;
}

bool callerMayCheck(const HelperCaller& caller, std::string_view userName, long serviceGroup)
{
    if (caller.uid == 0)
        return true;
    if (!caller.userName.empty() && caller.userName == userName)
        return true;
    return serviceGroup >= 0 && std::find(caller.groups.begin(), caller.groups.end(),
                                          static_cast<gid_t>(serviceGroup)) != caller.groups.end();
}

AccountAnswer answerAccountRequest(std::string& bytes, const HelperCaller& caller, long serviceGroup,
                                   const char* configFolder)
{
    AccountRequest request;
    const RequestError error = decodeAccountRequest(bytes, request);
    wipeString(bytes);
    if (error != RequestError::None)
        return AccountAnswer::BadRequest;
    if (!callerMayCheck(caller, request.userName, serviceGroup))
        return AccountAnswer::NotAllowed;
    return checkAccountWithPam(request, configFolder);
}

} // namespace pelrano
