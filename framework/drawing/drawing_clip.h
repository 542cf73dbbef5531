#pragma once

#include <cstdint>

#include <QRegion>

#include "framework/drawing/rect.h"

namespace pelrano {

class WindowCanvas;

// Regions, clipping, invalidation and mouse positions of the drawing state. Rectangles are
// in unscaled units where they are drawn, in the prepared view's coordinates elsewhere.
// Main thread.

void setRegionToRect(QRegion& region, const Rect& r);
void clearRegion(QRegion& region);
// True when the region's bounding box is empty.
bool isRegionEmpty(const QRegion& region);
// True when the region is empty or one rectangle.
bool isRegionSimple(const QRegion& region);

// Clips the current context to the rectangle: scaled, moved by minus the prepared pane's
// origin times the scale (minus the context's window origin when the prepared view is not a
// pane), intersected with the base clip region. Nothing while printing or without a context.
void setClipRect(const Rect& r);
// Clips the current context to a copy of the region (logical coordinates) moved by minus the
// window origin, intersected with the base clip region.
void setClipRegion(const QRegion& region);
// The base clip region when there is one, else the context's clip, else the prepared view's
// frame; moved by the window origin (so in logical coordinates). Empty without a context.
void getClipRegion(QRegion& out);

// Invalidates (without erasing) or validates a rectangle or region of a window: moved by minus
// the prepared pane's origin when the prepared view is a pane, else by minus (h, v). A null
// window means the prepared view's; without any window nothing happens.
void invalidateRect(const Rect& r, std::int32_t h, std::int32_t v, WindowCanvas* window);
void validateRect(const Rect& r, std::int32_t h, std::int32_t v, WindowCanvas* window);
void invalidateRegion(const QRegion& region, std::int32_t h, std::int32_t v, WindowCanvas* window);
void validateRegion(const QRegion& region, std::int32_t h, std::int32_t v, WindowCanvas* window);

// Screen to local coordinates of the prepared view: client coordinates of its window, plus
// the prepared pane's origin. Without a prepared window only the origin applies.
void globalToLocal(Point& p);
void localToGlobal(Point& p);
// The cursor position in local coordinates.
void getMouse(Point& p);

// The framework's modifier key codes 0x37 (control), 0x38 (shift) and 0x3A (alt): true while that
// key is down; false for any other code.
bool isModifierKeyDown(int macKeyCode);

} // namespace pelrano
