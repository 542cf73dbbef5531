#include "mail/page/mail_html_page.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/parsers/html_text.h"
#include "core/parsers/xml_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/text/string_list.h"
#include "framework/windows/menu_texts.h"
#include "mail/html/html_tag_element.h"
#include "mail/mime/email_part.h"
#include "mail/mime/email_summary.h"
#include "mail/mime/html_part_references.h"
#include "mail/mime/mime_message.h"
#include "mail/page/mail_page_text.h"
#include "printing/html/preview_html.h"

namespace pelrano {

namespace {

constexpr std::int32_t kDateStyle = 0;
constexpr std::int32_t kDateWithoutSeconds = 18;
// The least a picture's file counts against the page's bound: the block it takes on disk.
constexpr std::int64_t kFileBlockBytes = 4096;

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

// The file name ending of a part's picture, from its content type, so that the browser knows
// the kinds it does not tell by their bytes (SVG, style sheets); "bin" for any other type.
const char* fileEndingOf(EmailPart& part)
{
    std::string type = utf8Of(part.getHeader().getContentType());
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.resize(semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    static const std::unordered_map<std::string, const char*> endings = {
        {"image/png", "png"},     {"image/apng", "png"},
        {"image/jpeg", "jpg"},    {"image/jpg", "jpg"},
        {"image/pjpeg", "jpg"},   {"image/gif", "gif"},
        {"image/webp", "webp"},   {"image/avif", "avif"},
        {"image/svg+xml", "svg"}, {"image/bmp", "bmp"},
        {"image/x-bmp", "bmp"},   {"image/x-ms-bmp", "bmp"},
        {"image/x-icon", "ico"},  {"image/vnd.microsoft.icon", "ico"},
        {"text/css", "css"},
    };
    const auto found = endings.find(type);
    return found != endings.end() ? found->second : "bin";
}

[[noreturn]] void raisePageTooLarge(std::int64_t maxPageBytes)
{
    UString message("The mail's page is larger than the ");
    message += maxPageBytes / (1024 * 1024);
    message += " MiB the renderer may take";
    throwAppException(AppException(kErrRange, message, "makeMailPrintPage"));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Whether the text at `at` is "srcset", in any case.
bool isSrcsetAt(const std::string& html, std::size_t at)
{
    constexpr std::string_view kName = "srcset";
    if (html.size() - at < kName.size())
        return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(html[at + i])) != kName[i])
            return false;
    }
    return true;
}

// The "cid:" pictures of a page (the scheme in any case, the id with its "%" escapes decoded),
// each part's data kept once, as a file beside the page. Each
// reference to a part becomes its file name, "pelrano-cid-N." and the ending of its type, so
// the browser shows it as any picture of a file, wherever it is named: a reference after "=", a
// quote or "(" (a src, poster, href or background attribute, a url(...) of a style), and every
// picture of a srcset value (of an img or of a picture's source). A reference that names no part
// stays (the renderer shows nothing for it). The names are the program's, never the mail's.
class PagePictures {
public:
    PagePictures(EmailSummary& summary, std::int64_t maxPageBytes)
        : m_parts(summary), m_maxPageBytes(maxPageBytes)
    {
    }

    // The page's text with its pictures named; at most two texts of its size are held at once.
    std::string namePictures(std::string html)
    {
        nameSrcsetPictures(html);
        nameReferences(html);
        return html;
    }

    // The bytes the pictures' files are counted at.
    std::int64_t dataBytes() const { return m_dataBytes; }

    // The files of the pictures referred to, their data taken from the mail's parts.
    std::vector<MailPageFile> takeFiles()
    {
        std::vector<MailPageFile> files;
        files.reserve(m_named.size());
        for (std::size_t i = 0; i < m_named.size(); ++i)
            files.push_back(MailPageFile{m_names[i], std::move(m_named[i]->getData())});
        m_named.clear();
        m_names.clear();
        return files;
    }

private:
    // Every reference after "=", a quote or "(".
    void nameReferences(std::string& html)
    {
        std::string out;
        std::size_t copied = 0;
        // Each ":" that ends a "cid" scheme, in any case.
        for (std::size_t colon = html.find(':', 3); colon != std::string::npos;
             colon = html.find(':', colon + 1)) {
            const std::size_t at = colon - 3;
            if (at == 0 || !isCidSchemeAt(html, at) ||
                std::string_view("=\"'(").find(html[at - 1]) == std::string_view::npos)
                continue;
            const std::size_t end = html.find_first_of("\"' >)\r\n\t", at + 4);
            const std::size_t idEnd = end == std::string::npos ? html.size() : end;
            if (replaceReference(html, at, idEnd, out, copied))
                colon = idEnd - 1;
        }
        keepNamed(html, out, copied);
    }

