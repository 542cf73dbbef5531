#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelrano {

// One check of a system account, as the service hands it to the account helper (pelrano-auth)
// on the helper's standard input, and the helper's one-line answer.
//
// The request's form: a version byte (1), a byte of checks, then three fields (PAM service
// name, user name, password), each a 16-bit big-endian length and that many bytes. Nothing may
// follow the password. The service name is checked for its form only: the helper runs every
// check under its own PAM service. This unit uses only the standard library, so the helper links it without
// the rest of the program.

inline constexpr std::uint8_t kAccountRequestVersion = 1;
// The checks, run in this order: the password (pam_authenticate), then the account's validity
// (pam_acct_mgmt: locked, expired).
inline constexpr std::uint8_t kCheckPassword = 0x1;
inline constexpr std::uint8_t kCheckValidity = 0x2;
inline constexpr std::size_t kMaxPamServiceName = 64;
inline constexpr std::size_t kMaxAccountUserName = 256;
inline constexpr std::size_t kMaxAccountPassword = 1024;
// The longest request there can be.
inline constexpr std::size_t kMaxAccountRequest =
    2 + 3 * 2 + kMaxPamServiceName + kMaxAccountUserName + kMaxAccountPassword;

// A decoded request. Its password is wiped (explicit_bzero) when it goes; it cannot be copied.
struct AccountRequest {
    AccountRequest() = default;
    AccountRequest(const AccountRequest&) = delete;
    AccountRequest& operator=(const AccountRequest&) = delete;
    ~AccountRequest();

    std::uint8_t checks = kCheckPassword | kCheckValidity;
    std::string service;
    std::string userName;
    std::string password;
};

// Why a request was refused unread.
enum class RequestError {
    None,
    Truncated,  // a part is missing or shorter than its length says
    TooLong,    // a field, or the whole request, is over its limit
    ExtraBytes, // bytes after the password
    BadVersion, // an unknown version byte
    BadChecks,  // no check, or an unknown one
    BadField,   // a service name that is not a plain name, or a NUL in the user name or password
};

// The request's bytes. The caller owns them and wipes them after use (they hold the password).
// Fields over their limits are written as they are: the helper refuses them.
std::string encodeAccountRequest(const AccountRequest& request);
// Fills `request` from `bytes` (any bytes: never reads past them). RequestError::None on success;
// on any other answer `request` holds no password.
RequestError decodeAccountRequest(std::string_view bytes, AccountRequest& request);
// Whether a PAM service name is a plain name: 1 to kMaxPamServiceName of A-Z a-z 0-9 "_" "." "-",
// not starting with ".".
bool isPlainServiceName(std::string_view name);

// The helper's answer: one decimal digit and a line end on its standard output.
enum class AccountAnswer : std::uint8_t {
    Accepted = 0,
    Refused = 1,       // PAM said no: wrong password, unknown, locked or expired account
    BadRequest = 2,    // the request could not be read; PAM was not asked
    NoService = 3,     // PAM could not start the service
    NotAllowed = 4,    // the caller may not check that account
    SystemAccount = 5, // root or a system account: never for printer access
    Paced = 6,         // too many failed checks by this caller of late; PAM was not asked
    NoRight = 7,       // the helper lacks its right (not setgid) to check another account
    NoPaceState = 8,   // the helper cannot keep its pace (its folder is missing or closed to it)
};
inline constexpr AccountAnswer kLastAccountAnswer = AccountAnswer::NoPaceState;
std::string accountAnswerText(AccountAnswer answer);
// The answer of a helper's output; false when the output is no answer.
bool parseAccountAnswer(std::string_view output, AccountAnswer& answer);

// Overwrites the bytes (not optimised away), then empties the string.
void wipeString(std::string& bytes);

} // namespace pelrano
