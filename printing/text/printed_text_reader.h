#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pelrano {

class DataSource;

// The text of a plain-text document read from its bytes a piece at a time, so that a text of any
// size prints holding only the piece it lays out:
//   - a byte-order mark (UTF-8, UTF-16 of either byte order) decides the encoding, and a second
//     mark right after it is skipped too; otherwise bytes that show UTF-8 (the first byte that
//     is neither printable ASCII nor tab, LF or CR starts a well-formed UTF-8 character) are read
//     as UTF-8;
//   - otherwise every byte is one character of an old Macintosh text: its Mac OS Roman letters
//     become their Windows Latin-1 equivalents, and the converted bytes are judged again by the
//     same rules (a mark, UTF-8, else one character per byte);
//   - every carriage return becomes a space (a CR LF line end is then a space and the line feed,
//     a lone CR no longer ends a line), and a 0 character ends the text.
// Plain ASCII reads alike in every one of these forms, so the encoding is judged only where the
// first byte that is not plain ASCII comes: no byte is read twice, and each piece reads about as
// many bytes as it gives characters.
//
// The source is borrowed and must outlive the reader, unchanged. Reading errors are the
// source's. One thread at a time.
class PrintedTextReader {
public:
    explicit PrintedTextReader(DataSource& bytes);

    // Appends the next characters (UTF-16 units) of the text to `out`: at least one unless the
    // text has ended, at most about `units`. False, appending nothing, once the text has ended.
    bool read(std::u16string& out, std::size_t units);
    bool ended() const { return m_ended; }

private:
    // `plain`: no byte but plain ASCII met yet, the encoding not judged.
    enum class Form : std::uint8_t { plain, bytes, utf8, utf16le, utf16be };
    static Form formOfPage(int codePage);
    // Judges the encoding at m_at, the first byte that is not plain ASCII.
    void judge();
    // Up to `count` bytes from `at`, mapped; fewer at the end of the source.
    std::string mappedBytes(std::int64_t at, std::int64_t count);

    DataSource& m_bytes;
    std::int64_t m_length = 0;
    std::int64_t m_at = 0;
    Form m_form = Form::plain;
    bool m_ended = false;
    // The mark the head shows once an old Macintosh text's bytes are converted (0: none).
    int m_convertedMark = 0;
    int m_convertedPage = 0;
    // What each byte reads as: itself, or (an old Macintosh text) its Latin-1 equivalent with
    // CR as a space.
    std::array<char, 256> m_map{};
};

} // namespace pelrano
