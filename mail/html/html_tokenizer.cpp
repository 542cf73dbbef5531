#include "mail/html/html_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mail/html/html_element_arena.h"
#include "mail/html/html_finder.h"
#include "mail/html/html_tag_element.h"

namespace pelrano {

namespace {

struct HtmlOpenRecord {
    MevHTMLTagElement* element;
    bool notParagraph;
    // Where the names this element brought to the open path begin in the builder's list.
    std::size_t pathStart;
};

class HtmlTreeBuilder {
public:
    HtmlTreeBuilder(const char* text, std::int64_t length, MevHTMLTagElement* root)
        : m_text(text), m_length(length), m_arenaHold(length), m_lt(text, length, "<", false),
          m_gt(text, length, ">", false), m_commentEnd(text, length, "-->", false),
          m_scriptEnd(text, length, "</script", true), m_styleEnd(text, length, "</style", true)
    {
        push(root);
        if (root->isRoot())
            m_rootDocument = dynamic_cast<MevHTMLDocumentElement*>(root);
    }

    void run();

private:
    MevHTMLTagElement* current() const { return m_top->element; }
    bool currentIsRoot() const { return m_top == m_stack.data(); }
    // The top record, read for every token without a call into the list.
    void findTop() { m_top = m_stack.empty() ? nullptr : &m_stack.back(); }
    void push(MevHTMLTagElement* element)
    {
        m_stack.push_back({element, (element->nameTraits() & kHtmlNameP) == 0, m_pathIds.size()});
        findTop();
        if (m_pathIndexed)
            addToPath(m_stack.size() - 1);
    }
    // The open path gains the names the element open at `level` brings: its own and those of
    // what lies between it and the element below (a document files its children in its body
    // or head); the first element brings its whole line of ancestors.
    void addToPath(std::size_t level)
    {
        HtmlOpenRecord& record = m_stack[level];
        record.pathStart = m_pathIds.size();
        const MevHTMLElement* stop = level == 0 ? nullptr : m_stack[level - 1].element;
        for (const MevHTMLElement* on = record.element; on != nullptr && on != stop; on = on->getParent()) {
            const int id = nameId(on->getName(), true);
            ++m_pathCounts[static_cast<std::size_t>(id)];
            m_pathIds.push_back(id);
        }
    }
    void finishAndPop()
    {
        const HtmlOpenRecord top = m_stack.back();
        m_stack.pop_back();
        findTop();
        while (m_pathIds.size() > top.pathStart) {
            --m_pathCounts[static_cast<std::size_t>(m_pathIds.back())];
            m_pathIds.pop_back();
        }
        top.element->finishElement();
    }
    // The number of a name met in this parse (with `add`, a new one when it is new), or -1.
    int nameId(const CharString& name, bool add)
    {
        // A run of tags of one name asks for the same name again and again. A name found
        // missing stays missing until a name is added.
        if (m_lastIdKnown && (m_lastId >= 0 || !add) && m_lastIdName.equals(name.c_str()))
            return m_lastId;
        std::string key(name.c_str(), static_cast<std::size_t>(name.length()));
        auto found = m_nameIds.find(key);
        int id = -1;
        if (found != m_nameIds.end()) {
            id = found->second;
        } else if (add) {
            id = static_cast<int>(m_pathCounts.size());
            m_nameIds.emplace(std::move(key), id);
            m_pathCounts.push_back(0);
        }
        m_lastIdName.assignBytes(name.c_str(), name.length());
        m_lastId = id;
        m_lastIdKnown = true;
        return id;
    }
    // Whether the open element or one of its ancestors has the name: a count per name, not a
    // walk up the path for every end tag. The counts are made when first asked for, so a page
    // whose end tags all close the open element never pays for them.
    bool onOpenPath(const CharString& name)
    {
        if (!m_pathIndexed) {
            m_pathIndexed = true;
            for (std::size_t level = 0; level < m_stack.size(); ++level)
                addToPath(level);
        }
        const int id = nameId(name, false);
        return id >= 0 && m_pathCounts[static_cast<std::size_t>(id)] > 0;
    }
    // White space between tags is kept (a browser shows it between words), except where it
    // would reach a document that has no body yet (it would only make a body before the head),
    // and after the end tag of an element that stays open (a body after "</body>").
    void giveRun(std::int64_t from, std::int64_t to)
    {
        if (to <= from)
            return;
        MevHTMLTagElement* open = current();
        MevHTMLDocumentElement* document = currentIsRoot() ? m_rootDocument : nullptr;
        const bool beforeBody = document != nullptr && document->getBody(false) == nullptr;
        const int spaceMode = (beforeBody || open->hasCloseTag()) ? 0 : kKeepAnyRun;
        open->addText(m_text + from, static_cast<std::int32_t>(to - from), spaceMode, &m_arenaHold.arena());
    }
    // Adds a new element to the open one: void names and elements past the nesting limit are
    // finished at once, others are opened.
    void place(MevHTMLTagElement* element)
    {
        current()->addChild(element);
        if (element->getName().isEmpty() || (element->nameTraits() & kHtmlVoidName) != 0 ||
            static_cast<int>(m_stack.size()) >= kMaxHtmlNesting) {
            element->finishElement();
        } else {
            push(element);
        }
    }
    // True when the open element must be closed before an element whose name has these traits
    // can go in.
    bool mustCloseFor(std::uint32_t traits) const
    {
        if (currentIsRoot())
            return false;
        const HtmlOpenRecord& top = *m_top;
        return (!top.notParagraph && (traits & kHtmlClosesParagraph) != 0) ||
               !canContainTraits(top.element->nameTraits(), traits);
    }
    bool placePending();
    bool joinNamelessTag(std::int64_t runStart, std::int64_t tokenStart);
    void startTag(std::int64_t runStart, std::int64_t tokenStart);
    void endTag(std::int64_t runStart, std::int64_t tokenStart, std::int64_t iterationStart);

