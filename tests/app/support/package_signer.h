#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace pelrano::test {

// A fresh Ed25519 key pair made in memory for one test (no private key is ever written to a
// file): its public key as PEM, and detached signatures of byte strings.
class PackageSigner {
public:
    PackageSigner();
    ~PackageSigner();
    PackageSigner(const PackageSigner&) = delete;
    PackageSigner& operator=(const PackageSigner&) = delete;

    bool ok() const { return m_key != nullptr; }
    std::string publicKeyPem() const;
    // The 64-byte signature of the bytes.
    std::string sign(const std::string& bytes) const;

private:
    EVP_PKEY* m_key = nullptr;
};

} // namespace pelrano::test
