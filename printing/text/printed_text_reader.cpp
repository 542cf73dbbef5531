#include "printing/text/printed_text_reader.h"

#include <algorithm>

#include "core/bytes/data_source.h"
#include "core/text/byte_text.h"
#include "core/text/code_page.h"
#include "framework/text/mac_roman.h"

namespace pelrano {

namespace {

// The fewest bytes a piece reads, so that a piece cut before a UTF-8 lead byte is never empty.
constexpr std::int64_t kLeastPiece = 16;
// The longest UTF-8 sequence and byte-order mark.
constexpr std::int64_t kLongestSequence = 4;

bool plainByte(unsigned char b)
{
    return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E);
}

// What a byte of an old Macintosh text reads as: its Latin-1 equivalent, CR a space.
char macRomanByte(char byte)
{
    char text[2] = {byte == '\r' ? ' ' : byte, 0};
    if (text[0] != 0)
        macRomanToAnsi(text);
    return text[0];
}

void spacesForReturns(std::u16string& text, std::size_t from)
{
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), u'\r', u' ');
}

} // namespace

PrintedTextReader::Form PrintedTextReader::formOfPage(int page)
{
    return page == kCodePageUTF8 ? Form::utf8 : page == kCodePageUTF16LE ? Form::utf16le : Form::utf16be;
}

PrintedTextReader::PrintedTextReader(DataSource& bytes) : m_bytes(bytes), m_length(bytes.length())
{
    for (int b = 0; b < 256; ++b)
        m_map[static_cast<std::size_t>(b)] = static_cast<char>(b);
    const std::string head = mappedBytes(0, kLongestSequence);
    int mark = 0;
    int page = 0;
    if (detectBOM(head.data(), static_cast<std::int64_t>(head.size()), &mark, &page)) {
        m_form = formOfPage(page);
        m_at = mark;
        // The decoder skips a mark again after the one that chose the encoding.
        const std::string next = mappedBytes(m_at, kLongestSequence);
        int second = 0;
        if (detectBOM(next.data(), static_cast<std::int64_t>(next.size()), &second, nullptr))
            m_at += second;
    } else {
        std::string converted = head;
        for (char& c : converted)
            c = macRomanByte(c);
        detectBOM(converted.data(), static_cast<std::int64_t>(converted.size()), &m_convertedMark,
                  &m_convertedPage);
    }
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

void PrintedTextReader::judge()
{
    // Well-formed UTF-8 here shows a UTF-8 text.
    const std::string raw = mappedBytes(m_at, kLongestSequence);
    if (isUTF8Sequence(raw.data(), static_cast<std::int64_t>(raw.size()), nullptr, false)) {
        m_form = Form::utf8;
        return;
    }
    // Otherwise an old Macintosh text, whose converted bytes are judged again: plain ASCII stays
    // as it was, and a mark they show can only stand at the start, where no plain byte is.
    for (int b = 0; b < 256; ++b)
        m_map[static_cast<std::size_t>(b)] = macRomanByte(static_cast<char>(b));
    m_form = Form::bytes;
    if (m_convertedMark != 0 && m_at == 0) {
        m_form = formOfPage(m_convertedPage);
        m_at = m_convertedMark;
        return;
    }
    const std::string converted = mappedBytes(m_at, kLongestSequence);
    if (isUTF8Sequence(converted.data(), static_cast<std::int64_t>(converted.size()), nullptr, false))
        m_form = Form::utf8;
}

bool PrintedTextReader::read(std::u16string& out, std::size_t units)
{
    if (m_ended)
        return false;
    const std::size_t before = out.size();
    std::int64_t count =
        std::max(static_cast<std::int64_t>(std::min<std::size_t>(units, INT32_MAX)), kLeastPiece);
    if (m_form == Form::plain) {
        const std::string bytes = mappedBytes(m_at, count);
        std::size_t plain = 0;
        while (plain < bytes.size() && plainByte(static_cast<unsigned char>(bytes[plain])))
            ++plain;
        out.reserve(out.size() + plain);
        for (std::size_t i = 0; i < plain; ++i)
            out += bytes[i] == '\r' ? u' ' : static_cast<char16_t>(bytes[i]);
        m_at += static_cast<std::int64_t>(plain);
        if (plain < bytes.size()) {
            if (bytes[plain] == '\0')
                m_ended = true;
            else
                judge();
        }
        if (m_at >= m_length)
            m_ended = true;
        if (out.size() > before || m_ended)
            return out.size() > before;
    }
    const bool wide = m_form == Form::utf16le || m_form == Form::utf16be;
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
