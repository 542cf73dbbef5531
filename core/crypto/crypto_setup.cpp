#include "core/crypto/crypto_setup.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <atomic>
#include <mutex>

namespace pelrano {

namespace {

std::atomic<bool> g_deferred{false};

} // namespace

void deferCryptoConfiguration()
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1)
        g_deferred = true;
}

void loadCryptoConfiguration()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Without the deferral the library reads its configuration at its own start (or now).
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        if (!g_deferred)
            return;
        // The library's start-up reads the configuration only once, and the deferral used that
        // once: load it here the way that start-up would (the default file or OPENSSL_CONF, its
        // "openssl_conf" section, a missing file and failing modules tolerated).
        OPENSSL_load_builtin_modules();
        CONF_modules_load_file(nullptr, nullptr,
                               CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                                   CONF_MFLAGS_IGNORE_RETURN_CODES);
        ERR_clear_error();
    });
}

} // namespace pelrano
