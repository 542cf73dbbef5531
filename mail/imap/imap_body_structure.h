#pragma once

#include <string>

namespace pelrano {

class CMIMEMessage;

// Deepest nesting of body structure groups that parseBodyStructure accepts.
inline constexpr int kMaxBodyStructureDepth = 64;

// Fills the message from the text of an IMAP BODY or BODYSTRUCTURE item without its outer
// parentheses (RFC 3501 7.4.2): one child part per parenthesised group, numbered as IMAP numbers
// sections ("1", "2", "1.2"; an empty group takes no number), each with Content-Type (and its
// parameters), Content-ID, Content-Transfer-Encoding and Content-Length; a multipart's subtype
// makes the part "multipart/<subtype>" with a boundary. Extension data is not read. At the end
// the top part's number is "1" without children and "0" with them.
//
// Malformed text stops the parse at the first token or group that cannot be read; what was built
// stays. Groups nested deeper than kMaxBodyStructureDepth raise AppException kErrInvalidFormat.
void parseBodyStructure(CMIMEMessage& message, const std::string& text);

} // namespace pelrano
