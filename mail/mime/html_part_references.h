#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelrano {

class EmailPart;

// Whether text[at, at + 4) is "cid:" in any case (a URL's scheme has no case).
bool isCidSchemeAt(std::string_view text, std::size_t at);

// The Content-ID a "cid:" address names, without angle brackets: what follows the scheme with
// its "%" escapes decoded, as a cid URL carries it (a "%" not followed by two hex digits stays);
// nothing when the address is no "cid:" address.
std::optional<std::string> cidAddressContentId(std::string_view address);

// Marks the attachments that a mail's HTML body shows, so that they are not listed again: the
// text of the first text/html part that is no attachment is searched for "<img" src, "<table"
// background and "<td" background references (tags of 1,000 characters or more and "data:"
// references skipped), each resolved to an attachment with data by "cid:" Content-ID
// (cidAddressContentId; a space in it also tried as "_"), by file name, then by Content-Location; every
// attachment found gets EmailPart::kInBody. Nothing runs unless some attachment has an image file name.
// Linear in the text: each reference is resolved once through tables of the parts.
void markAttachmentsShownInHTML(std::vector<std::unique_ptr<EmailPart>>& parts);

} // namespace pelrano
