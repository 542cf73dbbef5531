#pragma once

#include <cstdint>
#include <functional>

#include "framework/views/c_control.h"

class QScrollBar;

namespace pelrano {

// Scroll part codes of the framework.
inline constexpr std::int16_t kScrollPageBack = 1;    // page up or left
inline constexpr std::int16_t kScrollPageForward = 2; // page down or right
inline constexpr std::int16_t kScrollLineBack = 3;    // line up or left
inline constexpr std::int16_t kScrollLineForward = 4; // line down or right
inline constexpr std::int16_t kScrollToStart = 5;
inline constexpr std::int16_t kScrollToEnd = 6;

// What a native scroll bar reports: the system's scroll codes.
enum ScrollCode : int {
    kLineUp = 0,
    kLineDown = 1,
    kPageUp = 2,
    kPageDown = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kToTop = 6,
    kToBottom = 7,
    kEndScroll = 8,
};

// A control over a QScrollBar child, 16 pixels thick. Thumb tracking is off: moving the thumb
// scrolls nothing until it is released, and the released thumb reports how far its value
// moved (the thumb procedure). Arrows, page areas and the to-start / to-end actions give the
// part codes 3, 4, 1, 2, 5 and 6 to the action procedure. The bar keeps the value the
// framework gives it: a click changes it only through what the procedures do. Main thread.
class CScrollBar : public CControl {
public:
    enum class Orientation { horizontal, vertical };
    using ThumbProc = std::function<void(CScrollBar&, std::int32_t)>;
    // The bar's width across its length; a scroll pane leaves this much room for it.
    static constexpr std::int32_t kThickness = 16;

    CScrollBar() = default;
    // Links the bar into the enclosure at (h, v) (enclosure coordinates), makes its widget
    // and adds it to the enclosure; the bar is visible when the enclosure is (its widget shows
    // whenever the bar is shown on screen).
    // Horizontal: length x 16, stretching horizontally and following the bottom; vertical:
    // 16 x length, following the right and stretching vertically.
    void Init(CView* enclosure, CBureaucrat* nextHandler, Orientation orientation, std::int32_t length,
              std::int32_t h, std::int32_t v);

    CScrollBar* IsA(ClassId id) override;

    void SetValue(std::int32_t value) override;
    std::int32_t GetValue() const override;
    // The range's top and bottom; the other end stays.
    void SetMaxValue(std::int32_t value) override;
    std::int32_t GetMaxValue() const override;
    void SetMinValue(std::int32_t value) override;
    std::int32_t GetMinValue() const override;

    virtual void SetThumbProc(ThumbProc thumb) { m_thumb = std::move(thumb); }
    // The thumb procedure with the delta, when there is one.
    void CallThumbProc(std::int32_t delta) override;
    // One report of the bar: the line, page and to-end codes become part codes for the action
    // procedure; kThumbPosition sets the bar to `position` and reports the difference to the
    // old value to the thumb procedure; every other code (thumb tracking too) is ignored.
    virtual void HandleScrollMessage(int code, std::int32_t position);
    // In a scroll pane: the pane's AdjustScrollMax.
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;

    Orientation GetOrientation() const { return m_orientation; }
    QScrollBar* NativeBar() const;

    static ClassId classId();

private:
    void MakeNative(Orientation orientation, std::int32_t length);
    void onAction(int action);

    Orientation m_orientation = Orientation::vertical;
    ThumbProc m_thumb;
};

} // namespace pelrano
