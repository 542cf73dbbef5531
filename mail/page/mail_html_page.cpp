#include "mail/page/mail_html_page.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/errors/c_exception.h"
#include "core/parsers/html_text.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/text/string_list.h"
#include "framework/windows/menu_texts.h"
#include "mail/html/html_tag_element.h"
#include "mail/mime/email_part.h"
#include "mail/mime/email_summary.h"
#include "mail/page/mail_page_text.h"

namespace pelrano {

namespace {

constexpr std::int32_t kDateStyle = 0;
constexpr std::int32_t kDateWithoutSeconds = 18;

// Removes the base elements ("<base" in any case, then a blank, "/" or ">", through the next
// ">"), not longer names such as "<basefont", in one pass over the page.
void removeBaseTags(UString& page)
{
    const std::u16string& text = page.text();
    UString kept;
    std::int64_t copied = 0;
    std::int64_t from = 0;
    for (;;) {
        const std::int64_t start = page.indexOfIgnoreCase("<base", from, -1);
        if (start < 0)
            break;
        const std::int64_t close = page.indexOf(">", start, -1);
        if (close < 0)
            break;
        const char16_t next = text[static_cast<std::size_t>(start + 5)];
        if (next == u' ' || next == u'\t' || next == u'\r' || next == u'\n' || next == u'/' || next == u'>') {
            kept.appendWide(text.data() + copied, start - copied, page.getCodePage());
            copied = close + 1;
        }
        from = close + 1;
    }
    if (copied == 0)
        return;
    kept.appendWide(text.data() + copied, static_cast<std::int64_t>(text.size()) - copied,
                    page.getCodePage());
    kept.setCodePage(page.getCodePage());
    page = kept;
}

void appendLabelledLine(UString& block, const char* key, const UString& value, bool bold)
{
    if (value.isEmpty())
        return;
    appendHeaderLine(block, AppLanguage::lookup(key), value, true, bold);
}

// The Content-ID of a part without the blanks around it.
std::string contentIdField(EmailPart& part)
{
    UString value;
    std::string field = utf8Of(part.getHeader().getDecodedField(value, "Content-ID", false));
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.pop_back();
    const std::size_t start = field.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : field.substr(start);
}

// The parts a "cid:" reference can name: by Content-ID as it stands and, for an id in angle
// brackets, by the id inside them. Built once per page, so that each reference costs one
// look-up.
class PartsByContentId {
public:
    explicit PartsByContentId(EmailSummary& summary)
    {
        for (const std::unique_ptr<EmailPart>& part : summary.parts) {
            if (part->getHeader().findField("Content-ID") == nullptr)
                continue;
            const std::string field = contentIdField(*part);
            const std::size_t index = m_parts.size();
            m_parts.push_back(part.get());
            m_byField.emplace(field, index);
            if (field.size() > 2 && field.front() == '<' && field.back() == '>')
                m_byField.emplace(field.substr(1, field.size() - 2), index);
        }
    }

    // The first part whose Content-ID is the id, with or without angle brackets; else null.
    EmailPart* find(const std::string& id) const
    {
        const auto found = m_byField.find(id);
        return found != m_byField.end() ? m_parts[found->second] : nullptr;
    }

private:
    std::vector<EmailPart*> m_parts;
    std::unordered_map<std::string, std::size_t> m_byField; // the first part's index per text
};

std::string dataAddressOf(EmailPart& part)
{
    std::string type = utf8Of(part.getHeader().getContentType());
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.resize(semicolon);
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    if (type.empty() || type.find_first_of("\"'<> ") != std::string::npos)
        type = "application/octet-stream";
    DataBuffer& data = part.getData();
    std::string encoded(static_cast<std::size_t>(base64EncodeCapacity(data.length(), false)), '\0');
    const std::int64_t length = base64EncodeInto(reinterpret_cast<std::uint8_t*>(encoded.data()),
                                                 static_cast<std::int64_t>(encoded.size()), data.data(),
                                                 data.length(), false, nullptr);
    encoded.resize(static_cast<std::size_t>(length));
    return "data:" + type + ";base64," + encoded;
}

// Every "cid:" address of the page (after "=", a quote or "(") becomes the "data:" address of
// the part it names; one that names no part stays (the renderer shows nothing for it).
std::string inlineContentIdPictures(const std::string& html, EmailSummary& summary)
{
    const PartsByContentId parts(summary);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 4)) {
        if (at == 0 || std::string("=\"'(").find(html[at - 1]) == std::string::npos)
            continue;
        const std::size_t end = html.find_first_of("\"' >)\r\n\t", at + 4);
        const std::string id =
            html.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
        EmailPart* part = id.empty() ? nullptr : parts.find(id);
        if (part == nullptr)
            continue;
        out.append(html, copied, at - copied);
        out += dataAddressOf(*part);
        copied = end == std::string::npos ? html.size() : end;
    }
    out.append(html, copied, std::string::npos);
    return out;
}

} // namespace

