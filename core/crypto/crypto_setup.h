#pragma once

namespace pelrano {

// The crypto library's system configuration (OpenSSL's openssl.cnf: providers, default
// properties, the TLS system defaults) is read on first use rather than at start: the settings
// file's digest at start-up only needs the built-in algorithms, and reading the configuration
// costs the start a file parse and a module set-up.
//
// deferCryptoConfiguration: makes the library start without reading its configuration. Call it
// before any other call into the library (program start); afterwards it does nothing.
// loadCryptoConfiguration: reads the configuration, once per process; call it before the first
// TLS context or signature check. Safe from any thread; a missing configuration file is no error.
void deferCryptoConfiguration();
void loadCryptoConfiguration();

} // namespace pelrano
