#pragma once

#include <cstdint>
#include <memory>

#include "framework/views/c_3d_shadie.h"
#include "framework/views/c_pane_border.h"

namespace pelrano {

class CPane;

// The face colour of the 3D borders; every depth border sets it to the dialog background.
ColourValue threeDFaceColour();

// A pane border drawn as a bevel (a C3DShadie, owned) around the border's outer rectangle.
// With a dip, the pane paints its background inside the bevel (see CDip). The colour
// operations and the outline, depth and face operations act on the bevel. Main thread.
class CDepthBorder : public CPaneBorder {
public:
    // The pane is not owned; with `withDip` a CDip is appended to its environments. A margin
    // (h, v) other than (0, 0) becomes (-h, -v, h, v).
    CDepthBorder(CPane& pane, bool withDip, bool raised, std::int16_t depth, std::int16_t marginH,
                 std::int16_t marginV, std::uint32_t sides);

    CDepthBorder* IsA(ClassId id) override;

    // The bevel inside the outer rectangle of the frame, not filled.
    void Draw(const Rect& frame) override;
    void SetColorRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override;
    void SetColor(ColourValue colour) override;
    ColourValue GetColor() const override;

    // Rounded with corner n both ways (sides 0x20).
    void SetCornerRadius(std::int16_t n);
    // An outline ring outside the bevel; the margin grows (or shrinks) by 1 all round.
    void SetOutlined(bool outlined);
    bool IsOutlined() const;
    std::int16_t GetDepth() const;
    void SetFaceColor(ColourValue colour);
    ColourValue GetFaceColor() const;
    // Fills inside the bevel (the outer rectangle of the pane's frame less 2) with the face
    // colour, darkened for a sunken bevel; rounded for sides 0x20. The colour is kept.
    void FillBackground(CPane& pane);

    C3DShadie* GetShading() const { return m_shading.get(); }

    static ClassId classId();

private:
    std::unique_ptr<C3DShadie> m_shading;
    CPane* m_pane;
};

} // namespace pelrano
