#include "printing/text/printed_text_reader.h"

#include <algorithm>

#include "core/bytes/data_source.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "framework/text/mac_roman.h"

namespace pelrano {

namespace {

// Bytes read at a time while the encoding is judged.
constexpr std::int64_t kJudgedBlock = 64 * 1024;
// The fewest bytes a piece reads, so that a piece cut before a UTF-8 lead byte is never empty.
constexpr std::int64_t kLeastPiece = 16;
// The longest UTF-8 sequence and byte-order mark.
constexpr std::int64_t kLongestSequence = 4;

bool plainByte(unsigned char b)
{
    return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E);
}

void spacesForReturns(std::u16string& text, std::size_t from)
{
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), u'\r', u' ');
}

} // namespace

PrintedTextReader::PrintedTextReader(DataSource& bytes) : m_bytes(bytes), m_length(bytes.length())
{
    for (int b = 0; b < 256; ++b)
        m_map[static_cast<std::size_t>(b)] = static_cast<char>(b);
    Judgement judged = judge(0, true);
    if (judged.form == Form::bytes) {
        // One character per byte, CR a space, taken as Mac OS Roman: the converted bytes are
        // judged again.
        for (int b = 1; b < 256; ++b) {
            char text[2] = {static_cast<char>(b == '\r' ? ' ' : b), 0};
            macRomanToAnsi(text);
            m_map[static_cast<std::size_t>(b)] = text[0];
        }
        judged = judge(0, false);
    }
    m_form = judged.form;
    m_at = judged.start;
    m_ended = m_at >= m_length;
}

std::string PrintedTextReader::mappedBytes(std::int64_t at, std::int64_t count)
{
    count = std::max<std::int64_t>(0, std::min(count, m_length - at));
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (count > 0)
        m_bytes.read(bytes.data(), at, count);
    for (char& c : bytes)
        c = m_map[static_cast<unsigned char>(c)];
    return bytes;
}

PrintedTextReader::Judgement PrintedTextReader::judge(std::int64_t from, bool skipSecondMark)
{
    Judgement judged;
    judged.start = from;
    const std::string head = mappedBytes(from, kLongestSequence);
    int mark = 0;
    int page = 0;
    if (detectBOM(head.data(), static_cast<std::int64_t>(head.size()), &mark, &page)) {
        judged.form = page == kCodePageUTF8      ? Form::utf8
                      : page == kCodePageUTF16LE ? Form::utf16le
                                                 : Form::utf16be;
        judged.start = from + mark;
        // The decoder skips a mark again after the one that chose the encoding.
        if (skipSecondMark) {
            const std::string next = mappedBytes(judged.start, kLongestSequence);
            int second = 0;
            if (detectBOM(next.data(), static_cast<std::int64_t>(next.size()), &second, nullptr))
                judged.start += second;
        }
        return judged;
    }
    // The UTF-8 probe looks at the first byte that is not plain ASCII (a 0 ends the search).
    for (std::int64_t at = from; at < m_length; at += kJudgedBlock) {
        const std::string block = mappedBytes(at, kJudgedBlock);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const auto b = static_cast<unsigned char>(block[i]);
            if (plainByte(b))
                continue;
            if (b == 0)
                return judged;
            const std::string sequence = mappedBytes(at + static_cast<std::int64_t>(i), kLongestSequence);
            if (isUTF8Sequence(sequence.data(), static_cast<std::int64_t>(sequence.size()), nullptr, false))
                judged.form = Form::utf8;
            return judged;
        }
    }
    return judged;
}

bool PrintedTextReader::read(std::u16string& out, std::size_t units)
{
    if (m_ended)
        return false;
    const std::size_t before = out.size();
    const bool wide = m_form == Form::utf16le || m_form == Form::utf16be;
    std::int64_t count =
        std::max(static_cast<std::int64_t>(std::min<std::size_t>(units, INT32_MAX)), kLeastPiece);
    if (wide)
        count *= 2;
    std::string bytes = mappedBytes(m_at, count);
    if (wide) {
        bytes.resize(bytes.size() / 2 * 2);
        if (bytes.empty()) {
            // An odd last byte is no character.
            m_ended = true;
            return false;
        }
        m_at += static_cast<std::int64_t>(bytes.size());
        out += decodeToWide(bytes.data(), static_cast<std::int64_t>(bytes.size()),
                            m_form == Form::utf16le ? kCodePageUTF16LE : kCodePageUTF16BE);
    } else {
        std::size_t take = bytes.size();
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) {
            take = zero;
            m_ended = true;
        } else if (m_form == Form::utf8 && m_at + static_cast<std::int64_t>(take) < m_length) {
            // The piece ends before a lead byte among its last three: a sequence begun there
            // is decoded whole with the next piece.
            for (std::size_t i = take - (kLongestSequence - 1); i < bytes.size(); ++i) {
                if (static_cast<unsigned char>(bytes[i]) >= 0xC0) {
                    take = i;
                    break;
                }
            }
        }
        m_at += static_cast<std::int64_t>(take);
        if (m_form == Form::utf8) {
            const std::size_t at = out.size();
            out.resize(at + take);
            out.resize(at + decodeUTF8Into(bytes.data(), take, out.data() + at));
        } else {
            out.reserve(out.size() + take);
            for (std::size_t i = 0; i < take; ++i)
                out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        }
    }
    const std::size_t zero = out.find(u'\0', before);
    if (zero != std::u16string::npos) {
        out.resize(zero);
        m_ended = true;
    }
    spacesForReturns(out, before);
    if (m_at >= m_length)
        m_ended = true;
    return out.size() > before || !m_ended;
}

} // namespace pelrano
