#include "net/http/http_response_completion_checker.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "core/bytes/data_source.h"
#include "net/http/http_text.h"

namespace pelrano {

namespace {

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool containsIgnoreCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           }) != text.end();
}

// A decimal number as strtol reads it (leading blanks, a sign, digits up to the first other
// character; 0 without digits), saturating instead of overflowing.
std::int64_t decimalValue(std::string_view text)
{
    text = withoutBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A Content-Length value as the body decoder reads one: 1 to 18 decimal digits.
bool isDecimalLength(std::string_view text)
{
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

HTTPResponseCompletionChecker::HTTPResponseCompletionChecker(bool closeDelimited)
    : m_closeDelimited(closeDelimited)
{
}

HTTPResponseCompletionChecker::~HTTPResponseCompletionChecker() = default;

HTTPCompletionInfo* HTTPResponseCompletionChecker::findInfo(const DataSource& data)
{
    for (const auto& info : m_infos) {
        if (info->source == &data)
            return info.get();
    }
    return nullptr;
}

void HTTPResponseCompletionChecker::dropInfo(HTTPCompletionInfo* info)
{
    m_infos.erase(std::remove_if(m_infos.begin(), m_infos.end(),
                                 [info](const auto& held) { return held.get() == info; }),
                  m_infos.end());
}

bool HTTPResponseCompletionChecker::isComplete(DataSource& data)
{
    const std::int64_t n = data.length();
    m_waitingForClose = false;
    m_malformed = false;
    m_refusal = Refusal::None;
    m_completedLength = -1;
    HTTPCompletionInfo* info = findInfo(data);
    if (info != nullptr && n < info->lastLength) {
        dropInfo(info);
        info = nullptr;
    }
    if (info == nullptr) {
        if (m_infos.size() >= kMaxInfos)
            m_infos.erase(m_infos.begin());
        m_infos.push_back(std::make_unique<HTTPCompletionInfo>());
        info = m_infos.back().get();
        info->source = &data;
    }
    info->lastLength = n;

    bool complete = false;
    if (info->bodyStart < 0) {
        const std::int64_t blank =
            info->headerSearchFrom < n ? findInSource(data, "\r\n\r\n", info->headerSearchFrom, -1) : -1;
        if (blank < 0 || (m_maxHead > 0 && blank + 4 > m_maxHead)) {
            if (m_maxHead > 0 && (blank >= 0 || n > m_maxHead))
                return refuse(Refusal::HeadTooLarge, info);
            info->headerSearchFrom = std::max<std::int64_t>(0, n - 3);
            return false;
        }
        info->bodyStart = blank + 4;
        complete = readHeader(data, blank, *info);
        if (m_refusal != Refusal::None)
            return refuse(m_refusal, info);
        if (complete)
            info->messageEnd = info->bodyStart;
    }
    if (!complete) {
        if (info->bodyRunsToClose) {
            if (m_maxBody > 0 && n - info->bodyStart > m_maxBody)
                return refuse(Refusal::BodyTooLarge, info);
            complete = m_connectionClosed;
            m_waitingForClose = !complete;
        } else if (info->chunked) {
            complete = isChunkedBodyComplete(data, info->bodyStart, info);
            if (m_refusal != Refusal::None)
                return refuse(m_refusal, info);
            if (complete && m_malformed)
                info->messageEnd = -1;
        } else {
            complete = n - info->bodyStart >= info->contentLength;
            if (complete)
                info->messageEnd = info->bodyStart + std::max<std::int64_t>(0, info->contentLength);
        }
    }
    if (complete) {
        m_completedLength = info->messageEnd >= 0 && info->messageEnd < n ? info->messageEnd : -1;
        dropInfo(info);
    }
    return complete;
}

bool HTTPResponseCompletionChecker::refuse(Refusal refusal, HTTPCompletionInfo* info)
{
    m_refusal = refusal;
    m_completedLength = -1;
    dropInfo(info);
    return true;
}

bool HTTPResponseCompletionChecker::readHeader(DataSource& data, std::int64_t headerEnd,
                                               HTTPCompletionInfo& info)
{
    std::string header(static_cast<std::size_t>(headerEnd), '\0');
    if (headerEnd > 0)
        data.read(header.data(), 0, headerEnd);
    const std::string_view text(header);
    const std::size_t firstLineEnd = std::min(text.find("\r\n"), text.size());
    const std::string_view startLine = text.substr(0, firstLineEnd);
    const bool response = startLine.substr(0, 5) == "HTTP/";
    std::int32_t status = 0;
    if (response) {
        const std::size_t space = startLine.find(' ');
        if (space != std::string_view::npos)
            status = static_cast<std::int32_t>(decimalValue(startLine.substr(space + 1, 3)));
    }
    // RFC 9112 section 6.3: these responses end at their header whatever it announces.
    if (response && (m_headRequest || (status >= 100 && status < 200) || status == 204 || status == 304))
        return true;

    bool hasLength = false;
    std::string_view lengthText;
    std::string_view transferEncoding;
    bool hasTransferEncoding = false;
    std::int32_t lines = 0;
    for (std::size_t at = firstLineEnd; at < text.size();) {
        const std::size_t start = at + 2;
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        const std::string_view line = start < end ? text.substr(start, end - start) : std::string_view();
        at = end;
        if (m_maxFields > 0 && ++lines > m_maxFields) {
            m_refusal = Refusal::HeadTooLarge;
            return true;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = withoutBlanks(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);
        if (equalsIgnoreCase(name, "Content-Length")) {
            // A request whose fields disagree on where its body ends is refused (RFC 9112
            // section 6.3): a front end reading it the other way would see another request.
            if (hasLength && !response && withoutBlanks(value) != lengthText) {
                m_refusal = Refusal::AmbiguousFraming;
                return true;
            }
            if (!hasLength) {
                hasLength = true;
                lengthText = withoutBlanks(value);
                info.contentLength = decimalValue(value);
                if (!response && !isDecimalLength(lengthText)) {
                    m_refusal = Refusal::MalformedFraming;
                    return true;
                }
            }
        } else if (!hasTransferEncoding && equalsIgnoreCase(name, "Transfer-Encoding")) {
            hasTransferEncoding = true;
            transferEncoding = value;
        }
    }
    if (hasLength && hasTransferEncoding && !response) {
        m_refusal = Refusal::AmbiguousFraming;
        return true;
    }
    if (hasLength) {
        if (m_maxBody > 0 && info.contentLength > m_maxBody) {
            m_refusal = Refusal::BodyTooLarge;
            return true;
        }
        return false;
    }
    if (hasTransferEncoding && containsIgnoreCase(transferEncoding, "chunked")) {
        info.chunked = true;
        return false;
    }
    if (response && m_closeDelimited) {
        info.bodyRunsToClose = true;
        return false;
    }
    return true;
}

bool HTTPResponseCompletionChecker::isChunkedBodyComplete(DataSource& data, std::int64_t start,
                                                          HTTPCompletionInfo* info)
{
    HTTPCompletionInfo scratch;
    HTTPCompletionInfo& state = info != nullptr ? *info : scratch;
    const std::int64_t n = data.length();
    std::int64_t p = state.chunkLineStart >= 0 ? state.chunkLineStart : start;
    std::string line;
    while (p < n) {
        state.chunkLineStart = p;
        const std::int64_t window = std::min(n, p + kMaxSizeLine + 2);
        const std::int64_t lineEnd = findInSource(data, "\r\n", p, window);
        if (lineEnd < 0) {
            if (window - p < kMaxSizeLine + 2)
                return false;
            m_malformed = true;
            return true;
        }
        if (state.trailerStart >= 0) {
            // RFC 9112 section 7.1.2: trailer fields up to an empty line, which ends the message.
            if (lineEnd == p) {
                state.messageEnd = p + 2;
                return true;
            }
            p = lineEnd + 2;
            if (p - state.trailerStart > kMaxTrailer) {
                m_malformed = true;
                return true;
            }
            continue;
        }
        line.resize(static_cast<std::size_t>(lineEnd - p));
        if (!line.empty())
            data.read(line.data(), p, lineEnd - p);
        const std::int64_t size = chunkSize(line);
        if (size < 0) {
            m_malformed = true;
            return true;
        }
        if (size == 0) {
            p = lineEnd + 2;
            state.trailerStart = p;
            continue;
        }
        state.chunkedBytes += size;
        if (m_maxBody > 0 && state.chunkedBytes > m_maxBody) {
            m_refusal = Refusal::BodyTooLarge;
            return true;
        }
        const std::int64_t dataEnd = lineEnd + 2 + size;
        p = dataEnd + 2;
        state.chunkLineStart = p;
        if (dataEnd > n)
            return false;
    }
    state.chunkLineStart = p;
    return false;
}

} // namespace pelrano
