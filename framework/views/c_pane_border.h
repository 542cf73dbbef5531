#pragma once

#include <cstdint>

#include "core/errors/class_id.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/rect.h"

namespace pelrano {

// The border a pane may own, drawn by the pane's enclosure around the pane's frame, in window
// coordinates, before the pane's own content.
//
// Sides (bit set): 0x1 left, 0x2 top, 0x4 right, 0x8 bottom; 0xF a closed frame (which alone
// can have a shadow); 0x10 room for a frame but nothing drawn; 0x20 a rounded frame.
// Defaults: pen 1 x 1, shadow offset 2, 2, shadow size 0, 0 and off, corner 16 x 16, solid
// pattern, no margin, black, use colour on. Main thread.
class CPaneBorder {
public:
    explicit CPaneBorder(std::uint32_t sides = 0);
    CPaneBorder(const CPaneBorder&) = delete;
    CPaneBorder& operator=(const CPaneBorder&) = delete;
    virtual ~CPaneBorder() = default;

    virtual CPaneBorder* IsA(ClassId id);
    virtual void SetPattern(std::uint8_t pattern) { m_pattern = pattern; }
    virtual std::uint8_t GetPattern() const { return m_pattern; }
    // Any value other than 0xF switches the shadow off.
    virtual void SetSides(std::uint32_t sides);
    virtual std::uint32_t GetSides() const { return m_sides; }
    virtual void SetPenSize(std::int16_t h, std::int16_t v);
    virtual void GetPenSize(std::int16_t& h, std::int16_t& v) const;
    // Sides become 0xF; the shadow is on exactly when both sizes are non-zero.
    virtual void SetShadow(std::int16_t offsetH, std::int16_t offsetV, std::int16_t sizeH,
                           std::int16_t sizeV);
    virtual void GetShadow(std::int16_t& offsetH, std::int16_t& offsetV, std::int16_t& sizeH,
                           std::int16_t& sizeV) const;
    // Sides become 0x20 with this corner size.
    virtual void SetRounding(std::int16_t h, std::int16_t v);
    virtual void GetRounding(std::int16_t& h, std::int16_t& v) const;
    virtual void SetMargin(const Rect& margin) { m_margin = margin; }
    virtual void GetMargin(Rect& margin) const { margin = m_margin; }
    // The rectangle the border covers around a frame (changed in place): each margin value
    // added to its edge; then for sides 0xF, 0x10 and 0x20 the pen size on every side (and
    // the shadow size right and below when the shadow is on), for other sides the pen size
    // on each side present.
    virtual void GetOuterRect(Rect& rect) const;
    // Draws around a frame in the current context's coordinates and resets the pen after.
    virtual void Draw(const Rect& frame);
    virtual void SetColorRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    virtual void SetColor(ColourValue colour) { m_colour = colour; }
    virtual ColourValue GetColor() const { return m_colour; }
    // Whether the border is drawn in its colour (true) or in black.
    virtual void SetUseColor(bool use) { m_useColour = use; }
    bool UsesColor() const { return m_useColour; }

    bool HasShadow() const { return m_shadowOn; }

    static ClassId classId();

private:
    std::uint32_t m_sides;
    Point m_penSize{1, 1};
    Point m_shadowOffset{2, 2};
    Point m_shadowSize{0, 0};
    bool m_shadowOn = false;
    Point m_corner{16, 16};
    std::uint8_t m_pattern = kSolidPattern;
    Rect m_margin;
    ColourValue m_colour = 0;
    bool m_useColour = true;
};

} // namespace pelrano