    // Makes the parse's elements in one arena (html_element_arena.h), each sharing its name: a
    // common one, or one kept in the arena once per parse.
    // `common` and `traits` are what htmlCommonName says of the name.
    MevHTMLTagElement* newTag(const CharString& name, const CharString* common, std::uint32_t traits)
    {
        auto* tag = new (m_arenaHold.arena()) MevHTMLTagElement();
        if (common != nullptr) {
            tag->shareName(*common, traits);
        } else if (!name.isEmpty()) {
            tag->shareName(keptName(name), traits);
        }
        return tag;
    }
    // The token's name.
    MevHTMLTagElement* newTag() { return newTag(m_name, m_commonName, m_nameTraits); }
    const CharString& keptName(const CharString& name)
    {
        const char* bytes = name.c_str();
        const std::int32_t length = name.length();
        // The names kept so far, by a hash of their length and outer bytes.
        const auto slot = static_cast<std::size_t>(length * 131 + static_cast<unsigned char>(bytes[0]) * 31 +
                                                   static_cast<unsigned char>(bytes[length - 1])) %
                          kKeptNameSlots;
        const CharString* kept = m_keptNames[slot];
        if (kept == nullptr || !kept->equals(bytes)) {
            kept = m_arenaHold.arena().keepName(bytes, length);
            m_keptNames[slot] = kept;
        }
        return *kept;
    }
    static constexpr std::size_t kKeptNameSlots = 64;

