#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// A news text as the news pane shows it.
struct NewsText {
    // A web address written in the text: its characters [start, end) of `text`.
    struct Address {
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    // The plain text: tags dropped ("<br>", "<p>", "<div>", "<li>" and "<tr>" start a line, other
    // tags part words by a blank), character references decoded once (decodeCharacterReferences:
    // every named one of HTML and the numeric ones), then the feed's escaped leftovers "&quot;", "&#8220;",
    // "&#8221;" (a straight quotation mark), "&#8217;" (an apostrophe), "&#8212;" (a hyphen), "&#162;"
    // ("c") and last "&amp;" replaced. Runs of blanks are one blank, lines and the text trimmed;
    // a text of three or more lines becomes one line (a blank for each line feed).
    UString text;
    // The link a click opens: the last web address written in the text; without one the first
    // http or https "href" of an "<a" tag that does not contain "twitter", else the first such
    // "href"; empty without any. Other schemes (javascript:, file:) are never a link.
    std::string link;
    // The web addresses in the text, in order: from "http://" or "https://" up to the next white
    // space or the text's end. The pane shows them as links.
    std::vector<Address> addresses;
};

// Reduces one news item, which may hold HTML markup, for the news pane. Never raises.
NewsText newsTextOf(const UString& html);

} // namespace pelrano
