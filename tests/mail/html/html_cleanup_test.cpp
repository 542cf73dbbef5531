// The removal passes of a document: active content, tracking markers and the clean-up before
// printing, with a corpus of hostile pages.
#include "mail/html/html_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/parsers/html_entities.h"
#include "html_dump.h"
#include "mail/html/html_attribute_processor.h"
#include "mail/html/html_tag_element.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

std::string afterPass(const char* html, void (MevHTMLDocumentElement::*pass)())
{
    MevHTMLDocumentElement document;
    document.parse(html);
    (document.*pass)();
    return writtenHtml(document);
}

bool holds(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

TEST(HtmlCleanup, RemoveActiveContentTakesOutWhatActsByItself)
{
    const struct {
        const char* html;
        const char* gone; // must not be in the output ("" for none)
        const char* kept; // must be in it ("" for none)
    } kRows[] = {
        {"<body onload=\"x()\"><p>t</p></body>", "onload", "<p>t</p>"},
        {"<body><div onclick=a() ondblclick=b() onmouseup=c() onmousedown=d() onunload=e() "
         "onresize=f()>t</div>",
         "on", "<div>t</div>"},
        {"<body><div onmouseover=\"x()\" onkeydown=\"y()\">t</div>", "",
         "onmouseover=\"x()\" onkeydown=\"y()\""},
        {"<head><meta http-equiv=\"refresh\" content=\"5\"></head><body>x</body>", "http-equiv",
         "content=\"5\""},
        {"<head><meta http-equiv=\"Refresh\" content=\"5\"></head><body>x</body>", "",
         "http-equiv=\"Refresh\""},
        {"<body><iframe src=\"data:text/html,x\"></iframe>", "data:", "<iframe>"},
        {"<body><iframe src=\"http://h/metadata/x\"></iframe>", "src=", "<iframe>"},
        {"<body><iframe src=\"http://h/x\"></iframe>", "", "src=\"http://h/x\""},
        {"<body><video autoplay controls></video><audio autoplay=\"autoplay\"></audio>", "autoplay",
         "<video controls"},
        {"<body><embed src=\"x\" autoplay=\"1\">", "", "<embed src=\"x\" autoplay=\"1\">"},
        {"<body><object data=\"x.swf\"><param name=a value=b></object>",
         "data=", "<param name=\"a\" value=\"b\">"},
        {"<head><script>h()</script></head><body><script>b()</script><table><tr><td><script>c()</script>t",
         "script", "t"},
        {"<body><noscript>n</noscript></body>", "", "<noscript>n</noscript>"},
        {"<body><p>a</p></p></x y=z></body>", "</p></p></p>", "<p>a</p></p></x y=z>"},
        {"<html onload=\"x()\"><head><title onclick=\"y()\">t</title></head><body>b</body>", "",
         "<title onclick=\"y()\">"},
        {"<head></head><body><meta http-equiv=\"refresh\" content=\"5\"></body>", "",
         "http-equiv=\"refresh\""},
    };
    for (const auto& row : kRows) {
        const std::string out = afterPass(row.html, &MevHTMLDocumentElement::removeActiveContent);
        if (*row.gone != 0) {
            EXPECT_FALSE(holds(out, row.gone)) << row.html << " -> " << out;
        }
        EXPECT_TRUE(holds(out, row.kept)) << row.html << " -> " << out;
    }
}

TEST(HtmlCleanup, PassesMakeAMissingBodyAndHead)
{
    MevHTMLDocumentElement document;
    document.removeActiveContent();
    EXPECT_EQ(dumpHtmlTree(&document), "html[head,body]");
    MevHTMLDocumentElement other;
    other.removeTrackingElements();
    EXPECT_EQ(dumpHtmlTree(&other), "html[body]");
}

TEST(HtmlCleanup, RemoveTrackingElementsTakesOutMarkersAndTheLogo)
{
    const char* kLogo = "https://track.example/logo.gif";
    const struct {
        const char* html;
        const char* expected;
    } kRows[] = {
        {"<body><div name=\"a trackingimg b\"><img src=x>t</div>k</body>", "html[body[\"k\"]]"},
        {"<body><div name=readReceiptContent>t</div>k</body>", "html[body[\"k\"]]"},
        {"<body><div name=TRACKINGIMG>t</div></body>", "html[body[div[\"t\"]]]"},
        {"<body><img src=\"https://track.example/logo.gif?u=1\"><img src=\"https://other/x.gif\"></body>",
         "html[body[img]]"},
        {"<body><img src=\"HTTPS://TRACK.EXAMPLE/LOGO.GIF\"></body>", "html[body[img]]"},
    };
    for (const auto& row : kRows) {
        MevHTMLDocumentElement document;
        document.parse(row.html);
        document.removeTrackingElements(kLogo);
        EXPECT_EQ(dumpHtmlTree(&document), row.expected) << row.html;
        // A second run changes nothing more.
        const std::string once = writtenHtml(document);
        document.removeTrackingElements(kLogo);
        EXPECT_EQ(writtenHtml(document), once);
    }
    // An image of the logo outside the body stays.
    MevHTMLDocumentElement head;
    head.parse("<head><img src=\"https://track.example/logo.gif\"></head><body>b</body>");
    head.removeTrackingElements(kLogo);
    EXPECT_EQ(dumpHtmlTree(&head), "html[head[img],body[\"b\"]]");
    // Without an address no image goes.
    MevHTMLDocumentElement document;
    document.parse("<body><img src=\"https://track.example/logo.gif\"></body>");
    document.removeTrackingElements("");
    EXPECT_EQ(dumpHtmlTree(&document), "html[body[img]]");
    EXPECT_TRUE(trackingLogoAddress().empty());
}

std::string lowerCased(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A value as an address parser reads it: numeric references decoded with or without their ";"
// (as a browser decodes them in attributes), then named ones, tab, CR and LF dropped, leading
// blanks and controls dropped, lower case.
std::string addressOf(const std::string& value)
{
    std::string numeric;
    for (std::size_t at = 0; at < value.size();) {
        const bool hex = value.compare(at, 3, "&#x") == 0 || value.compare(at, 3, "&#X") == 0;
        if (!hex && value.compare(at, 2, "&#") != 0) {
            numeric += value[at++];
            continue;
        }
        std::size_t end = at + (hex ? 3 : 2);
        const std::size_t digits = end;
        while (end < value.size() && (hex ? std::isxdigit(static_cast<unsigned char>(value[end]))
                                          : std::isdigit(static_cast<unsigned char>(value[end]))))
            ++end;
        if (end == digits || end - digits > 6) {
            numeric += value[at++];
            continue;
        }
        const long code = std::stol(value.substr(digits, end - digits), nullptr, hex ? 16 : 10);
        numeric += code > 0 && code < 128 ? static_cast<char>(code) : '?';
        at = end < value.size() && value[end] == ';' ? end + 1 : end;
    }
    CharString decoded;
    decoded.assignBytes(numeric.data(), static_cast<std::int32_t>(numeric.size()));
    decodeCharacterReferences(decoded);
    std::string text;
    for (std::int32_t i = 0; i < decoded.length(); ++i) {
        const char c = decoded.c_str()[i];
        if (c == '\t' || c == '\r' || c == '\n' || (text.empty() && static_cast<unsigned char>(c) <= 0x20))
            continue;
        text += c;
    }
    return lowerCased(text);
}

// What a browser could still act on in written HTML, found by reading its tags as a browser's
// tokenizer does (names, quoted and unquoted values, "/" between attributes), independently of
// the passes: elements that load or run content, event attributes, script addresses, refreshes.
std::vector<std::string> activeLeftovers(const std::string& html)
{
    std::vector<std::string> found;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at)) {
        std::size_t i = at + 1;
        at = i;
        if (i < html.size() && html[i] == '!') {
            found.emplace_back("<!");
            continue;
        }
        if (i < html.size() && html[i] == '/') {
            // An end tag (its name may hold "<" and "!"), or a bogus comment: up to the ">".
            const std::size_t close = html.find('>', i);
            at = close == std::string::npos ? html.size() : close;
            continue;
        }
        if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i])))
            continue;
        std::string tag;
        while (i < html.size() && !blank(html[i]) && html[i] != '/' && html[i] != '>')
            tag += html[i++];
        tag = lowerCased(tag);
        for (const char* loading :
             {"script", "iframe", "frame", "frameset", "object", "embed", "applet", "base", "link", "form"}) {
            if (tag == loading)
                found.push_back("<" + tag);
        }
        bool refresh = false;
        while (i < html.size() && html[i] != '>') {
            if (blank(html[i]) || html[i] == '/') {
                ++i;
                continue;
            }
            std::string name;
            while (i < html.size() && !blank(html[i]) && html[i] != '/' && html[i] != '>' &&
                   (html[i] != '=' || name.empty()))
                name += html[i++];
            name = lowerCased(name);
            while (i < html.size() && blank(html[i]))
                ++i;
            std::string value;
            if (i < html.size() && html[i] == '=') {
                ++i;
                while (i < html.size() && blank(html[i]))
                    ++i;
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    const char quote = html[i++];
                    while (i < html.size() && html[i] != quote)
                        value += html[i++];
                    ++i;
                } else {
                    while (i < html.size() && !blank(html[i]) && html[i] != '>')
                        value += html[i++];
                }
            }
            const std::string address = addressOf(value);
            if (name.rfind("on", 0) == 0)
                found.push_back(tag + " " + name);
            if (address.rfind("javascript:", 0) == 0 || address.rfind("vbscript:", 0) == 0)
                found.push_back(tag + " " + name + "=" + address.substr(0, 11));
            if (name == "srcdoc" && tag == "iframe")
                found.push_back(tag + " srcdoc");
            refresh = refresh || (tag == "meta" && name == "http-equiv" && address == "refresh");
        }
        if (refresh)
            found.push_back("meta refresh");
        at = std::min(i, html.size());
        // The content of these is text to a browser, up to their end tag.
        for (const char* raw : {"style", "title", "textarea", "xmp", "noembed", "noframes"}) {
            if (tag == raw) {
                const std::size_t end = lowerCased(html).find(std::string("</") + raw, at);
                at = end == std::string::npos ? html.size() : end;
            }
        }
        if (tag == "plaintext")
            at = html.size();
    }
    return found;
}

