// The account check of this computer through the account helper (PAM), and the workstation
// information it needs.

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "settings/account_checker.h"
#include "settings/accounts/account_helper.h"
#include "settings/accounts/pam_check.h"
#include "settings/ldap_login.h"
#include "settings/secret_text.h"

namespace pelrano {

namespace {

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The value of `key` in the section `section` of an INI-like file ("[section]", "key = value";
// comments start with "#" or ";"); empty when missing. Section and key ignore case.
std::string iniValue(const std::string& path, const std::string& section, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            inSection = close != std::string::npos && lowered(trimmed(line.substr(1, close - 1))) == section;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && lowered(trimmed(line.substr(0, equals))) == key)
            return trimmed(line.substr(equals + 1));
    }
    return {};
}

// The resolver's own domain: "domain", else the first "search" entry.
std::string resolverDomain(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::string search;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        for (const char* word : {"domain", "search"}) {
            const std::size_t n = std::strlen(word);
            if (text.compare(0, n, word) == 0 && text.size() > n && (text[n] == ' ' || text[n] == '\t')) {
                std::string value = trimmed(text.substr(n));
                value = value.substr(0, value.find_first_of(" \t"));
                if (std::strcmp(word, "domain") == 0 && !value.empty())
                    return value;
                if (search.empty())
                    search = value;
            }
        }
    }
    return search;
}

std::string systemHostName()
{
    std::array<char, 300> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
        return {};
    return buffer.data();
}

} // namespace

bool readWorkstationInfo(UString& computerName, UString& lanGroup, const WorkstationSources& sources)
{
    const std::string host = sources.hostName ? sources.hostName() : systemHostName();
    if (host.empty())
        return false;
    computerName = UString(host.substr(0, host.find('.')).c_str());
    std::string group = iniValue(sources.sambaConfig, "global", "workgroup");
    if (group.empty())
        group = iniValue(sources.kerberosConfig, "libdefaults", "default_realm");
    if (group.empty() && host.find('.') != std::string::npos)
        group = host.substr(host.find('.') + 1);
    if (group.empty())
        group = resolverDomain(sources.resolverConfig);
    lanGroup = UString(group.c_str());
    return true;
}

SystemAccountChecker::SystemAccountChecker(WorkstationSources sources, std::string helperPath,
                                           std::chrono::milliseconds helperTimeout)
    : m_sources(std::move(sources)), m_helperPath(std::move(helperPath)), m_helperTimeout(helperTimeout)
{
}

int SystemAccountChecker::checkWindowsLogon(const UString& userName, const UString& password,
                                            int useComputerName, UString& reason)
{
    UString computerName;
    UString lanGroup;
    const bool known = readWorkstationInfo(computerName, lanGroup, m_sources);
    if (!known || (useComputerName == 0 && lanGroup.isEmpty())) {
        reason = "Unable to retrieve domain info";
        return 0;
    }
    UString account(userName);
    if (useComputerName == 0 && !userName.contains("@") && !userName.contains("\\")) {
        account += "@";
        account += lanGroup;
    }
    AccountRequest request;
    request.service = kAccountPamService;
    request.userName = account.toMultiByte(kCodePageUTF8);
    {
        const SecretBytes secret(password);
        request.password.assign(secret.c_str(), secret.size());
    }
    const HelperOutcome outcome = runAccountHelper(m_helperPath, request, m_helperTimeout);
    if (const std::string why = outcome.reason(); !why.empty())
        reason.appendBytes(why.data(), static_cast<std::int64_t>(why.size()), kCodePageUTF8);
    return outcome.answer == AccountAnswer::Accepted ? 1 : 0;
}

int SystemAccountChecker::checkLDAPLogin(const UString& userName, const UString& password,
                                         const NetworkServer& server, UString& reason, const CheckLog& log)
{
    return ::pelrano::checkLDAPLogin(userName, password, server, reason, log);
}

} // namespace pelrano
