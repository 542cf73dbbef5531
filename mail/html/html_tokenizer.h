#pragma once

#include <cstdint>

#include "core/text/char_string.h"

namespace pelrano {

class MevHTMLTagElement;

// The deepest nesting of open elements; a start tag below it becomes a childless element at
// the level of the open one (its tag text is kept).
constexpr int kMaxHtmlNesting = 512;

// Names of elements that never hold content: area, base, br, col, embed, hr, img, input, link,
// meta, param, source, track, wbr, and every name that begins with "!" (comments, declarations).
bool isVoidElementName(const CharString& name);
// Whether a start tag of that name closes an open "p".
bool closesParagraph(const CharString& name);
// False for a "td" or "tr" start tag inside a "td", and a "tr" or "table" inside a "tr".
bool canContain(const CharString& current, const CharString& name);
// The same for names given by their traits (html_element.h).
bool canContainTraits(std::uint32_t current, std::uint32_t name);

// Builds the tree of the HTML bytes [0, length) under `root`, in one forgiving pass: every tag
// keeps its source text, unclosed and stray tags are settled as the open elements say, the
// contents of script and style are raw text, and no byte of the input is dropped (a NUL becomes
// U+FFFD). Never fails on malformed input; only running out of memory raises.
void tokenizeHTML(const char* text, std::int64_t length, MevHTMLTagElement* root);

} // namespace pelrano
