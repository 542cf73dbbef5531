#pragma once

#include <cstdint>

namespace pelrano {

class CPane;
class CWindow;

// Fits a window's height to the text of one of its edit panes: the window and the pane grow
// or shrink by the difference between the height the pane's text needs (its lines with their
// leading and the edit widget's margins, CEditText::GetTextHeight) and the pane's interior height,
// and the panes below the pane's old bottom move by the same amount. The window never becomes
// taller than the desktop's height less 20 (its minimum height is lowered when needed); a pane
// left without height is hidden. With growOnly, nothing shrinks. With sameEnclosureOnly only
// the pane's siblings move, else every pane below the window (movePanesBelow, pane_redraw.h).
// False when the pane is not an edit text or nothing changed. Main thread.
bool fitWindowToText(CWindow& window, CPane* textPane, bool growOnly, bool sameEnclosureOnly);

} // namespace pelrano
