#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/list.h"

namespace pelrano {

class SearchField;

// The search keys (RFC 3501 6.4.4) of a list of search criteria, after "UID SEARCH ": each
// criterion with a field code the mail search knows becomes one term (the "ne" code a group of
// SUBJECT, TO, CC, FROM and BODY joined by OR); the terms are joined by AND (side by side) or by
// OR, and a single outer group loses its parentheses. "CHARSET UTF-8" comes first; no term at
// all searches ALL.
//
// A value is a quoted string, or, when it holds CR, LF or a byte above 0x7E, a synchronising
// literal: the text is then cut after each literal marker ("{n}"), and the next piece starts with
// the literal's bytes; the pieces go to the server one continuation apart. A value holding NUL
// raises AppException kErrInvalidFormat ("IMAP_BAD_SEARCH_VALUE"); a date criterion whose value
// is no number of seconds since 2001 raises the core's kErrNotImplemented "Not implemented".
std::vector<std::string> buildSearchCommand(List<SearchField>& criteria, bool joinWithAnd);

} // namespace pelrano
