#pragma once

#include "core/text/core_class.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// What one HTML page refers to, each kind of reference kept as written in the page and resolved
// against the page's base (core/parsers/html_links.h):
// - pictures: "src" of <img>, then "background" of <td>, then of <table>;
// - page links: "href" of <a>;
// - resources: "href" of <link>, then "src" of <script>;
// - frames: "src" of <frame>.
// Each group is in document order; duplicates and empty values stay. The base is the first
// <base href> as written, else the base of the page's own address.
//
// The HTML folder client keeps one per fetched page; nothing here fails on bad HTML. A plain
// value, one thread at a time.
class HTMLDocDirList : public CoreClass {
public:
    explicit HTMLDocDirList(const UString& documentURL) : m_documentURL(documentURL) {}

    void clearLinks();
    // The whole source as text (byte-order mark honoured, UTF-8 when valid, else one character
    // per byte), then parseText.
    void parse(DataSource& data);
    // Replaces every list.
    void parseText(const UString& text);

    const UString& documentURL() const { return m_documentURL; }
    const UString& baseURL() const { return m_baseURL; }
    const StringList& imageLinks() const { return m_imageLinks; }
    const StringList& rawImageLinks() const { return m_rawImageLinks; }
    const StringList& pageLinks() const { return m_pageLinks; }
    const StringList& rawPageLinks() const { return m_rawPageLinks; }
    const StringList& resourceLinks() const { return m_resourceLinks; }
    const StringList& rawResourceLinks() const { return m_rawResourceLinks; }
    const StringList& frameLinks() const { return m_frameLinks; }
    const StringList& rawFrameLinks() const { return m_rawFrameLinks; }

private:
    UString m_documentURL;
    UString m_baseURL;
    StringList m_imageLinks;
    StringList m_rawImageLinks;
    StringList m_pageLinks;
    StringList m_rawPageLinks;
    StringList m_resourceLinks;
    StringList m_rawResourceLinks;
    StringList m_frameLinks;
    StringList m_rawFrameLinks;
};

} // namespace pelrano
