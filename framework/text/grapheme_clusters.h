#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pelrano {

// Where the grapheme clusters of a text begin: what a reader takes for one character (a letter
// with its marks, a Hangul syllable of conjoining jamo, an emoji with its skin tone, a sequence
// joined by zero-width joiners, a flag of two regional indicators or of a tag sequence, CR LF).
// ICU's character break iterator finds them, by Unicode's extended grapheme cluster rules.
//
// `out` gets the offsets of the boundaries of `text` read as a whole text, from 0 up to and
// including its size, in order. Whether an offset is a boundary depends on the units before it
// and the one at it alone, so a caller that holds a piece of a longer text, beginning at a
// boundary, may trust every boundary but the piece's end. Linear in the size of the text; a
// text of units below U+0300 (Latin, no combining marks) is answered without ICU. Without a
// working break iterator every offset but the one inside a surrogate pair is a boundary. Any
// thread (each has its iterator).
void graphemeBoundaries(std::u16string_view text, std::vector<std::size_t>& out);

} // namespace pelrano
