#include "net/files/webdav_multistatus.h"

#include <map>

#include "core/parsers/xml_parser.h"
#include "core/text/app_exception.h"

namespace pelrano {
namespace {

// The namespace declarations of one element: prefix -> URI ("" for the default namespace).
using NamespaceScope = std::map<std::string, std::string>;

NamespaceScope declarationsOf(const std::string& tag)
{
    NamespaceScope scope;
    std::size_t at = 0;
    while ((at = tag.find("xmlns", at)) != std::string::npos) {
        const bool boundary = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                                         tag[at - 1] == '\r');
        std::size_t p = at + 5;
        at = p;
        if (!boundary)
            continue;
        std::string prefix;
        if (p < tag.size() && tag[p] == ':') {
            const std::size_t end = tag.find_first_of("= \t\r\n", p + 1);
            if (end == std::string::npos)
                break;
            prefix = tag.substr(p + 1, end - p - 1);
            p = end;
        }
        p = tag.find_first_not_of(" \t\r\n", p);
        if (p == std::string::npos || tag[p] != '=')
            continue;
        p = tag.find_first_not_of(" \t\r\n", p + 1);
        if (p == std::string::npos || (tag[p] != '"' && tag[p] != '\''))
            continue;
        const std::size_t close = tag.find(tag[p], p + 1);
        if (close == std::string::npos)
            break;
        scope[prefix] = tag.substr(p + 1, close - p - 1);
        at = close + 1;
    }
    return scope;
}

class MultistatusReader : public XMLParser {
public:
    std::vector<WebDAVEntry> entries;

    void startElement(const UString& name, const UString& tag) override
    {
        const std::string raw = utf8Of(tag);
        if (raw.starts_with("<?") || raw.starts_with("<!"))
            return;
        std::string element = utf8Of(name);
        const bool selfClosing = XMLParser::isSelfEnding(tag);
        if (selfClosing && element.ends_with("/"))
            element.pop_back();
        m_scopes.push_back(declarationsOf(raw));
        m_names.push_back(element);
        opened(localDAVName(element));
        if (selfClosing)
            closed();
    }

    void elementText(const UString& /*name*/, const UString& text) override
    {
        if (m_names.empty())
            return;
        const std::string local = localDAVName(m_names.back());
        const std::string value = utf8Of(text);
        if (local == "href" && m_inResponse && !m_inPropstat)
            m_entry.href = trim(value);
        else if (local == "status" && m_inPropstat)
            m_status = value;
        else if (local == "getcontentlength" && m_inProp) {
            m_props.hasLength = true;
            m_props.length = trim(value);
        } else if (local == "getlastmodified" && m_inProp)
            m_props.lastModified = trim(value);
    }

    void endElement(const UString& name) override
    {
        // An end tag also closes elements opened inside it and never closed.
        const std::string element = utf8Of(name);
        for (std::size_t i = m_names.size(); i > 0; --i) {
            if (m_names[i - 1] == element) {
                while (m_names.size() >= i)
                    closed();
                return;
            }
        }
    }

private:
    static std::string trim(const std::string& text)
    {
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    // The local name of a DAV: element, or "" for any other namespace.
    std::string localDAVName(const std::string& element) const
    {
        const std::size_t colon = element.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : element.substr(0, colon);
        for (std::size_t i = m_scopes.size(); i > 0; --i) {
            const auto found = m_scopes[i - 1].find(prefix);
            if (found != m_scopes[i - 1].end())
                return found->second == "DAV:" ? element.substr(colon == std::string::npos ? 0 : colon + 1)
                                               : std::string();
        }
        return {};
    }

    void opened(const std::string& local)
    {
        if (local == "response") {
            m_inResponse = true;
            m_entry = WebDAVEntry();
        } else if (local == "propstat" && m_inResponse) {
            m_inPropstat = true;
            m_props = WebDAVEntry();
            m_status.clear();
        } else if (local == "prop" && m_inPropstat) {
            m_inProp = true;
        } else if (local == "resourcetype" && m_inProp) {
            m_inResourceType = true;
        } else if (local == "collection" && m_inResourceType) {
            m_props.collection = true;
        }
    }

    void closed()
    {
        const std::string local = localDAVName(m_names.back());
        if (local == "response" && m_inResponse) {
            m_inResponse = false;
            entries.push_back(m_entry);
        } else if (local == "propstat" && m_inPropstat) {
            m_inPropstat = false;
            // "HTTP/1.1 200 OK" (RFC 4918 section 14.28).
            const std::size_t blank = m_status.find(' ');
            if (blank != std::string::npos && m_status.compare(blank + 1, 3, "200") == 0) {
                if (m_props.hasLength) {
                    m_entry.hasLength = true;
                    m_entry.length = m_props.length;
                }
                m_entry.collection = m_entry.collection || m_props.collection;
                if (!m_props.lastModified.empty())
                    m_entry.lastModified = m_props.lastModified;
            }
        } else if (local == "prop") {
            m_inProp = false;
        } else if (local == "resourcetype") {
            m_inResourceType = false;
        }
        m_names.pop_back();
        m_scopes.pop_back();
    }

    std::vector<NamespaceScope> m_scopes;
    std::vector<std::string> m_names;
    WebDAVEntry m_entry;
    WebDAVEntry m_props;
    std::string m_status;
    bool m_inResponse = false;
    bool m_inPropstat = false;
    bool m_inProp = false;
    bool m_inResourceType = false;
};

} // namespace

std::vector<WebDAVEntry> parseWebDAVMultistatus(DataSource& body)
{
    MultistatusReader reader;
    try {
        reader.parse(body);
    } catch (const AppException&) {
        // Too deeply nested: what was read before stands.
    }
    return reader.entries;
}

} // namespace pelrano
