#pragma once

#include <cstdint>

#include "framework/windows/c_pane.h"

namespace pelrano {

// What a progress bar shows: the filled width (-1 before the first value) of the total.
struct ProgressRecord {
    std::int16_t filled = -1;
    std::int16_t total = 0;
};

// Draws a progress bar 13 pixels high at (h, v): a frame in the current colour, inside it the
// filled part in dark grey (0x444444) from the left and the rest in light blue (0xCCCCFF).
// The current colour is kept.
void drawProgressRecord(const ProgressRecord& record, std::int32_t h, std::int32_t v);

// A thin horizontal progress bar 13 pixels high, fixed horizontally and following the
// enclosure's bottom. Main thread.
class CProgressBarPane : public CPane {
public:
    static constexpr std::int32_t kHeight = 13;

    CProgressBarPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
                     std::int32_t width);

    CProgressBarPane* IsA(ClassId id) override;

    // The filled width becomes total x fraction (truncated); a bar shown on screen redraws
    // at once when the fraction differs from what it showed.
    virtual void SetValue(double fraction);
    const ProgressRecord& GetRecord() const { return m_record; }

    void Draw(const Rect& area) override;

    static ClassId classId();

private:
    ProgressRecord m_record;
};

} // namespace pelrano
