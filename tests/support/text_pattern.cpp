/*
 * Wraps std::regex so that callers handle only strings and TextMatch objects. A TextPattern holds
 * one compiled expression, which its queries read and never change. match and search share
 * firstMatch; it and allMatches copy the groups out of std::smatch, whose iterators point into the
 * searched text, so a TextMatch outlives that text.
 */
#include "support/text_pattern.h"

#include <regex>
#include <utility>

namespace pelrano::test {

namespace {

// The groups of a match, an unmatched group as none.
std::vector<std::optional<std::string>> groupsOfMatch(const std::smatch& found)
{
    std::vector<std::optional<std::string>> groups;
    groups.reserve(found.size());
    for (const std::ssub_match& group : found)
        groups.push_back(group.matched ? std::optional<std::string>(group.str()) : std::nullopt);
    return groups;
}

std::size_t matchPosition(const std::string& text, const std::smatch& found)
{
    // Both iterators must belong to one string, so text has to be the very object searched, not an
    // equal copy. The result counts bytes.
    return static_cast<std::size_t>(found[0].first - text.begin());
}

} // namespace

TextMatch::TextMatch(std::vector<std::optional<std::string>> groups, std::size_t position)
    : m_groups(std::move(groups)), m_position(position)
{
}

std::string TextMatch::operator[](std::size_t group) const
{
    return matched(group) ? *m_groups[group] : std::string();
}

bool TextMatch::matched(std::size_t group) const
{
    // The bound is checked before the element is read; without a match there are no groups, so
    // even group 0 gives false.
    return group < m_groups.size() && m_groups[group].has_value();
}

struct TextPattern::Compiled {
    std::regex expression;
};

TextPattern::TextPattern(const std::string& pattern) : m_compiled(new Compiled{std::regex(pattern)})
{
}

// Defaulted here, where Compiled is complete: unique_ptr cannot delete a type that is only
// declared, as in the header.
TextPattern::~TextPattern() = default;

bool TextPattern::matches(const std::string& text) const
{
    return std::regex_match(text, m_compiled->expression);
}

TextMatch TextPattern::match(const std::string& text) const
{
    return firstMatch(text, true);
}

bool TextPattern::foundIn(const std::string& text) const
{
    return std::regex_search(text, m_compiled->expression);
}

TextMatch TextPattern::search(const std::string& text) const
{
    return firstMatch(text, false);
}

TextMatch TextPattern::firstMatch(const std::string& text, bool whole) const
{
    std::smatch found;
    const bool matched = whole ? std::regex_match(text, found, m_compiled->expression)
                               : std::regex_search(text, found, m_compiled->expression);
    if (!matched)
        return {};
    return TextMatch(groupsOfMatch(found), matchPosition(text, found));
}

std::vector<TextMatch> TextPattern::allMatches(const std::string& text) const
{
    std::vector<TextMatch> matches;
    // With [0-9]+ on "a1b22" this gives "1" at position 1, then "22" at 3. An empty match does not
    // stall the loop, as the iterator steps past it.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), m_compiled->expression);
         it != std::sregex_iterator(); ++it)
        matches.push_back(TextMatch(groupsOfMatch(*it), matchPosition(text, *it)));
    return matches;
}

std::string TextPattern::replaceFirst(const std::string& text, const std::string& format) const
{
    return std::regex_replace(text, m_compiled->expression, format, std::regex_constants::format_first_only);
}

std::string TextPattern::replaceAll(const std::string& text, const std::string& format) const
{
    return std::regex_replace(text, m_compiled->expression, format);
}

} // namespace pelrano::test
