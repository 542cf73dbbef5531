#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// Turns arbitrary text into a file name the file system accepts, and finds a name not yet taken in a
// folder by adding a counter. Names and paths are UStrings; the folder separator is "/".
// A name is limited to 255 bytes of its UTF-8 form (the form the name has on disk); shortening keeps
// the extension and never splits a surrogate pair. Only the unique-name search raises (AppException
// 105) when 100,000 numbered candidates in a row are taken.

inline constexpr int kMaxFileNameBytes = 255;

// False for every code below 0x20 and for : | ; < > ? * " / and backslash.
bool isValidFileNameChar(char16_t c);

// Makes the name valid in place: leading dots go unless allowLeadingDot; "/" becomes "-" and '"' becomes
// "'"; refused characters are removed; a name that ends up empty, ".", or ".." becomes " "; a name over
// the limit is shortened before its extension. True when nothing was removed or shortened (the two
// substitutions do not count).
bool sanitizeFileName(UString& name, bool allowLeadingDot);

// out = name made valid by sanitizeFileName; returns its result.
bool makeValidFileName(UString& out, const UString& name, bool allowLeadingDot);

// The next numbered candidate for the requested name: the valid name (leading dots never kept) with
// separator and counter before its extension ("photo-2.jpg", "notes-2"), shortened to fit the limit.
// The counter (set to 2 when below) is advanced by one. A null separator means "-".
void nextNumberedFileName(UString& out, const UString& requested, int& counter, const char* separator);

// Replaces the name by its valid form, numbered when folder/name exists already.
void uniqueFileName(UString& name, const UString& folder, const char* separator, bool allowLeadingDot);

// Makes the last "/"-separated component of the path valid and unique in its folder (a path without
// "/" is a name in the current folder).
void uniqueFilePath(UString& path, const char* separator, bool allowLeadingDot);

} // namespace pelrano
