#pragma once

#include <string>

namespace pelrano {

// The check of a downloaded release package: `signature` must be the publisher's detached
// Ed25519 signature of the file's exact bytes, checked with the public key in the PEM file
// `keyPath` (OpenSSL's EVP_DigestVerify). True when it holds; otherwise false with *why (when
// asked) saying what failed: no key file, a key that is not an Ed25519 public key, a missing
// or unreadable package, a signature of the wrong length or one that does not match. The file
// is mapped, not read into memory. Any thread.
bool verifyPackageSignature(const std::string& packagePath, const std::string& signature,
                            const std::string& keyPath, std::string* why = nullptr);

} // namespace pelrano
