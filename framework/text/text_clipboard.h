#pragma once

#include <string>

namespace pelrano {

// The text panes' use of the system clipboard's plain text (UTF-16), straight through Qt's
// clipboard. Main thread.

// Whether the clipboard holds text (an empty text counts as none).
bool clipboardHasText();
// The clipboard's text; false (and the text empty) when it holds none.
bool readClipboardText(std::u16string& text);
// Empties the clipboard, then puts the text on it.
void writeClipboardText(const std::u16string& text);
void clearClipboard();

} // namespace pelrano