const std::string kHostileFolder = std::string(PELRANO_TEST_DATA_DIR) + "/html-hostile";

std::vector<std::string> hostilePageNames()
{
    return test::sortedNamesEndingIn(kHostileFolder, ".html");
}

TEST(HtmlCleanup, PrepareForPrintingLeavesNothingActiveInTheHostilePages)
{
    const std::vector<std::string> names = hostilePageNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const std::string page = test::readWholeFile(kHostileFolder + "/" + name);
        EXPECT_FALSE(activeLeftovers(page).empty()) << name << ": the probe finds nothing";
        MevHTMLDocumentElement document;
        document.parse(page.c_str());
        document.prepareForPrinting();
        const std::string written = writtenHtml(document);
        EXPECT_EQ(activeLeftovers(written), std::vector<std::string>()) << name << "\n" << written;
        EXPECT_TRUE(holds(written, "ORIGINAL TEXT")) << name;
        // Written again, the page parses to the same clean page.
        MevHTMLDocumentElement again;
        again.parse(written.c_str());
        again.prepareForPrinting();
        EXPECT_EQ(activeLeftovers(writtenHtml(again)), std::vector<std::string>()) << name;
    }
}

// The hostile pages changed at random (tokens put in, stretches cut out or repeated), each run
// through the clean-up, must leave nothing active in the written page. The seed and the number
// of pages come from PELRANO_CLEANUP_SEED and PELRANO_CLEANUP_RUNS for longer runs by hand.
TEST(HtmlCleanup, MutatedHostilePagesLeaveNothingActive)
{
    std::vector<std::string> pages;
    for (const std::string& name : hostilePageNames())
        pages.push_back(test::readWholeFile(kHostileFolder + "/" + name));
    // What is put in, "|" between the pieces.
    const std::string tokenText =
        "<|>|\"|'|/|=|<!--|-->|--!>|&#|;| |\t|\f|\n|on|script|javascript:|<script>|</|<![CDATA[|"
        "]]>|<svg>|<math>|<style>|</style>|<title>|</title>|<textarea>|<noscript>|<xmp>|"
        "<a href=|<img src=x onerror=alert(1)>|&#106|&colon;|<?|<body onload=x()>|<table>|"
        "<td>|</p>|<p>|`|\\|<svg><style>|<math><mtext>|<template>|<select>|<iframe srcdoc=|"
        "&lt;|<plaintext>|<base href=|formaction=|xlink:href=|&#x3c;|"
        "<meta http-equiv=refresh content=0>";
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t bar = tokenText.find('|', from);
        pieces.push_back(tokenText.substr(from, bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    const char* seed = std::getenv("PELRANO_CLEANUP_SEED");
    const char* count = std::getenv("PELRANO_CLEANUP_RUNS");
    std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::stoul(seed)) : 68u);
    const int runs = count != nullptr ? std::stoi(count) : 1500;
    int failures = 0;
    for (int run = 0; run < runs && failures < 5; ++run) {
        std::string page = pages[random() % pages.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % (page.size() + 1);
            switch (random() % 3) {
            case 0:
                page.insert(at, pieces[random() % pieces.size()]);
                break;
            case 1:
                page.erase(at, random() % 20);
                break;
            default:
                page.insert(at, page.substr(random() % (page.size() + 1), random() % 40));
                break;
            }
        }
        MevHTMLDocumentElement document;
        document.parse(page.c_str());
        document.prepareForPrinting();
        const std::string written = writtenHtml(document);
        const auto left = activeLeftovers(written);
        if (!left.empty()) {
            ++failures;
            ADD_FAILURE() << "input:\n"
                          << page << "\n---- written:\n"
                          << written << "\n---- left: " << left[0];
        }
    }
}

