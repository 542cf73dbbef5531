#include "framework/drawing/rect.h"

#include <algorithm>

namespace pelrano {

Rect setRectFromPoints(std::int32_t firstH, std::int32_t firstV, std::int32_t secondH, std::int32_t secondV)
{
    return {std::min(firstH, secondH), std::min(firstV, secondV), std::max(firstH, secondH),
            std::max(firstV, secondV)};
}

bool intersectRects(const Rect& a, const Rect& b, Rect& out)
{
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    if (a.isEmpty() || b.isEmpty() || r.isEmpty()) {
        out = Rect{};
        return false;
    }
    out = r;
    return true;
}

void insetRect(Rect& r, std::int32_t dh, std::int32_t dv)
{
    r.left += dh;
    r.right -= dh;
    r.top += dv;
    r.bottom -= dv;
}

bool pointInRect(std::int32_t h, std::int32_t v, const Rect& r)
{
    return h >= r.left && h < r.right && v >= r.top && v < r.bottom;
}

Point pinPointInRect(const Rect& r, Point p)
{
    p.h = std::min(std::max(p.h, r.left), r.right);
    p.v = std::min(std::max(p.v, r.top), r.bottom);
    return p;
}

bool rectInRegion(const Rect& r, const QRegion& region)
{
    return !r.isEmpty() && region.intersects(r.toQRect());
}

bool pointInRegion(std::int32_t h, std::int32_t v, const QRegion& region)
{
    return region.contains(QPoint(h, v));
}

} // namespace pelrano
