#include "app/updater/package_signature.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/bytes/unique_fd.h"
#include "core/crypto/crypto_setup.h"

namespace pelrano {

namespace {

constexpr std::size_t kEd25519SignatureBytes = 64;

bool failSignature(std::string* why, const char* reason)
{
    if (why != nullptr)
        *why = reason;
    return false;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> readPublicKey(const std::string& keyPath)
{
    std::FILE* file = std::fopen(keyPath.c_str(), "rbe");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

// A read-only mapping of a whole regular file; an empty file maps to nothing.
class MappedPackage {
public:
    explicit MappedPackage(const std::string& path)
    {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return;
        m_ok = true;
        m_size = static_cast<std::size_t>(info.st_size);
        if (m_size == 0)
            return;
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (data == MAP_FAILED) {
            m_ok = false;
            return;
        }
        m_data = data;
    }
    ~MappedPackage()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_size);
    }
    MappedPackage(const MappedPackage&) = delete;
    MappedPackage& operator=(const MappedPackage&) = delete;

    bool ok() const { return m_ok; }
    const unsigned char* data() const
    {
        static const unsigned char kNothing = 0;
        return m_data != nullptr ? static_cast<const unsigned char*>(m_data) : &kNothing;
    }
    std::size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_ok = false;
};

} // namespace

bool verifyPackageSignature(const std::string& packagePath, const std::string& signature,
                            const std::string& keyPath, std::string* why)
{
    loadCryptoConfiguration();
    const std::unique_ptr<EVP_PKEY, KeyFree> key = readPublicKey(keyPath);
    if (!key)
        return failSignature(why, "no publisher key could be read");
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return failSignature(why, "the publisher key is not an Ed25519 key");
    if (signature.size() != kEd25519SignatureBytes)
        return failSignature(why, "the signature is missing or of the wrong length");
    const MappedPackage package(packagePath);
    if (!package.ok())
        return failSignature(why, "the package cannot be read");
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest is named, and the check is one call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return failSignature(why, "the signature check could not start");
    const int verified =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), package.data(), package.size());
    if (verified != 1)
        return failSignature(why, "the signature does not match the package");
    return true;
}

} // namespace pelrano
