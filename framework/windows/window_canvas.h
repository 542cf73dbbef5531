#pragma once

#include <cstdint>

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace pelrano {

// What dims a window that is not the desktop's front window: black at a quarter opacity over it.
inline constexpr std::uint32_t kDimmingColour = 0x40000000;

// The Qt widget of a framework window: it owns the window's backing image, which panes draw
// into through a drawing context, and shows it. The parts of it invalidated and not yet
// painted form its update region (window client coordinates). A drawing context on the
// backing image must end before the canvas is resized or painted, since both may replace the
// image. Main thread.
class WindowCanvas : public QWidget {
public:
    explicit WindowCanvas(QWidget* parent = nullptr);

    // The backing image, the size of the widget (ARGB32 premultiplied). A new or grown part
    // is white; what was drawn before a resize stays where it was.
    QImage& backingImage();

    // Adds the region to the update region and asks Qt to repaint it (without erasing).
    void invalidate(const QRegion& region);
    // Removes the region from the update region.
    void validate(const QRegion& region);
    const QRegion& updateRegion() const { return m_updateRegion; }
    // Moves the pixels of the backing image inside `area` by (dx, dy), cut to the area, and
    // answers the part of the area they no longer cover (to be drawn again). No drawing
    // context may be open on the backing image.
    QRegion scrollPixels(const QRect& area, int dx, int dy);
    // Whether the Qt widgets placed on the canvas (edit fields, lists, scroll bars, rich text, with
    // their own children) show dimmed by kDimmingColour, as the window's panes are: a sheet above
    // them darkens where they are, and follows widgets placed, moved or shown later. Off at first.
    void setChildrenDimmed(bool dimmed);
    bool childrenDimmed() const { return m_childrenDimmed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitBackingImage();

    QImage m_backing;
    QRegion m_updateRegion;
    bool m_childrenDimmed = false;
    // The sheet that dims the Qt widgets; made when first needed, a child of the canvas.
    QWidget* m_veil = nullptr;
};

} // namespace pelrano
