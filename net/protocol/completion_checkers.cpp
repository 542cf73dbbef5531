#include "net/protocol/completion_checkers.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/text/code_page.h"

namespace pelrano {

namespace {

// Bytes read from the reply per step of a scan.
constexpr std::int64_t kScanBlock = 64 * 1024;

std::string eightBitForm(const UString& text)
{
    std::int64_t length = 0;
    const char* bytes = text.toMultiByteSafe(kCodePageOwn, &length);
    return std::string(bytes, static_cast<std::size_t>(length));
}

} // namespace

std::int64_t findInSource(DataSource& data, const char* text, std::int64_t from, std::int64_t to,
                          bool ignoreCase)
{
    const std::int64_t n = data.length();
    if (to < 0 || to > n)
        to = n;
    const auto length = static_cast<std::int64_t>(std::strlen(text));
    if (length == 0 || from < 0 || to - from < length)
        return -1;
    // Each block overlaps the one before by the text's length less one byte: a match across
    // their border is whole in the later block.
    DataBuffer block;
    for (std::int64_t at = from;;) {
        const std::int64_t count = std::min(kScanBlock + length - 1, to - at);
        block.clear();
        block.appendDLL(data, at, count);
        const std::int64_t hit = ignoreCase ? block.offsetIgnoreCase(text, 0, -1) : block.offset(text, 0, -1);
        if (hit >= 0)
            return at + hit;
        if (at + count >= to)
            return -1;
        at += count - (length - 1);
    }
}

DataCompletionChecker::~DataCompletionChecker()
{
    // Unlinked one at a time, so a long chain never recurses through its destructors.
    std::unique_ptr<DataCompletionChecker> rest = std::move(m_next);
    while (rest)
        rest = std::move(rest->m_next);
}

DataCompletionChecker* DataCompletionChecker::setNext(std::unique_ptr<DataCompletionChecker> next)
{
    m_next = std::move(next);
    return m_next.get();
}

void DataCompletionChecker::appendChecker(std::unique_ptr<DataCompletionChecker> checker)
{
    DataCompletionChecker* last = this;
    while (last->m_next)
        last = last->m_next.get();
    last->m_next = std::move(checker);
}

bool DataCompletionChecker::isComplete(DataSource& data)
{
    return m_next != nullptr && m_next->isComplete(data);
}

bool DataCompletionChecker::isWaitingForClose() const
{
    return m_next != nullptr && m_next->isWaitingForClose();
}

void DataCompletionChecker::setConnectionClosed(bool closed)
{
    if (m_next)
        m_next->setConnectionClosed(closed);
}

std::int64_t DataCompletionChecker::completedLength() const
{
    return m_next != nullptr ? m_next->completedLength() : -1;
}

// --- CRLFTerminatedCompletionChecker ------------------------------------------------------

bool CRLFTerminatedCompletionChecker::endsWithCRLF(DataSource& data)
{
    const std::int64_t n = data.length();
    if (n < 2)
        return false;
    char tail[2];
    data.read(tail, n - 2, 2);
    return tail[0] == '\r' && tail[1] == '\n';
}

void CRLFTerminatedCompletionChecker::scan(DataSource& data)
{
    const std::int64_t n = data.length();
    if (&data != m_source || n < m_scanned) {
        m_source = &data;
        m_scanned = 0;
        m_lfCount = 0;
        m_lastByte = 0;
        m_lastCRLF = -1;
        m_previousCRLF = -1;
        resetScan();
    }
    std::string block;
    while (m_scanned < n) {
        const std::int64_t count = std::min(kScanBlock, n - m_scanned);
        block.resize(static_cast<std::size_t>(count));
        data.read(block.data(), m_scanned, count);
        const char* bytes = block.data();
        const char* end = bytes + count;
        for (const char* p = bytes; p < end;) {
            const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (hit == nullptr)
                break;
            const char* lf = static_cast<const char*>(hit);
            ++m_lfCount;
            const char before = lf == bytes ? m_lastByte : lf[-1];
            if (before == '\r') {
                m_previousCRLF = m_lastCRLF;
                m_lastCRLF = m_scanned + (lf - bytes) - 1;
            }
            p = lf + 1;
        }
        scanBytes(bytes, count, m_scanned);
        m_lastByte = end[-1];
        m_scanned += count;
    }
}

void CRLFTerminatedCompletionChecker::scanBytes(const char*, std::int64_t, std::int64_t)
{
}

bool CRLFTerminatedCompletionChecker::lastLineRange(DataSource& data, std::int64_t& start,
                                                    std::int64_t& length)
{
    scan(data);
    const std::int64_t n = m_scanned;
    if (n < 2 || m_lastCRLF != n - 2)
        return false;
    // CR LF pairs never overlap, so the one before the final pair lies wholly before it.
    start = m_previousCRLF >= 0 ? m_previousCRLF + 2 : 0;
    length = n - 2 - start;
    return true;
}

bool CRLFTerminatedCompletionChecker::getLastLine(DataBuffer& line, DataSource& data,
                                                  std::int64_t minimumLength)
{
    line.clear();
    std::int64_t start = 0;
    std::int64_t length = 0;
    if (!lastLineRange(data, start, length) || m_scanned < minimumLength + 2 || length < minimumLength)
        return false;
    line.appendDLL(data, start, length);
    return true;
}

std::string CRLFTerminatedCompletionChecker::lastLineHead(DataSource& data, std::int64_t headLength,
                                                          std::int64_t& lineLength)
{
    std::int64_t start = 0;
    lineLength = -1;
    if (!lastLineRange(data, start, lineLength))
        return {};
    std::string head(static_cast<std::size_t>(std::min(headLength, lineLength)), '\0');
    if (!head.empty())
        data.read(head.data(), start, static_cast<std::int64_t>(head.size()));
    return head;
}

// --- The line checkers ----------------------------------------------------------------------

FindLastLineCompletionChecker::FindLastLineCompletionChecker(const char* text)
    : m_text(text), m_textBytes(eightBitForm(m_text)),
      m_textLength(static_cast<std::int64_t>(m_textBytes.size()))
{
}

bool FindLastLineCompletionChecker::isComplete(DataSource& data)
{
    return lastLineMatches(data);
}

bool FindLastLineCompletionChecker::lastLineMatches(DataSource& data)
{
    std::int64_t lineLength = -1;
    const std::string head = lastLineHead(data, m_textLength, lineLength);
    if (lineLength == m_textLength && head == m_textBytes)
        return true;
    return restOfChainComplete(data);
}

FindLastLineStartsWithCompletionChecker::FindLastLineStartsWithCompletionChecker(const char* prefix)
    : m_prefix(prefix), m_prefixBytes(eightBitForm(m_prefix)),
      m_prefixLength(static_cast<std::int64_t>(m_prefixBytes.size()))
{
}

bool FindLastLineStartsWithCompletionChecker::isComplete(DataSource& data)
{
    std::int64_t lineLength = -1;
    const std::string head = lastLineHead(data, m_prefixLength, lineLength);
    if (lineLength >= m_prefixLength && head == m_prefixBytes)
        return true;
    return restOfChainComplete(data);
}

FindDifferentLastLineCompletionChecker::FindDifferentLastLineCompletionChecker(const char* prefix)
{
    addPrefix(prefix);
}

void FindDifferentLastLineCompletionChecker::addPrefix(const char* prefix)
{
    m_prefixes.push_back(eightBitForm(UString(prefix)));
    m_longestPrefixLength =
        std::max(m_longestPrefixLength, static_cast<std::int64_t>(m_prefixes.back().size()));
}

bool FindDifferentLastLineCompletionChecker::isComplete(DataSource& data)
{
    std::int64_t lineLength = -1;
    const std::string head = lastLineHead(data, m_longestPrefixLength, lineLength);
    if (lineLength >= m_longestPrefixLength) {
        const bool continuation =
            std::any_of(m_prefixes.begin(), m_prefixes.end(), [&head](const std::string& prefix) {
                return head.compare(0, prefix.size(), prefix) == 0;
            });
        if (!continuation)
            return true;
    }
    return restOfChainComplete(data);
}

MultiLineCompletionChecker::MultiLineCompletionChecker(std::int32_t lineCount) : m_lineCount(lineCount)
{
}

bool MultiLineCompletionChecker::isComplete(DataSource& data)
{
    if (endsWithCRLF(data)) {
        scan(data);
        if (m_lfCount >= m_lineCount)
            return true;
    }
    return restOfChainComplete(data);
}

LineStartsWithCompletionChecker::LineStartsWithCompletionChecker(const char* prefix)
    : m_prefix(prefix), m_prefixBytes(eightBitForm(m_prefix))
{
}

void LineStartsWithCompletionChecker::resetScan()
{
    m_candidates.clear();
    m_firstHit = -1;
    m_previousByteWasLF = false;
}

void LineStartsWithCompletionChecker::scanBytes(const char* bytes, std::int64_t count, std::int64_t offset)
{
    if (m_firstHit >= 0 || m_prefixBytes.empty())
        return;
    for (std::int64_t i = 0; i < count && m_firstHit < 0; ++i) {
        const bool afterLF = i > 0 ? bytes[i - 1] == '\n' : m_previousByteWasLF;
        if (offset + i == 0 || afterLF)
            m_candidates.emplace_back(offset + i, 0);
        if (m_candidates.empty())
            continue;
        std::size_t kept = 0;
        for (std::size_t c = 0; c < m_candidates.size(); ++c) {
            auto candidate = m_candidates[c];
            if (m_prefixBytes[candidate.second] != bytes[i])
                continue;
            if (++candidate.second == m_prefixBytes.size()) {
                m_firstHit = candidate.first;
                break;
            }
            m_candidates[kept++] = candidate;
        }
        m_candidates.resize(kept);
    }
    m_previousByteWasLF = bytes[count - 1] == '\n';
}

bool LineStartsWithCompletionChecker::isComplete(DataSource& data)
{
    if (endsWithCRLF(data)) {
        scan(data);
        if (m_firstHit >= 0 && m_firstHit < m_scanned - 2)
            return true;
    }
    return restOfChainComplete(data);
}

FirstLineStartsWithCompletionChecker::FirstLineStartsWithCompletionChecker(const char* prefix)
    : m_prefix(prefix), m_prefixBytes(eightBitForm(m_prefix))
{
}

bool FirstLineStartsWithCompletionChecker::isComplete(DataSource& data)
{
    if (!m_rejected && endsWithCRLF(data)) {
        const std::int64_t n = data.length();
        const auto prefixLength = static_cast<std::int64_t>(m_prefixBytes.size());
        bool begins = false;
        if (prefixLength > 0 && n >= prefixLength) {
            std::string head(m_prefixBytes.size(), '\0');
            data.read(head.data(), 0, prefixLength);
            begins = head == m_prefixBytes;
        }
        if (begins && n - 2 > 0)
            return true;
        // The first bytes never change again once there are enough of them: a reply that does
        // not begin with the prefix now never will. (Byte length, not character count, so a
        // prefix outside ASCII is not rejected before its bytes have all arrived.)
        if (!begins && n >= prefixLength)
            m_rejected = true;
    }
    return restOfChainComplete(data);
}

} // namespace pelrano