    // The pictures of every srcset value: the attribute's name in any case, "=" (blanks around
    // it allowed) and the value, quoted or not. The value is a list of pictures separated by
    // commas, each an address, then blanks and its size descriptor.
    void nameSrcsetPictures(std::string& html)
    {
        std::string out;
        std::size_t copied = 0;
        for (std::size_t at = html.find_first_of("sS"); at != std::string::npos;
             at = html.find_first_of("sS", at + 1)) {
            if (!isSrcsetAt(html, at))
                continue;
            std::size_t from = at + 6;
            while (from < html.size() && isBlank(html[from]))
                ++from;
            if (from >= html.size() || html[from] != '=')
                continue;
            ++from;
            while (from < html.size() && isBlank(html[from]))
                ++from;
            const char quote =
                from < html.size() && (html[from] == '"' || html[from] == '\'') ? html[from] : 0;
            if (quote != 0)
                ++from;
            std::size_t valueEnd =
                quote != 0 ? html.find(quote, from) : html.find_first_of(" \t\r\n\f>", from);
            if (valueEnd == std::string::npos)
                valueEnd = html.size();
            for (std::size_t picture = from; picture < valueEnd;) {
                while (picture < valueEnd && (isBlank(html[picture]) || html[picture] == ','))
                    ++picture;
                std::size_t addressEnd = picture;
                while (addressEnd < valueEnd && !isBlank(html[addressEnd]))
                    ++addressEnd;
                std::size_t idEnd = addressEnd;
                while (idEnd > picture && html[idEnd - 1] == ',')
                    --idEnd;
                if (isCidSchemeAt(html, picture))
                    replaceReference(html, picture, idEnd, out, copied);
                // The descriptor runs to the next comma of the value.
                const auto valueStop = html.begin() + static_cast<std::ptrdiff_t>(valueEnd);
                const std::size_t comma =
                    idEnd < addressEnd ? idEnd
                                       : static_cast<std::size_t>(
                                             std::find(html.begin() + static_cast<std::ptrdiff_t>(addressEnd),
                                                       valueStop, ',') -
                                             html.begin());
                picture = comma + 1;
            }
            at = valueEnd;
        }
        keepNamed(html, out, copied);
    }

    // html = out and what follows `copied` of html; html stays when nothing was replaced.
    static void keepNamed(std::string& html, std::string& out, std::size_t copied)
    {
        if (copied == 0)
            return;
        out.append(html, copied, std::string::npos);
        html = std::move(out);
    }

    // Replaces the reference "cid:ID" of html[at, idEnd) with the file name of the part it
    // names, copying what comes before it; false, and nothing done, when it names no part.
    bool replaceReference(const std::string& html, std::size_t at, std::size_t idEnd, std::string& out,
                          std::size_t& copied)
    {
        if (idEnd <= at + 4)
            return false;
        const std::optional<std::string> id =
            cidAddressContentId(std::string_view(html).substr(at, idEnd - at));
        EmailPart* part = id ? m_parts.find(*id) : nullptr;
        if (part == nullptr)
            return false;
        out.append(html, copied, at - copied);
        out += nameOf(*part);
        copied = idEnd;
        return true;
    }

    // The part's file name, given it at its first reference. Its file is counted against the
    // page's bound there, before the page is made: its data, and at least the block a file takes
    // on disk, so that a mail of many tiny pictures is bounded in files too.
    const std::string& nameOf(EmailPart& part)
    {
        const auto found = m_numbers.find(&part);
        if (found != m_numbers.end())
            return m_names[found->second];
        m_dataBytes += std::max(part.getData().length(), kFileBlockBytes);
        if (m_dataBytes > m_maxPageBytes)
            raisePageTooLarge(m_maxPageBytes);
        m_numbers.emplace(&part, m_named.size());
        m_named.push_back(&part);
        m_names.push_back("pelrano-cid-" + std::to_string(m_names.size()) + "." + fileEndingOf(part));
        return m_names.back();
    }

    const PartsByContentId m_parts;
    std::int64_t m_maxPageBytes;
    std::int64_t m_dataBytes = 0;
    std::unordered_map<const EmailPart*, std::size_t> m_numbers;
    std::vector<EmailPart*> m_named;
    std::vector<std::string> m_names;
};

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

bool makeMailPrintPage(const std::string& mime, bool withHeaders, MailPage& page, std::int64_t maxPageBytes)
{
    page = MailPage();
    // One summary serves the body, the header block and the pictures: the mail is read once,
    // from the caller's text as it stands (a copy of it would stay in the pool of large byte
    // blocks when it goes), into a message tree that goes as soon as the summary holds its
    // parts.
    EmailSummary summary;
    if (mime.empty()) {
        DataBuffer none;
        summary.readMIMEMessage(none, EmailSummary::kLevelMessage, nullptr);
    } else {
        CMIMEMessage message(mime.data(), static_cast<std::int64_t>(mime.size()));
        summary.fillFromMessage(message, EmailSummary::kLevelMessage);
    }
    UString html;
    if (!renderSummaryAsHTML(html, summary))
        return false;
    if (withHeaders)
        addEmailHeaderBlock(html, summary);
    // The page holds the body now; a part that no "cid:" reference can name (it has no
    // Content-ID) is not needed again, so its data goes.
    for (const std::unique_ptr<EmailPart>& part : summary.parts) {
        if (part->getHeader().findField("Content-ID") == nullptr) {
            const DataBuffer released(std::move(part->getData()));
        }
    }
    PagePictures pictures(summary, maxPageBytes);
    // Each stage's text is let go as soon as the next stage has it, so that the page's work
    // holds a few copies of the mail's size at a time, not one of each stage.
    std::string named = pictures.namePictures(utf8Of(html));
    html = UString();
    CharString cleaned;
    {
        // The renderer runs without scripts and network; the clean-up removes what would act
        // anyway. The document keeps copies of what it read, so the text it read goes first.
        MevHTMLDocumentElement document;
        document.parse(named.c_str(), static_cast<std::int64_t>(named.size()));
        std::string().swap(named);
        document.prepareForPrinting();
        document.appendHTML(cleaned);
    }
    constexpr std::string_view kPageStart = "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n";
    if (static_cast<std::int64_t>(kPageStart.size()) + cleaned.length() + pictures.dataBytes() > maxPageBytes)
        raisePageTooLarge(maxPageBytes);
    page.html.reserve(kPageStart.size() + static_cast<std::size_t>(cleaned.length()));
    page.html = kPageStart;
    page.html.append(cleaned.c_str(), static_cast<std::size_t>(cleaned.length()));
    page.files = pictures.takeFiles();
    return true;
}

} // namespace pelrano
