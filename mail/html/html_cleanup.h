#pragma once

#include <string>

namespace pelrano {

// The removal passes are operations of MevHTMLDocumentElement (html_tag_element.h); this is
// the value they read from the program's data.

// The tracking logo's address from text/html_cleanup.txt; empty when it names none.
std::string trackingLogoAddress();

} // namespace pelrano
