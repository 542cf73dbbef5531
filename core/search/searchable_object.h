#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

class SearchField;

// The caller's scratch space for one search: matching keeps what it derives from a candidate here
// (the text of a date candidate) and reuses it for later candidates while `hasDateText` is set. The
// caller decides how long a context lives and clears it when the candidate changes meaning.
struct SearchContext {
    UString dateText;
    bool hasDateText = false;
};

// Gives the words of a search's text form. fieldName answers false to decline (the code's two
// characters are shown instead); comparisonName is asked with the number base 10.
class SearchTextNamer {
public:
    SearchTextNamer() = default;
    SearchTextNamer(const SearchTextNamer&) = delete;
    SearchTextNamer& operator=(const SearchTextNamer&) = delete;
    virtual ~SearchTextNamer() = default;

    virtual bool fieldName(UString& out, std::uint16_t fieldCode) = 0;
    virtual void comparisonName(UString& out, std::int32_t comparison, std::int32_t base) = 0;
};

// A record that a search condition can test: the record picks the value the criterion's field code
// names and answers with the criterion's own matching operation, passing the context on unchanged.
class SearchableObject : public StreamableObject {
public:
    SearchableObject() = default;
    SearchableObject(const SearchableObject&) = default;
    SearchableObject& operator=(const SearchableObject&) = default;
    ~SearchableObject() override = default;

    virtual bool matches(SearchField& criterion, SearchContext& context) = 0;
};

// Two characters as a field code, the first in the high byte ("su" is 0x7375).
constexpr std::uint16_t searchFieldCode(const char (&code)[3])
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(code[0]) << 8) |
                                      static_cast<unsigned char>(code[1]));
}

// The codes the search classes themselves know: any field, and a condition holding nested criteria.
inline constexpr std::uint16_t kSearchAnyField = searchFieldCode("ne");
inline constexpr std::uint16_t kSearchNested = searchFieldCode("ns");

} // namespace pelrano
