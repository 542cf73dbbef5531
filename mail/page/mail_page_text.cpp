#include "mail/page/mail_page_text.h"

#include "core/parsers/html_text.h"
#include "core/parsers/xml_text.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr std::int64_t kLongestConvertedText = 100000;

} // namespace

void wrapPlainTextAsHTML(UString& out, const UString& text, bool largeFont)
{
    const char* style = largeFont ? "font-size:18px;" : "font-family:Helvetica; font-size:16px; color:#000;";
    UString page("<html>\n<head>\n</head>\n<body style=\"");
    page += style;
    page += "\">";
    UString body;
    if (text.length() > kLongestConvertedText) {
        page += "<pre style=\"white-space:pre-wrap;";
        page += style;
        page += "\">";
        page += xmlEscape(text, body);
        page += "</pre>";
    } else {
        plainTextToHTML(body, text);
        page += body;
    }
    page += "\n</body>\n</html>";
    out = page;
}

void appendHeaderLine(UString& html, const UString& label, const UString& value, bool asHTML, bool bold)
{
    if (!asHTML) {
        if (!html.isEmpty())
            html += "\n";
        html += label;
        html += ": ";
        html += value;
        return;
    }
    UString escaped;
    html += "<b>";
    html += label;
    html += ": </b>";
    if (bold)
        html += "<b>";
    html += xmlEscape(value, escaped);
    if (bold)
        html += "</b>";
    html += "<br>\n";
}

} // namespace pelrano
