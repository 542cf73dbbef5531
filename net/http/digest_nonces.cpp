#include "net/http/digest_nonces.h"

#include "net/http/http_message.h"

namespace pelrano {

UString DigestNonceTable::issue(std::int64_t now)
{
    UString nonce;
    makeRandomToken(nonce);
    std::string key = utf8Of(nonce);
    while (m_order.size() >= kMaxNonces) {
        m_nonces.erase(m_order.front());
        m_order.pop_front();
    }
    m_nonces[key] = Entry{now, 0};
    m_order.push_back(std::move(key));
    return nonce;
}

DigestNonceTable::Use DigestNonceTable::use(const UString& nonce, std::int64_t count, std::int64_t now)
{
    const auto found = m_nonces.find(utf8Of(nonce));
    if (found == m_nonces.end())
        return Use::Stale;
    if (now - found->second.issued > kLifetime) {
        // Forgotten here; its place in m_order goes when it reaches the front.
        m_nonces.erase(found);
        return Use::Stale;
    }
    if (count <= found->second.count)
        return Use::Stale;
    found->second.count = count;
    return Use::Accepted;
}

void DigestNonceTable::clear()
{
    m_nonces.clear();
    m_order.clear();
}

} // namespace pelrano