TEST(HtmlCleanup, PrepareForPrintingKeepsOrdinaryContent)
{
    const std::string out =
        afterPass("<body><a href=\"https://x.org/a?b=1&amp;c=2\" title='say \"hi\"' "
                  "class=one>link</a><img src=\"cid:part1\" alt=\"only\"><p style=\"color:red\">"
                  "p</p><span title=\"about javascript: words\">s</span><i title=\"javascript: x\">i</i><!-- "
                  "c --></body>",
                  &MevHTMLDocumentElement::prepareForPrinting);
    EXPECT_TRUE(holds(out, "title=\"say &quot;hi&quot;\" class=\"one\">link</a>")) << out;
    EXPECT_TRUE(holds(out, "<a href=\"https://x.org/a?b=1&")) << out;
    EXPECT_TRUE(holds(out, "<img src=\"cid:part1\" alt=\"only\">")) << out;
    EXPECT_TRUE(holds(out, "<p style=\"color:red\">p</p>")) << out;
    EXPECT_TRUE(holds(out, "<span title=\"about javascript: words\">s</span><i>i</i></body>")) << out;

    // A processing instruction prints nothing, as in a browser; a "<" without a name is text.
    const std::string office =
        afterPass("<body><?xml:namespace prefix = o ns=\"urn:schemas-microsoft-com:office:office\" />"
                  "<p>t<o:p></o:p></p><= x ></body>",
                  &MevHTMLDocumentElement::prepareForPrinting);
    EXPECT_TRUE(holds(office, "<body><p>t<o:p></o:p></p>&lt;= x ></body>")) << office;
}

