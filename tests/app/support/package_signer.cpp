#include "app/support/package_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace pelrano::test {

PackageSigner::PackageSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
}

PackageSigner::~PackageSigner()
{
    EVP_PKEY_free(m_key);
}

std::string PackageSigner::publicKeyPem() const
{
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(memory, m_key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(memory);
    return pem;
}

std::string PackageSigner::sign(const std::string& bytes) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(context);
    signature.resize(length);
    return signature;
}

} // namespace pelrano::test
