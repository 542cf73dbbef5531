#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// Texts that come from outside the program (names, options and features the apps send, printer
// and file names from requests) reach a log line only through these, so that such a text can
// neither forge a log line nor hide in one or change how the line shows:
// - a backslash becomes "\\";
// - control characters (C0 with line breaks and tabs, DEL, C1) become "\xHH";
// - the line and paragraph separators, the direction marks, embeddings, overrides and isolates
//   (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), and a surrogate without its partner
//   become "\uHHHH".
// Every other character, accented and non-Latin letters included, stays as it is.
//
// Writes prefix + the escaped text to the program's log; `prefix` is the program's own text.
void logPeerText(const char* prefix, const UString& peerText);
// The escaped form alone.
UString escapeForLog(const UString& peerText);

} // namespace pelrano
