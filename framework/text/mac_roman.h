#pragma once

namespace pelrano {

// Mac OS Roman text as Windows code page 1252, for texts that came from old Macintosh files.
// Pure functions, any thread.

// Converts in place the Mac OS Roman letters and signs of the conversion table (Scandinavian,
// German, French, Spanish and Portuguese letters, the euro sign, the ordinal o, the registered
// sign and the guillemets) into the same characters of code page 1252; every other byte stays.
// Each byte is converted at most once, so a converted byte that is itself a Mac code of the
// table stays converted. `text` is NUL-terminated and must not be null.
void macRomanToAnsi(char* text);

// When *c equals `from` it becomes `to` and the answer is true; otherwise false.
bool replaceCharIf(char* c, char from, char to);

} // namespace pelrano
