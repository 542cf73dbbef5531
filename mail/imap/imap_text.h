#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// Small texts of the IMAP client.

// The text between the first `open` and the next `close` after it; false (out empty) when either
// is missing or nothing lies between them.
bool textBetween(std::string& out, const std::string& text, const char* open, const char* close);

// The local calendar date of the time in the IMAP search form "dd-Mon-yyyy", with English month
// names whatever the locale.
std::string formatIMAPDate(std::time_t time);
// "NOT DELETED SINCE " and the date `days` days before `now`.
std::string sinceCriterion(std::int32_t days, std::time_t now);

// One LIST line ("* LIST (\HasNoChildren) "/" "INBOX"): its delimiter ("NIL" for none), its name
// with the delimiter turned into "/" and decoded from modified UTF-7, and its attributes. False
// for a line that is no LIST line or has no name.
bool parseListLine(const std::string& line, std::string& delimiter, UString& name, std::string& attributes);

// The server's name of a folder path ("/" between levels): each level in modified UTF-7 (RFC
// 3501 5.1.3), joined by the delimiter ("/" when none is known); with "." as the delimiter a dot
// inside a level is written as U+FF0E so that it does not split the level.
std::string encodeFolderName(const UString& path, const std::string& delimiter);

// Whether the word is an IMAP flag or keyword that can stand in a command as it is (RFC 3501
// 9: "flag-keyword" is an atom, a system flag a backslash and an atom).
bool isIMAPFlagWord(const std::string& word);

// A quoted string for a command argument (RFC 3501 4.3): backslash and double quote escaped.
std::string quoteIMAPString(const std::string& text);

} // namespace pelrano
