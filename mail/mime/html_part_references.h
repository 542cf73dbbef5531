#pragma once

#include <memory>
#include <vector>

namespace pelrano {

class EmailPart;

// Marks the attachments that a mail's HTML body shows, so that they are not listed again: the
// text of the first text/html part that is no attachment is searched for "<img" src, "<table"
// background and "<td" background references (tags of 1,000 characters or more and "data:"
// references skipped), each resolved to an attachment with data by "cid:" Content-ID (a space
// in it also tried as "_"), by file name, then by Content-Location; every attachment found gets
// EmailPart::kInBody. Nothing runs unless some attachment has an image file name. Linear in the
// text: each reference is resolved once through tables of the parts.
void markAttachmentsShownInHTML(std::vector<std::unique_ptr<EmailPart>>& parts);

} // namespace pelrano