TEST(HtmlCleanup, PrepareForPrintingKeepsWhatFormsShow)
{
    const struct {
        const char* html;
        const char* expected;
    } kRows[] = {
        {"<body><form action=\"https://x.test/send\" method=post><p>Q</p><input name=a></form></body>",
         "<div action=\"https://x.test/send\" method=\"post\"><p>Q</p><input name=\"a\"></div>"},
        {"<body><FORM><form><b>in</b></form>after</FORM></body>", "<div><div><b>in</b></div>after</div>"},
        // A name the parser read with what followed it ("form/action=x") is a form as well.
        {"<body><form/action=x>t</form></body>", "<div>t"},
        {"<body><formx>t</formx></body>", "<formx>t</formx>"},
    };
    for (const auto& row : kRows) {
        const std::string out = afterPass(row.html, &MevHTMLDocumentElement::prepareForPrinting);
        EXPECT_TRUE(holds(out, row.expected)) << row.html << "\n" << out;
        EXPECT_FALSE(holds(out, "<form ") || holds(out, "<form>")) << out;
    }
}

TEST(HtmlCleanup, RemovesScriptsInOneSweep)
{
    std::string html = "<body>";
    for (int i = 0; i < 5000; ++i)
        html += "<script>x()</script><p>k</p>";
    MevHTMLDocumentElement document;
    document.parse(html.c_str());
    document.prepareForPrinting();
    EXPECT_EQ(document.getBody(false)->children().size(), 5000u);
}

