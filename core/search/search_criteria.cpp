#include "core/search/search_criteria.h"

#include "core/streams/data_stream.h"
#include "core/text/app_exception.h"
#include "core/text/string_list.h"
#include "core/time/date_text.h"

namespace pelrano {

namespace {

// Nested criteria are read recursively; a hostile stream could otherwise nest deeply enough to
// exhaust the stack.
thread_local std::int32_t t_readDepth = 0;

class ReadDepth {
public:
    ReadDepth()
    {
        if (t_readDepth >= SearchCriteria::kMaxNestingDepth)
            throwAppException(AppException(kErrUnexpected, "Search criteria nested too deeply", ""));
        ++t_readDepth;
    }
    ~ReadDepth() { --t_readDepth; }
    ReadDepth(const ReadDepth&) = delete;
    ReadDepth& operator=(const ReadDepth&) = delete;
};

} // namespace

SearchCriteria::SearchCriteria() : m_fields(true, List<SearchField>::kDefaultGrowthStep)
{
}

SearchCriteria::SearchCriteria(const SearchCriteria& other)
    : SearchableObject(other), m_matchAll(other.m_matchAll),
      m_fields(true, List<SearchField>::kDefaultGrowthStep)
{
    for (std::int32_t i = 0; i < other.m_fields.count(); ++i)
        m_fields.appendOwned(std::make_unique<SearchField>(*other.m_fields.get(i)));
}

SearchCriteria::~SearchCriteria() = default;

void SearchCriteria::describeFields(StringList& lines) const
{
    lines.append(new UString(m_matchAll));
    for (std::int32_t i = 0; i < m_fields.count(); ++i)
        m_fields.get(i)->describe(lines);
}

void SearchCriteria::write(DataStream& stream) const
{
    stream.writeObjectVersion(kObjectVersion);
    stream.writeObjectList(m_fields);
    stream.writeInt8(static_cast<std::int8_t>(m_matchAll));
}

void SearchCriteria::read(DataStream& stream)
{
    const ReadDepth depth;
    stream.readObjectVersion(kObjectVersion);
    List<SearchField> fields(true, List<SearchField>::kDefaultGrowthStep);
    std::int8_t matchAll = 0;
    try {
        stream.readObjectList(fields);
        stream.readInt8(&matchAll);
    } catch (...) {
        stream.popObjectVersion();
        throw;
    }
    stream.popObjectVersion();
    m_fields.deleteAll();
    m_fields.takeAll(fields);
    m_matchAll = matchAll;
}

bool SearchCriteria::matches(SearchField& criterion, SearchContext& context)
{
    if (criterion.getFieldCode() != kSearchAnyField)
        return false;
    for (std::int32_t i = 0; i < m_fields.count(); ++i) {
        if (m_fields.get(i)->matches(criterion, context))
            return true;
    }
    return false;
}

void SearchCriteria::toSearchText(UString& out, SearchTextNamer& namer) const
{
    if (!out.isEmpty())
        out += " ";
    out += m_matchAll != 0 ? "search AND\n{" : "search OR\n{";
    for (std::int32_t i = 0; i < m_fields.count(); ++i) {
        out += "\n   ";
        UString text;
        m_fields.get(i)->toSearchText(text, namer);
        if (text.indexOfChar(u'\n', 0, -1) >= 0) {
            // Only the continuation lines gain the indent; the first follows the three spaces above.
            text.prefixLines("   ");
            text.removeFirstChars(3);
        }
        out += text;
    }
    out += "\n}\n";
}

SearchCriteria& SearchCriteria::addNestedSearch()
{
    return append(std::make_unique<SearchField>(kSearchNestedCriteria)).getNestedCriteria();
}

SearchField& SearchCriteria::append(std::unique_ptr<SearchField> field)
{
    return *m_fields.appendOwned(std::move(field));
}

bool SearchCriteria::hasParsableDate() const
{
    for (std::int32_t i = 0; i < m_fields.count(); ++i) {
        const SearchField* field = m_fields.get(i);
        if (field->getCode2() != kSearchDate)
            continue;
        std::int32_t error = 0;
        parseDateTimeText(field->getValue(), kDateFlagDate, &error);
        if (error == 0)
            return true;
    }
    return false;
}

void SearchCriteria::copyFrom(const SearchCriteria& other)
{
    if (&other == this)
        return;
    m_matchAll = other.m_matchAll;
    m_fields.deleteAll();
    for (std::int32_t i = 0; i < other.m_fields.count(); ++i) {
        auto field = std::make_unique<SearchField>(0);
        field->copyFrom(*other.m_fields.get(i));
        m_fields.appendOwned(std::move(field));
    }
}

bool SearchCriteria::isEqual(const SearchCriteria& other) const
{
    if (m_matchAll != other.m_matchAll || m_fields.count() != other.m_fields.count())
        return false;
    for (std::int32_t i = 0; i < m_fields.count(); ++i) {
        if (!m_fields.get(i)->isEqual(*other.m_fields.get(i)))
            return false;
    }
    return true;
}

void SearchCriteria::clear()
{
    m_matchAll = 1;
    m_fields.deleteAll();
}

std::unique_ptr<StreamableObject> makeSearchObject(std::uint16_t classCode)
{
    if (classCode == SearchField::kClassCode)
        return std::make_unique<SearchField>(0);
    if (classCode == SearchCriteria::kClassCode)
        return std::make_unique<SearchCriteria>();
    return nullptr;
}

} // namespace pelrano