bool renderEmailAsHTML(UString& page, DataSource& mime)
{
    EmailSummary summary;
    summary.readMIMEMessage(mime, EmailSummary::kLevelMessage, nullptr);
    return renderSummaryAsHTML(page, summary);
}

bool renderSummaryAsHTML(UString& page, EmailSummary& summary)
{
    emailBodyAsHTML(page, summary);
    if (page.isEmpty())
        return false;
    removeBaseTags(page);
    return true;
}

void emailBodyAsHTML(UString& page, EmailSummary& summary)
{
    page.clear();
    try {
        EmailPart* part = summary.getBodyPart(true);
        // A body part that cannot be read, or reads as nothing (a broken transfer encoding or
        // charset leaves no text), gives way to the plain text part when the mail has one.
        if (part != nullptr && (!part->getText(page, 0) || UString(page).trim().isEmpty())) {
            EmailPart* plain = summary.findPartOfType("text/plain", false);
            if (plain != nullptr && plain != part) {
                part = plain;
                page.clear();
                part->getText(page, 0);
            }
        }
        page.setCodePage(kCodePageUTF8);
        if (part != nullptr && (!part->hasContentType("text/html") || page.indexOf(">") < 0))
            wrapPlainTextAsHTML(page, page, false);
        ensureHTMLCharset(page, 0);
    } catch (const CException& failure) {
        // The failure's text is the program's and the mail's words: it is shown escaped.
        UString text;
        exceptionText(text, failure, "Error loading email message");
        UString escaped;
        page = "<p>";
        page += xmlEscape(text, escaped);
    }
}

void addEmailHeaderBlock(UString& page, EmailSummary& summary)
{
    UString block("<div style=\"background-color:white; width:100%\">");
    UString date;
    summary.getDateText(date, kDateStyle, kDateWithoutSeconds);
    appendLabelledLine(block, "EMAIL_FROM", summary.from, false);
    appendLabelledLine(block, "EMAIL_SUBJECT", summary.subject, true);
    appendLabelledLine(block, "EMAIL_DATE", date, false);
    appendLabelledLine(block, "EMAIL_TO", summary.to, false);
    appendLabelledLine(block, "EMAIL_CC", summary.cc, false);
    block += "\n\n";
    block += "<br>";
    block += "</div>";
    if (block.getCodePage() == 0)
        block.setCodePage(kCodePageUTF8);
    if (page.indexOfIgnoreCase("<body", 0, page.length()) < 0) {
        page.insert("<html>\n<head>\n</head>\n<body>\n", 0);
        page += "\n</body>\n</html>";
    }
    ensureHTMLCharset(page, block.getCodePage());
    const std::int64_t body = page.indexOfIgnoreCase("<body", 0, page.length());
    const std::int64_t close = body < 0 ? -1 : page.indexOf(">", body, page.length());
    page.insert(block, close < 0 ? 0 : close + 1);
}

bool makeMailPrintPage(const std::string& mime, bool withHeaders, std::string& page)
{
    DataBuffer data;
    data.appendBytes(mime.data(), static_cast<std::int64_t>(mime.size()));
    // One summary serves the body, the header block and the pictures: the mail is read once.
    EmailSummary summary;
    summary.readMIMEMessage(data, EmailSummary::kLevelMessage, nullptr);
    UString html;
    if (!renderSummaryAsHTML(html, summary))
        return false;
    if (withHeaders)
        addEmailHeaderBlock(html, summary);
    const std::string withPictures = inlineContentIdPictures(utf8Of(html), summary);
    // The renderer runs without scripts and network; the clean-up removes what would act anyway.
    MevHTMLDocumentElement document;
    document.parse(withPictures.c_str(), static_cast<std::int64_t>(withPictures.size()));
    document.prepareForPrinting();
    CharString cleaned;
    document.appendHTML(cleaned);
    page = "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n";
    page.append(cleaned.c_str(), static_cast<std::size_t>(cleaned.length()));
    return true;
}

} // namespace pelrano