// A pass that looks for some attributes reads no tag that holds none of their names, and the
// last pass leaves each tag its written text instead of an object per attribute, so a page of
// many tags holds the attributes of one at a time. What is written stays the same.
TEST(HtmlCleanup, TagsKeepNoAttributeObjectsOnceCleaned)
{
    const struct {
        const char* tag;
        const char* name;
        bool may;
    } kRows[] = {
        {"<img src=x>", "onclick", false},
        {"<img SRC=x OnClick=y>", "onclick", true},
        {"<img title='onclick'>", "onclick", true}, // a value may hold it: still read
        {"<p>", "title", false},                    // only its name
        {"<div/title=x>", "href", true},            // a name the clean-up splits: always read
    };
    for (const auto& row : kRows) {
        MevHTMLTagElement root;
        root.parse(row.tag);
        MevHTMLTagElement* tag = root.children()[0]->asTagElement();
        EXPECT_EQ(tag->mayHaveAttribute(row.name), row.may) << row.tag;
        static_cast<void>(tag->getAttributes());
        EXPECT_TRUE(tag->mayHaveAttribute(row.name)) << row.tag << ": read already";
    }

    // On its own the pass reads each tag it looks at, as ever; ahead of the clean-up a tag with
    // no event name is left unread.
    const char* page =
        "<body><img src=\"cid:a\" alt='b'><a href=x onclick=y>t</a><p style=\"color:red\">p</p></body>";
    MevHTMLDocumentElement alone;
    alone.parse(page);
    alone.removeActiveContent();
    EXPECT_EQ(alone.getBody(false)->children()[0]->asTagElement()->ownedCount(), 2);
    DeleteMevHTMLElementAttributeProcessor events(nullptr, "onclick");
    events.setLeavesUnreadTags(true);
    MevHTMLDocumentElement document;
    document.parse(page);
    document.getBody(false)->applyProcessor(events, true);
    const std::vector<MevHTMLElement*>& children = document.getBody(false)->children();
    ASSERT_EQ(children.size(), 3U);
    EXPECT_EQ(children[0]->asTagElement()->ownedCount(), 0) << "no event name: left unread";
    EXPECT_EQ(children[1]->asTagElement()->getAttributes().size(), 1U) << "onclick removed";
    document.prepareForPrinting();
    for (MevHTMLElement* child : children)
        EXPECT_EQ(child->asTagElement()->ownedCount(), child == children[0] ? 0 : 1)
            << child->getName().c_str();
    EXPECT_TRUE(
        holds(writtenHtml(document),
              "<body><img src=\"cid:a\" alt=\"b\"><a href=\"x\">t</a><p style=\"color:red\">p</p></body>"))
        << writtenHtml(document);
    // Read again from the text when asked for.
    MevHTMLTagElement* image = children[0]->asTagElement();
    ASSERT_EQ(image->getAttributes().size(), 2U);
    EXPECT_STREQ(image->getAttributeValue("alt").c_str(), "b");
    EXPECT_STREQ(image->getOpenTag().c_str(), "<img src=\"cid:a\" alt=\"b\">");
}

} // namespace
} // namespace pelrano
