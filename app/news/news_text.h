#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// A news text as the news pane shows it.
struct NewsText {
    // The plain text: tags dropped ("<br>" and "<p>" as a blank), entities decoded (the XML
    // ones, numeric references, "&nbsp;" and "&apos;"), runs of white space one blank, trimmed.
    UString text;
    // The link a click opens: the first http or https address of the item (an "href" value, else
    // an address written in the text) that does not contain "twitter", else its first; empty
    // without one.
    std::string link;
};

// Reduces one news item, which may hold HTML markup, for the news pane. Never raises.
NewsText newsTextOf(const UString& html);

} // namespace pelrano