    const char* m_text;
    std::int64_t m_length;
    HtmlElementArenaHold m_arenaHold;
    HtmlFinder m_lt;
    HtmlFinder m_gt;
    HtmlFinder m_commentEnd;
    HtmlFinder m_scriptEnd;
    HtmlFinder m_styleEnd;
    std::vector<HtmlOpenRecord> m_stack;
    HtmlOpenRecord* m_top = nullptr;
    // The root when it is a document without a parent, else null.
    MevHTMLDocumentElement* m_rootDocument = nullptr;
    // The names on the path from the open element to the top of the tree: how many of each
    // name, and the name numbers in the order the elements were opened.
    std::unordered_map<std::string, int> m_nameIds;
    std::vector<int> m_pathCounts;
    std::vector<int> m_pathIds;
    bool m_pathIndexed = false;
    // The last name nameId was asked for, and its answer.
    CharString m_lastIdName;
    int m_lastId = -1;
    bool m_lastIdKnown = false;
    std::unique_ptr<MevHTMLTagElement> m_pending;
    CharString m_name;
    // What htmlCommonName says of m_name.
    const CharString* m_commonName = nullptr;
    std::uint32_t m_nameTraits = 0;
    CharString m_tag;
    CharString m_strayName;
    const CharString* m_keptNames[kKeptNameSlots] = {};
    int m_bodyDepth = 0;
    // The last tag without a name this parse placed, while more may join it.
    MevHTMLTagElement* m_lastNameless = nullptr;
};

// A tag without a name (a "<" no name follows, as in "a < b") is written as text and is
// finished at once, so a run of them right after one another is the same page as one such tag
// holding all their texts: they join the last one instead of costing an element each (a mail
// of "< " would otherwise take an element per two bytes). Not where the open element hands
// each finished child to a processor (it has seen the first one already), nor for a
// processing instruction ("<?", removed before printing). True when the tag was joined.
bool HtmlTreeBuilder::joinNamelessTag(std::int64_t runStart, std::int64_t tokenStart)
{
    constexpr std::int32_t kLongestJoinedTag = 1 << 30;
    const bool nameless = m_name.isEmpty() && !m_tag.startsWith("<?");
    MevHTMLTagElement* open = current();
    MevHTMLTagElement* last = m_lastNameless;
    m_lastNameless = nullptr;
    if (!nameless)
        return false;
    if (last != nullptr && runStart == tokenStart && !currentIsRoot() && open->childProcessor() == nullptr &&
        !open->children().empty() && open->children().back() == last &&
        last->getOpenTag().length() <= kLongestJoinedTag - m_tag.length()) {
        last->appendToOpenTag(m_tag.c_str(), m_tag.length());
        m_lastNameless = last;
        return true;
    }
    return false;
}

// Returns true when the iteration ends here.
bool HtmlTreeBuilder::placePending()
{
    MevHTMLTagElement* pending = m_pending.get();
    const CharString& name = pending->getName();
    if (pending->hasCloseTag() && !pending->hasOpenTag()) {
        // A closing marker: close up to the element it names, one per iteration.
        if (!currentIsRoot() && !current()->getName().equals(name.c_str())) {
            finishAndPop();
            return true;
        }
        if (!currentIsRoot() && current()->getName().equals(name.c_str())) {
            current()->setCloseTag(pending->getCloseTag().c_str());
            finishAndPop();
        }
        m_pending.reset();
        return false;
    }
    if (!pending->hasOpenTag()) {
        m_pending.reset();
        return false;
    }
    if (mustCloseFor(pending->nameTraits())) {
        finishAndPop();
        return true;
    }
    if ((pending->nameTraits() & (kHtmlNameBody | kHtmlNameHead)) != 0) {
        MevHTMLElement* existing = current()->findSelfOrAncestor(name.c_str());
        if (existing != nullptr && existing->asTagElement() != nullptr) {
            // A second body or head adds nothing of its own; its content joins the open one.
            existing->asTagElement()->adoptChildren(pending);
            m_pending.reset();
            return false;
        }
    }
    place(m_pending.release());
    return false;
}

void HtmlTreeBuilder::startTag(std::int64_t runStart, std::int64_t tokenStart)
{
    if ((m_nameTraits & (kHtmlNameHtml | kHtmlNameDoctype)) != 0) {
        // The run before them stays in the tree; a doctype is not kept, an "html" tag gives the
        // root its open tag while the root is open.
        giveRun(runStart, tokenStart);
        if ((m_nameTraits & kHtmlNameHtml) != 0 && current()->isRoot())
            current()->setOpenTag(m_tag.c_str());
        return;
    }
    if (joinNamelessTag(runStart, tokenStart))
        return;
    giveRun(runStart, tokenStart);
    const bool bodyOrHead = (m_nameTraits & (kHtmlNameBody | kHtmlNameHead)) != 0;
    if ((m_nameTraits & kHtmlNameBody) != 0)
        ++m_bodyDepth;
    std::unique_ptr<MevHTMLTagElement> element(newTag());
    element->setOpenTagAsRead(m_arenaHold.arena(), m_tag.c_str());
    if (mustCloseFor(m_nameTraits) || (!currentIsRoot() && !current()->isRoot() && bodyOrHead)) {
        m_pending = std::move(element);
        finishAndPop();
        return;
    }
    if (bodyOrHead) {
        MevHTMLElement* existing = current()->findSelfOrAncestor(m_name.c_str());
        if (existing != nullptr && existing->asTagElement() != nullptr && existing != current()) {
            existing->asTagElement()->adoptChildren(element.get());
            return;
        }
    }
    MevHTMLTagElement* placed = element.release();
    place(placed);
    if (m_name.isEmpty() && !m_tag.startsWith("<?"))
        m_lastNameless = placed;
}

void HtmlTreeBuilder::endTag(std::int64_t runStart, std::int64_t tokenStart, std::int64_t iterationStart)
{
    const bool isBody = (m_nameTraits & kHtmlNameBody) != 0;
    if (isBody && m_bodyDepth > 0)
        --m_bodyDepth;
    MevHTMLTagElement* open = current();
    const bool sameName = open->getName().equals(m_name.c_str());
    if (!sameName && (m_nameTraits & kHtmlNameHtml) == 0) {
        giveRun(runStart, tokenStart);
        if (!currentIsRoot() && onOpenPath(m_name)) {
            m_pending.reset(newTag());
            m_pending->setCloseTag(m_tag.c_str());
            finishAndPop();
        } else if (!m_name.isEmpty() && (m_nameTraits & (kHtmlNameBody | kHtmlNameHead)) == 0) {
            // An end tag that closes nothing is kept where it stands, as written: a browser
            // still acts on some ("</p>" makes an empty paragraph, "</br>" a line break). It is
            // named "/" and the name, so no query mistakes it for an element of that name. A
            // stray body or head end tag means nothing and is dropped.
            m_strayName.assignBytes("/", 1);
            m_strayName.appendBytes(m_name.c_str(), m_name.length());
            // Not a common name, and no trait: it begins with "/".
            MevHTMLTagElement* stray = newTag(m_strayName, nullptr, 0);
            stray->setCloseTag(m_tag.c_str());
            open->addChild(stray);
        }
        return;
    }
    if ((m_nameTraits & kHtmlNameHtml) != 0 || (isBody && m_bodyDepth == 0)) {
        // The end of the body: a body that received nothing gets its last run wrapped in a
        // paragraph; the element stays open, so what follows still lands in it.
        if (tokenStart - iterationStart < m_length - 100 && open->children().empty()) {
            std::uint32_t traits = 0;
            const CharString* name = htmlCommonName("p", 1, traits);
            MevHTMLTagElement* paragraph = newTag(*name, name, traits);
            paragraph->setOpenTag("<p>");
            paragraph->addText(m_text + runStart, static_cast<std::int32_t>(tokenStart - runStart),
                               kKeepAnyRun, &m_arenaHold.arena());
            paragraph->finishElement();
            open->addChild(paragraph);
        } else {
            giveRun(runStart, tokenStart);
        }
        if (sameName)
            open->setCloseTag(m_tag.c_str());
        return;
    }
    giveRun(runStart, tokenStart);
    open->setCloseTag(m_tag.c_str());
    // The element the parse started from stays open, so the text after it is kept.
    if (!currentIsRoot())
        finishAndPop();
}

void HtmlTreeBuilder::run()
{
    std::int64_t scan = 0;
    std::int64_t runStart = 0;
    while (m_top != nullptr) {
        if (m_pending && placePending())
            continue;
        MevHTMLTagElement* open = current();
        const std::int64_t iterationStart = scan;
        std::int64_t boundary = -1;
        const std::uint32_t openTraits = open->hasCloseTag() ? 0 : open->nameTraits();
        if ((openTraits & kHtmlNameScript) != 0) {
            boundary = m_scriptEnd.find(scan);
        } else if ((openTraits & kHtmlNameStyle) != 0) {
            if (!currentIsRoot() && open->getOpenTag().startsWith("<style=")) {
                finishAndPop();
                continue;
            }
            boundary = m_styleEnd.find(scan);
        } else {
            boundary = m_lt.find(scan);
        }
        if (boundary < 0)
            break;
        std::int64_t tokenEnd = -1;
        if (m_length - boundary >= 4 && std::memcmp(m_text + boundary, "<!--", 4) == 0) {
            std::int64_t close = m_commentEnd.find(boundary + 1);
            if (close >= 0)
                tokenEnd = close + 3;
        } else {
            std::int64_t close = m_gt.find(boundary + 1);
            if (close >= 0) {
                std::int64_t inner = m_lt.find(boundary + 1);
                tokenEnd = (inner >= 0 && inner < close && inner != boundary + 1) ? inner : close + 1;
            }
        }
        if (tokenEnd < 0) {
            // Not a tag: the "<" stays in the text run.
            scan = boundary + 1;
            continue;
        }
        m_tag.assignBytes(m_text + boundary, static_cast<std::int32_t>(tokenEnd - boundary));
        scan = tokenEnd;
        m_tag.getTagName(m_name);
        m_commonName = htmlCommonName(m_name.c_str(), m_name.length(), m_nameTraits);
        const bool isEnd = m_tag.length() > 1 && m_tag.charAt(1) == '/';
        const std::int64_t tokenRunStart = runStart;
        runStart = scan;
        if (isEnd) {
            endTag(tokenRunStart, boundary, iterationStart);
        } else {
            startTag(tokenRunStart, boundary);
        }
    }
    if (!m_stack.empty())
        giveRun(runStart, m_length);
    while (!m_stack.empty())
        finishAndPop();
    m_pending.reset();
}

} // namespace

bool isVoidElementName(const CharString& name)
{
    return (htmlNameTraits(name.c_str(), name.length()) & kHtmlVoidName) != 0;
}

bool closesParagraph(const CharString& name)
{
    return (htmlNameTraits(name.c_str(), name.length()) & kHtmlClosesParagraph) != 0;
}

bool canContainTraits(std::uint32_t current, std::uint32_t name)
{
    if ((current & kHtmlNameTd) != 0)
        return (name & (kHtmlNameTd | kHtmlNameTr)) == 0;
    if ((current & kHtmlNameTr) != 0)
        return (name & (kHtmlNameTr | kHtmlNameTable)) == 0;
    return true;
}

bool canContain(const CharString& current, const CharString& name)
{
    return canContainTraits(htmlNameTraits(current.c_str(), current.length()),
                            htmlNameTraits(name.c_str(), name.length()));
}

void tokenizeHTML(const char* text, std::int64_t length, MevHTMLTagElement* root)
{
    if (text == nullptr || length <= 0) {
        HtmlTreeBuilder(text != nullptr ? text : "", 0, root).run();
        return;
    }
    if (std::memchr(text, 0, static_cast<std::size_t>(length)) == nullptr) {
        HtmlTreeBuilder(text, length, root).run();
        return;
    }
    // A NUL byte becomes U+FFFD, so nothing after it is lost.
    std::string copy;
    copy.reserve(static_cast<std::size_t>(length) + 16);
    for (std::int64_t i = 0; i < length; ++i) {
        if (text[i] == 0) {
            copy += "\xEF\xBF\xBD";
        } else {
            copy += text[i];
        }
    }
    HtmlTreeBuilder(copy.c_str(), static_cast<std::int64_t>(copy.size()), root).run();
}

} // namespace pelrano
