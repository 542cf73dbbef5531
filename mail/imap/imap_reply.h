#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelrano {

class CStringList;
class DataBuffer;
class DataSource;

// Where the data of one literal lies in the reply bytes.
struct IMAPLiteral {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// One logical response line of a reply: an untagged ("*"), continuation ("+") or tagged line.
// `text` is the line without its CR LF; each literal's data is left out, its marker ("{n}")
// stays, and the text after the literal follows the marker directly. `literals` are the line's
// literals in order.
struct IMAPResponse {
    std::string text;
    std::vector<IMAPLiteral> literals;
};

// A whole reply split into its response lines in one pass over the bytes, literals counted by
// length (RFC 3501 4.3): nothing inside literal data is taken for a line, NUL bytes included.
// Literal data is not copied; copyLiteral reads it from the reply when it is wanted. The reply
// data must outlive the object and stay unchanged.
class IMAPReply {
public:
    explicit IMAPReply(DataSource& data);

    const std::vector<IMAPResponse>& responses() const { return m_responses; }
    DataSource& data() const { return m_data; }
    // The last line that starts with the tag and a blank, or null.
    const IMAPResponse* taggedLine(const std::string& tag) const;
    // The status text after "<tag> " of the tagged line ("OK done"), empty without one.
    std::string taggedResult(const std::string& tag) const;
    // Appends the literal's bytes to out.
    void copyLiteral(DataBuffer& out, const IMAPLiteral& literal) const;
    // out := the literal's bytes, taking the reply's own memory when the reply is a DataBuffer
    // (the bytes around the literal cut off; no second copy of a large message). The reply is
    // used up: nothing may be read from it afterwards.
    void takeLiteral(DataBuffer& out, const IMAPLiteral& literal) const;
    std::string literalText(const IMAPLiteral& literal) const;

private:
    DataSource& m_data;
    std::vector<IMAPResponse> m_responses;
};

// One item of a FETCH response: its name as sent (upper-cased: "UID", "FLAGS", "BODY[HEADER]",
// "BODY[1.2]") and its value. A list's text is what lies between its outer parentheses, with any
// literal inside it rewritten as a quoted string.
struct IMAPFetchItem {
    enum class Kind { Atom, Quoted, List, Literal, Nil };
    std::string name;
    Kind kind = Kind::Nil;
    std::string text;
    IMAPLiteral literal;
};

// One "* n FETCH (...)" response.
struct IMAPFetch {
    std::int64_t number = 0;
    std::vector<IMAPFetchItem> items;
    // The item of that name (compared ignoring case), or null.
    const IMAPFetchItem* find(const char* name) const;
};

// The FETCH responses of a reply in order; responses of other kinds are passed over, and one that
// does not parse ends nothing (it is left out).
std::vector<IMAPFetch> parseFetchResponses(const IMAPReply& reply);

// The numbers of the reply's SEARCH lines ("* SEARCH 2 4", any case) in order, joined by blanks.
std::string parseSearchNumbers(const IMAPReply& reply);

// The words of a FLAGS list as bits (\Seen, \Draft and \Flagged: EMailReaderMessageStatus's
// bits) and keywords (words without a backslash, and \Answered), appended in order. A quoted
// word that is empty or holds a blank is no flag and is skipped.
void readFetchFlags(const std::string& text, std::uint8_t& bits, CStringList& keywords);

// The token reader of IMAP values: quoted strings (with backslash escapes), atoms and NIL, and
// parenthesised lists, over a text and a position that it advances.
class IMAPTokens {
public:
    explicit IMAPTokens(const std::string& text, std::size_t position = 0)
        : m_text(text), m_position(position)
    {
    }

    void skipBlanks();
    bool atEnd() const { return m_position >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_position]; }
    void advance() { ++m_position; }
    std::size_t position() const { return m_position; }
    // A quoted string (unescaped) or an atom up to a blank, "(" or ")"; isNil tells an unquoted
    // NIL. False at the end of the text or at an unterminated quoted string.
    bool readToken(std::string& out, bool* isNil = nullptr);
    // The inside of a balanced parenthesised group (quoted strings respected); false when the
    // next byte is no "(" or the group never closes.
    bool readList(std::string& out);

private:
    const std::string& m_text;
    std::size_t m_position;
};

// The untagged responses' lines joined by CR LF (the texts of parseSelect, LIST and CAPABILITY
// replies); literal data is left out.
std::string untaggedText(const IMAPReply& reply);

} // namespace pelrano
