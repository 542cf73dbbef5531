/*
 * A fixed set of five parts, an HTML body and four attachments, is given to
 * markAttachmentsShownInHTML, and the kInBody flags that result are read as a row of digits. The
 * tests cover which references in the HTML count, when nothing is marked at all, and a body with
 * very many tags. Flags are set on the parts themselves, so each run needs a newly built set.
 */
#include "mail/mime/html_part_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mime/email_part.h"
#include "mail/mime/mime_message.h"

namespace pelrano {
namespace {

// The text and the message end with this function while the part lives on, so the part must not
// depend on either of them.
std::unique_ptr<EmailPart> referencedPart(const std::string& head, const std::string& body)
{
    const std::string text = head + "\r\n" + body;
    const CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
    return std::make_unique<EmailPart>(message, false);
}

// The order fixes the digits in the expected strings: HTML, logo.png, bg.jpg, doc.pdf, empty.gif.
std::vector<std::unique_ptr<EmailPart>> mailParts(const std::string& html)
{
    std::vector<std::unique_ptr<EmailPart>> parts;
    parts.push_back(referencedPart("Content-Type: text/html; charset=utf-8\r\n", html));
    parts.push_back(referencedPart("Content-Type: image/png\r\nContent-ID: <logo 1@x>\r\n"
                                   "Content-Disposition: attachment; filename=logo.png\r\n",
                                   "png"));
    parts.push_back(referencedPart(
        "Content-Type: image/jpeg\r\nContent-Disposition: attachment; filename=bg.jpg\r\n", "jpg"));
    parts.push_back(referencedPart("Content-Type: application/pdf\r\nContent-Location: http://x/doc.pdf\r\n"
                                   "Content-Disposition: attachment; filename=doc.pdf\r\n",
                                   "pdf"));
    parts.push_back(referencedPart("Content-Type: image/gif\r\nContent-ID: <empty@x>\r\n"
                                   "Content-Disposition: attachment; filename=empty.gif\r\n",
                                   ""));
    return parts;
}

std::string marks(const std::vector<std::unique_ptr<EmailPart>>& parts)
{
    std::string out;
    for (const auto& part : parts)
        out += part->testFlag(EmailPart::kInBody) ? '1' : '0';
    return out;
}

TEST(HtmlPartReferences, MarksWhatTheBodyShows)
{
    // Case is ignored in the tag, the attribute and cid, but not in the id itself. Escapes are
    // decoded, and the incomplete %2 matches nothing. bg.jpg is found by its file name, doc.pdf by
    // its Content-Location, and empty.gif is never marked because it has no data. The last two
    // tags are 1008 and 998 characters long, so the length up to which a tag is read lies between
    // them.
    const std::pair<std::string, std::string> cases[] = {
        {"<img src=\"cid:logo 1@x\">", "01000"},
        {"<IMG SRC=\"CID:logo 1@x\">", "01000"},
        {"<img src=\"cid:LOGO 1@x\">", "00000"},
        {"<img src=\"cid:logo%201@x\">", "01000"},
        {"<img src=\"Cid:logo%201%40x\">", "01000"},
        {"<img src=\"cid:logo%2\">", "00000"},
        {"<table background=\"bg.jpg\"><td background=\"http://x/doc.pdf\">", "00110"},
        {"<img src=\"data:cid:logo 1@x\">", "00000"},
        {"<img src=\"cid:empty@x\">", "00000"},
        {"<img " + std::string(990, ' ') + "src=\"bg.jpg\">", "00000"},
        {"<img " + std::string(980, ' ') + "src=\"bg.jpg\">", "00100"},
    };
    for (const auto& [html, expected] : cases) {
        // Shortened because two of the bodies are mostly blanks, about a thousand of them.
        SCOPED_TRACE(html.substr(0, 60));
        auto parts = mailParts(html);
        markAttachmentsShownInHTML(parts);
        EXPECT_EQ(marks(parts), expected);
    }
}

TEST(HtmlPartReferences, NothingRunsWithoutAnImageAttachmentOrHtml)
{
    std::vector<std::unique_ptr<EmailPart>> parts;
    // The body names doc.pdf, but no attachment is an image, so the search is skipped and the flag
    // stays off. Beside images the same kind of attachment is marked, as the table case above
    // shows.
    parts.push_back(referencedPart("Content-Type: text/html\r\n", "<img src=\"doc.pdf\">"));
    parts.push_back(referencedPart("Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                                   "filename=doc.pdf\r\n",
                                   "pdf"));
    markAttachmentsShownInHTML(parts);
    EXPECT_EQ(marks(parts), "00");
}

TEST(HtmlPartReferences, ManyTagsAreMarkedInOnePass)
{
    // 20,000 tags point at just two attachments, so repeated references must cost little and leave
    // the same two marks.
    std::string html;
    for (int i = 0; i < 10000; ++i)
        html += "<img src=\"cid:logo 1@x\"><img src=\"bg.jpg\">";
    auto parts = mailParts(html);
    markAttachmentsShownInHTML(parts);
    EXPECT_EQ(marks(parts), "01100");
}

} // namespace
} // namespace pelrano
