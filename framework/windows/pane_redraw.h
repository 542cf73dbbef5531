#pragma once

#include <cstdint>

#include "framework/drawing/drawing_state.h"

namespace pelrano {

class CPane;
class CView;

// The background of top-level windows of their own (dialogs).
inline constexpr ColourValue kDialogBackground = 0xF8F8F8;

// Redraws a pane at once, with whatever its enclosing pane draws beneath it (a pane whose
// colour changed). A pane directly in its window is only invalidated (Refresh). Otherwise the
// pane's frame is erased (in the dialog background in a dialog, else in the current back
// colour) and the enclosure draws that area. Nothing off the main thread or for a pane not
// shown on screen.
void redrawThroughEnclosure(CPane& pane);

// Moves down by `delta` (with redraw) the panes of a window that lie at or below a line: every
// pane of the window's tree but `textPane`, visited depth first, each view before its
// subviews. With sameEnclosureOnly only the panes of textPane's enclosure are candidates and
// the line and their tops are in that enclosure's coordinates; otherwise every pane is, the
// line is taken less textPane's vertical origin and each top is its frame's top less its own
// vertical origin. A moved pane takes its subviews along, so they are not moved again.
void movePanesBelow(CView& window, std::int32_t line, std::int32_t delta, const CPane* textPane,
                    bool sameEnclosureOnly);

} // namespace pelrano
