#include "net/files/html_doc_dir_list.h"

#include <limits>
#include <utility>

#include "core/bytes/data_source.h"
#include "core/parsers/html_links.h"

namespace pelrano {
namespace {

constexpr std::int32_t kEveryOccurrence = std::numeric_limits<std::int32_t>::max();

} // namespace

void HTMLDocDirList::clearLinks()
{
    for (StringList* list : {&m_imageLinks, &m_rawImageLinks, &m_pageLinks, &m_rawPageLinks, &m_resourceLinks,
                             &m_rawResourceLinks, &m_frameLinks, &m_rawFrameLinks})
        list->clear();
}

void HTMLDocDirList::parse(DataSource& data)
{
    parseText(UString(data, 0, data.length()));
}

void HTMLDocDirList::parseText(const UString& text)
{
    clearLinks();
    StringList bases;
    findTagAttributes(bases, text, "<base", "href", kEveryOccurrence);
    if (bases.count() == 0)
        makeBaseURL(m_baseURL, m_documentURL);
    else
        m_baseURL = *bases.get(0);

    findTagAttributes(m_rawImageLinks, text, "<img", "src", kEveryOccurrence);
    findTagAttributes(m_rawImageLinks, text, "<td", "background", kEveryOccurrence);
    findTagAttributes(m_rawImageLinks, text, "<table", "background", kEveryOccurrence);
    findTagAttributes(m_rawPageLinks, text, "<a", "href", kEveryOccurrence);
    findTagAttributes(m_rawResourceLinks, text, "<link", "href", kEveryOccurrence);
    findTagAttributes(m_rawResourceLinks, text, "<script", "src", kEveryOccurrence);
    findTagAttributes(m_rawFrameLinks, text, "<frame", "src", kEveryOccurrence);

    const std::pair<StringList*, const StringList*> pairs[] = {{&m_imageLinks, &m_rawImageLinks},
                                                               {&m_pageLinks, &m_rawPageLinks},
                                                               {&m_resourceLinks, &m_rawResourceLinks},
                                                               {&m_frameLinks, &m_rawFrameLinks}};
    for (const auto& [resolved, raw] : pairs) {
        resolved->appendCopies(*raw);
        resolveLinks(*resolved, m_baseURL);
    }
}

} // namespace pelrano
