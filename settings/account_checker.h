#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/text/ustring.h"
#include "settings/accounts/account_helper.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

class NetworkServer;

// One log line of a check, as the main logger takes it.
using CheckLog = std::function<void(const UString& line)>;

// The account services printer authorisation asks: the system's accounts (types 3 and 4) and
// an LDAP directory (type 2). Each check answers 1 (accepted) or 0 (refused) and may put a
// short reason into `reason`, which the caller passes empty. The checks block until the
// service answers, so callers run them on a worker thread; an implementation keeps no state
// between checks and may be called from any thread.
class AccountChecker {
public:
    virtual ~AccountChecker() = default;
    // A non-zero useComputerName checks an account of this computer, zero one of its
    // workgroup or domain.
    virtual int checkWindowsLogon(const UString& userName, const UString& password, int useComputerName,
                                  UString& reason) = 0;
    // A bind to the directory the record names; writes its own log lines through `log`.
    virtual int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                               UString& reason, const CheckLog& log) = 0;
};

// Where the workstation information is read from; tests point the files elsewhere.
struct WorkstationSources {
    std::string sambaConfig = "/etc/samba/smb.conf";
    std::string kerberosConfig = "/etc/krb5.conf";
    std::string resolverConfig = "/etc/resolv.conf";
    // The host name; empty: gethostname.
    std::function<std::string()> hostName;
};

// The computer's name (the host name cut at its first dot) and the name of its workgroup or
// domain: Samba's "workgroup", else the Kerberos default realm, else the DNS domain (the host
// name after its first dot, else the resolver's "domain" or first "search" entry). False when
// the asked part cannot be found.
bool readWorkstationInfo(UString& computerName, UString& lanGroup, const WorkstationSources& sources);

// The real services: PAM under the service "pelrano" (/etc/pam.d/pelrano, see
// installPamService) and OpenLDAP's client library.
//
// PAM runs in the account helper (pelrano-auth, see settings/accounts/account_helper.h), one run
// per check, so that this process never reads the password database: the name as given for a
// computer account; for a domain account "user@domain" unless the name already holds "@" or
// "\". The password, then the account's validity are checked. A wrong password (or an unknown,
// locked or expired account) carries no reason; a missing workstation information the reason
// "Unable to retrieve domain info"; any other refusal of the helper, and a helper that cannot be
// run or gives no answer in time, its reason (HelperOutcome::reason). The installed helper is
// setgid "shadow", so pam_unix can check any ordinary local account for the service's user and
// for the users the administrator lists; anyone else can check only their own account.
class SystemAccountChecker : public AccountChecker {
public:
    // The helper's path: by default the one beside the running program; the longest a check
    // may take: by default the server limit's default ("account-check-seconds").
    explicit SystemAccountChecker(
        WorkstationSources sources = {}, std::string helperPath = accountHelperBesideProgram(),
        std::chrono::milliseconds helperTimeout = std::chrono::seconds(ServerLimits().accountCheckSeconds));
    int checkWindowsLogon(const UString& userName, const UString& password, int useComputerName,
                          UString& reason) override;
    int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                       UString& reason, const CheckLog& log) override;

private:
    WorkstationSources m_sources;
    std::string m_helperPath;
    std::chrono::milliseconds m_helperTimeout;
};

} // namespace pelrano
