#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

#include "framework/drawing/rect.h"

namespace pelrano {

class DrawingContext;

// The program's icons and their drawing. An icon resource is a PNG with alpha named
// "<number>.png" in the icon folder, or "<number>-<size>.png" for a picture drawn for one size
// (preferred when it exists). The folder defaults to ":/icons" (the resources embedded at build
// time). Icons are drawn over what lies beneath by their alpha, on screen and on paper.
// Main thread.

void setIconFolder(const QString& folder);
QString iconFolder();

// The icon best matching size x size: the picture made for that size, else the icon's picture
// scaled smoothly to the size. Null when the icon is missing or size is not positive.
QImage loadIconOfSize(std::int32_t number, std::int32_t size);

// left, top and a size of 32 (large) or 16 pixels, through the display scale.
Rect iconRect(std::int32_t left, std::int32_t top, bool large);

// Recently drawn icons, ready to draw: at most 30 entries, the most recently used last, the
// least recently used dropped when a 31st arrives.
class IconCache {
public:
    static constexpr std::size_t kMaxEntries = 30;

    // The picture of (number, large): 32 x 32 for large, else 16 x 16; loaded on first use.
    // Null when the icon is missing. The pointer lives until the next call on the cache.
    const QImage* fetch(std::int32_t number, bool large);
    bool contains(std::int32_t number, bool large) const;
    std::size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        std::int32_t number;
        bool large;
        QImage picture;
    };
    std::vector<Entry> m_entries;
};

IconCache& iconCache();

// Stretches an image into r (unscaled units) of a context (null: the current one) with a
// raster operation of three operands (drawing_context.h).
void drawDIB(const QImage& image, const Rect& r, DrawingContext* context, std::uint32_t rasterOperation);

// Draws an icon picture into r; when transform & 3 is not 0 the overlay icon (197) is drawn
// over it at the same place. Nothing for a null picture.
void drawIconDIBs(const QImage& picture, const Rect& r, int transform);
// The cached icon drawn into r; false when the icon is missing.
bool drawCachedIcon(std::int32_t number, const Rect& r, bool large, int transform);
// Draws an icon into r, or into (0, 0, 32, 32) when r is wider or taller than 50. Returns 0.
int drawIconInRect(const Rect& r, int transform, std::int32_t number);
void disposeIconCache();

inline constexpr std::int32_t kOverlayIconNumber = 197;

} // namespace pelrano
