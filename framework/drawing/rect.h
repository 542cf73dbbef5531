#pragma once

#include <cstdint>

#include <QRect>
#include <QRegion>

namespace pelrano {

// A point of the framework: horizontal and vertical, signed 32-bit.
struct Point {
    std::int32_t h = 0;
    std::int32_t v = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle of the framework. The right and bottom edges lie outside, so the width is
// right - left and two rectangles that meet share no pixel: (0, 0, 10, 10) covers the pixels
// 0..9 each way, and a rectangle whose right is not above its left (or bottom not below its
// top) is empty.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }

    // The same pixels as a QRect (width right - left, height bottom - top).
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    static Rect fromQRect(const QRect& r)
    {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

inline bool pointsEqual(const Point& a, const Point& b)
{
    return a == b;
}

// out = (a, b).
inline void setPair(std::int32_t a, std::int32_t b, Point& out)
{
    out = {a, b};
}
inline void setPoint(Point& out, std::int32_t h, std::int32_t v)
{
    out = {h, v};
}
inline void copyPoint(const Point& source, Point& destination)
{
    destination = source;
}
inline void copyRect(const Rect& source, Rect& destination)
{
    destination = source;
}

// Left and right become the smaller and the larger of the two h, top and bottom those of the two v.
Rect setRectFromPoints(std::int32_t firstH, std::int32_t firstV, std::int32_t secondH, std::int32_t secondV);

// The intersection of a and b in out. True when they overlap; otherwise false and out is the
// empty rectangle (0, 0, 0, 0). An empty a or b never overlaps.
bool intersectRects(const Rect& a, const Rect& b, Rect& out);

// Shrinks by dh at the left and right and by dv at the top and bottom; negative values grow.
void insetRect(Rect& r, std::int32_t dh, std::int32_t dv);

// True when (h, v) lies inside: left <= h < right and top <= v < bottom.
bool pointInRect(std::int32_t h, std::int32_t v, const Rect& r);
inline bool pointInRect(const Point& p, const Rect& r)
{
    return pointInRect(p.h, p.v, r);
}

// The point clamped into the rectangle: each coordinate raised to the left (top) edge and
// lowered to the right (bottom) edge.
Point pinPointInRect(const Rect& r, Point p);

// Regions are Qt regions in the same pixel model.
bool rectInRegion(const Rect& r, const QRegion& region);
bool pointInRegion(std::int32_t h, std::int32_t v, const QRegion& region);

} // namespace pelrano
