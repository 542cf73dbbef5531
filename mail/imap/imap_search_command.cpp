/*
 * Turns search criteria into the argument text of an IMAP search. buildSearchCommand walks the
 * criteria in list order, searchKeyOf picks the key word, buildSearchTerm writes one term and
 * combineSearchTerm joins it to the text so far. The text travels as a SearchTerms value whose
 * last piece is still open, so whatever follows a literal lands behind its bytes in the same
 * piece.
 */
#include "mail/imap/imap_search_command.h"

#include <cmath>
#include <utility>

#include "core/search/search_field.h"
#include "core/search/searchable_object.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "mail/imap/imap_text.h"

namespace pelrano {

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Search text cut at literal markers: piece i ends with "{n}" and piece i + 1 starts with the
// literal's bytes. `grouped` tells that the whole text is one parenthesised OR group.
struct SearchTerms {
    // Starting with one empty piece keeps front() and back() valid; empty() tests for exactly that
    // state.
    std::vector<std::string> pieces{std::string()};
    bool grouped = false;

    bool empty() const { return pieces.size() == 1 && pieces.front().empty(); }
    void append(SearchTerms&& other)
    {
        // The other text continues the open piece, as no marker lies between the two: {"a{3}",
        // "xyz"} and {" b{2}", "pq"} give {"a{3}", "xyz b{2}", "pq"}.
        pieces.back() += other.pieces.front();
        pieces.insert(pieces.end(), std::make_move_iterator(other.pieces.begin() + 1),
                      std::make_move_iterator(other.pieces.end()));
    }
};

// The comparison matters for dates alone; negation is left to buildSearchTerm, so "not equal" on a
// date becomes NOT SENTON. Null makes buildSearchCommand skip the criterion.
const char* searchKeyOf(std::uint16_t code, std::int8_t comparison)
{
    switch (code) {
    case searchFieldCode("su"):
        return "SUBJECT";
    case searchFieldCode("dt"):
        return comparison == BEFORE ? "SENTBEFORE" : comparison == AFTER ? "SENTSINCE" : "SENTON";
    case searchFieldCode("to"):
        return "TO";
    case searchFieldCode("cc"):
        return "CC";
    case searchFieldCode("bc"):
        return "BCC";
    case searchFieldCode("fr"):
        return "FROM";
    case searchFieldCode("ms"):
    case searchFieldCode("at"):
        return "BODY";
    case searchFieldCode("rd"):
        return "SEEN";
    default:
        return nullptr;
    }
}

bool isNumberText(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    }
    return true;
}

// The date of a criterion: its value as seconds since 2001.
std::string searchDate(SearchField& criterion)
{
    const std::string text = criterion.getValue().toMultiByteSafe(0);
    const double seconds = isNumberText(text) ? criterion.valueAsNumber() : criterion.valueAsDate();
    // Value 0 is midnight UTC on 1 January 2001; as the date is printed in local time, a zone west
    // of Greenwich gets 31-Dec-2000. floor keeps a fraction before 1970 from rounding up to the
    // next second.
    return formatIMAPDate(static_cast<std::time_t>(std::floor(seconds + kSecondsFrom1970To2001)));
}

// A quoted string, or a literal when the value holds what a quoted string cannot (RFC 3501 4.3).
void appendSearchValue(SearchTerms& terms, const std::string& value)
{
    bool literal = false;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            raiseTranslated(kErrInvalidFormat, "IMAP_BAD_SEARCH_VALUE");
        literal = literal || byte == '\r' || byte == '\n' || byte > 0x7E;
    }
    if (!literal) {
        terms.pieces.back() += quoteIMAPString(value);
        return;
    }
    // The marker counts bytes, not characters: a two-byte "é" gives {2}. The new piece must exist
    // even if more text follows, because that text is appended to it.
    terms.pieces.back() += "{" + std::to_string(value.size()) + "}";
    terms.pieces.push_back(value);
}

// The value in UTF-8; a NUL would cut it short on the way, so it is refused here.
std::string searchValueBytes(const UString& value)
{
    const char16_t* text = value.wideChars();
    for (std::int64_t i = 0; i < value.length(); ++i) {
        if (text[i] == u'\0')
            raiseTranslated(kErrInvalidFormat, "IMAP_BAD_SEARCH_VALUE");
    }
    return value.toMultiByteSafe(kCodePageUTF8);
}

SearchTerms buildSearchTerm(const char* key, SearchField& criterion)
{
    SearchTerms term;
    const std::int8_t comparison = criterion.getComparison();
    if (comparison == DOESNT_CONTAIN || comparison == DOESNT_EQUAL)
        term.pieces.back() += "NOT ";
    term.pieces.back() += key;
    const std::uint16_t code = criterion.getFieldCode();
    // SEEN takes no argument, so the term ends here and the criterion's value is not read.
    if (code == searchFieldCode("rd"))
        return term;
    term.pieces.back() += ' ';
    if (criterion.getCode2() == kSearchDate)
        term.pieces.back() += searchDate(criterion);
    else if (code == searchFieldCode("at"))
        appendSearchValue(term, "attachment");
    else
        appendSearchValue(term, searchValueBytes(criterion.getValue()));
    return term;
}

// a b (AND) or (OR a b).
void combineSearchTerm(SearchTerms& out, SearchTerms&& term, bool joinWithAnd)
{
    // IMAP's OR takes exactly two keys, so a third one wraps the pair: a, b, c become (OR (OR a b)
    // c). The first term is taken over whole, including its grouped mark; an AND clears the mark,
    // since the outer parentheses no longer enclose the whole text.
    if (out.empty()) {
        out = std::move(term);
        return;
    }
    if (joinWithAnd) {
        out.pieces.back() += ' ';
        out.append(std::move(term));
        out.grouped = false;
        return;
    }
    out.pieces.front().insert(0, "(OR ");
    out.pieces.back() += ' ';
    out.append(std::move(term));
    out.pieces.back() += ')';
    out.grouped = true;
}

} // namespace

std::vector<std::string> buildSearchCommand(List<SearchField>& criteria, bool joinWithAnd)
{
    SearchTerms text;
    for (std::int32_t i = 0; i < criteria.count(); ++i) {
        SearchField& criterion = *criteria.get(i);
        if (criterion.getFieldCode() == kSearchAnyField) {
            // The five keys are joined in a value of their own, so that joinWithAnd applies to the
            // group as one term.
            SearchTerms group;
            for (const char* key : {"SUBJECT", "TO", "CC", "FROM", "BODY"})
                combineSearchTerm(group, buildSearchTerm(key, criterion), false);
            combineSearchTerm(text, std::move(group), joinWithAnd);
            continue;
        }
        const char* key = searchKeyOf(criterion.getFieldCode(), criterion.getComparison());
        if (key != nullptr)
            combineSearchTerm(text, buildSearchTerm(key, criterion), joinWithAnd);
    }
    if (text.empty()) {
        text.pieces.back() = "ALL";
    } else if (text.grouped) {
        // The opening parenthesis is in the first piece and the closing one in the last; these
        // differ once a literal has cut the text.
        text.pieces.front().erase(0, 1);
        text.pieces.back().pop_back();
    }
    // This has to follow the step above, which removes the character at position 0.
    text.pieces.front().insert(0, "CHARSET UTF-8 ");
    // A member is not moved implicitly on return; without std::move the pieces would be copied.
    return std::move(text.pieces);
}

} // namespace pelrano
