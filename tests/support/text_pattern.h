#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Regular expressions for the tests of every library, the end-to-end tests and the benchmarks:
// the standard library's regex engine is compiled here once, not in each test that matches a
// line.
namespace pelrano::test {

// The groups of one match of a TextPattern: group 0 is the whole match, then each captured group
// in the order of its opening parenthesis. Empty when nothing matched.
class TextMatch {
public:
    TextMatch() = default;
    // The group's text; empty for a group that took no part in the match, or past the last one.
    std::string operator[](std::size_t group) const;
    // Whether the group took part in the match (an optional group may not have).
    bool matched(std::size_t group) const;
    // The whole match and its captured groups; 0 when nothing matched.
    std::size_t size() const { return m_groups.size(); }
    bool empty() const { return m_groups.empty(); }
    // Where the whole match starts in the text.
    std::size_t position() const { return m_position; }

private:
    friend class TextPattern;
    TextMatch(std::vector<std::optional<std::string>> groups, std::size_t position);

    std::vector<std::optional<std::string>> m_groups;
    std::size_t m_position = 0;
};

// An ECMAScript regular expression (the grammar of std::regex by default), compiled once when
// the pattern is made; a pattern that is no valid expression throws std::regex_error there. The
// texts are bytes (UTF-8 is matched byte by byte). Every member is const: one pattern may be used
// from several threads at once, as std::regex allows for its const use.
class TextPattern {
public:
    explicit TextPattern(const std::string& pattern);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // Whether the whole text matches (std::regex_match).
    bool matches(const std::string& text) const;
    // The groups of the whole text's match; empty when the text does not match.
    TextMatch match(const std::string& text) const;
    // Whether the pattern matches anywhere in the text (std::regex_search).
    bool foundIn(const std::string& text) const;
    // The groups of the first match in the text; empty when there is none.
    TextMatch search(const std::string& text) const;
    // Every match in the text, left to right and without overlaps (what std::sregex_iterator
    // visits).
    std::vector<TextMatch> allMatches(const std::string& text) const;
    // The text with its first match, or with every match, replaced by the format (std::regex_replace's
    // ECMAScript format: $& the match, $1 a group, $$ a dollar); the text as it is without a match.
    std::string replaceFirst(const std::string& text, const std::string& format) const;
    std::string replaceAll(const std::string& text, const std::string& format) const;

private:
    // The groups of the whole text's match (whole) or of the first match in it; empty without one.
    TextMatch firstMatch(const std::string& text, bool whole) const;

    struct Compiled;
    std::unique_ptr<const Compiled> m_compiled;
};

} // namespace pelrano::test
