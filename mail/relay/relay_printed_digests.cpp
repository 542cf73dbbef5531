#include "mail/relay/relay_printed_digests.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "core/bytes/data_file_io.h"
#include "core/crypto/digest.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr std::size_t kDigestLength = 64;

bool isLowerHex(const std::string& text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

RelayPrintedDigests::RelayPrintedDigests(std::string filePath, Clock clock)
    : m_path(std::move(filePath)), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    load();
}

std::string RelayPrintedDigests::digestOf(const void* bytes, std::int64_t length)
{
    SHA256Bytes digest{};
    SHA256Digest(digest, bytes, length);
    UString hex;
    sha256DigestToHex(hex, digest);
    return hex.text8();
}

bool RelayPrintedDigests::contains(const std::string& digest)
{
    dropExpired(m_clock());
    return m_printedAt.count(digest) != 0;
}

bool RelayPrintedDigests::add(const std::string& digest)
{
    const std::int64_t now = m_clock();
    dropExpired(now);
    insert(digest, now);
    return save();
}

void RelayPrintedDigests::insert(const std::string& digest, std::int64_t time)
{
    if (const auto found = m_printedAt.find(digest); found != m_printedAt.end()) {
        m_byTime.erase({found->second, digest});
        m_printedAt.erase(found);
    }
    m_printedAt.emplace(digest, time);
    m_byTime.emplace(time, digest);
    while (m_printedAt.size() > kMaxEntries) {
        const auto oldest = m_byTime.begin();
        m_printedAt.erase(oldest->second);
        m_byTime.erase(oldest);
    }
}

void RelayPrintedDigests::dropExpired(std::int64_t now)
{
    while (!m_byTime.empty() && m_byTime.begin()->first <= now - kKeepSeconds) {
        m_printedAt.erase(m_byTime.begin()->second);
        m_byTime.erase(m_byTime.begin());
    }
}

void RelayPrintedDigests::load()
{
    if (m_path.empty())
        return;
    std::ifstream in(m_path);
    std::string line;
    std::size_t lines = 0;
    while (lines < kMaxEntries && std::getline(in, line)) {
        ++lines;
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0 || blank > 18 ||
            line.size() - blank - 1 != kDigestLength)
            continue;
        std::int64_t time = 0;
        bool digits = true;
        for (std::size_t i = 0; i < blank; ++i) {
            digits = digits && line[i] >= '0' && line[i] <= '9';
            time = time * 10 + (line[i] - '0');
        }
        const std::string digest = line.substr(blank + 1);
        if (digits && isLowerHex(digest))
            insert(digest, time);
    }
    dropExpired(m_clock());
}

bool RelayPrintedDigests::save() const
{
    if (m_path.empty())
        return true;
    std::string text;
    for (const auto& [time, digest] : m_byTime) {
        text += std::to_string(time);
        text += ' ';
        text += digest;
        text += '\n';
    }
    const SystemResult saved = fileio::replaceFileWithBytes(m_path, text);
    errno = saved.error();
    return saved.ok();
}

} // namespace pelrano
