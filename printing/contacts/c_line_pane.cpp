#include "printing/contacts/c_line_pane.h"

#include "framework/drawing/drawing_state.h"

namespace pelrano {

CLinePane::CLinePane(CView* enclosure, std::int32_t width, std::int32_t height, std::int32_t left,
                     std::int32_t top)
    : CPane(enclosure, enclosure, width, height, left, top, SizingMode::fixed, SizingMode::fixed)
{
}

CLinePane::~CLinePane() = default;

void CLinePane::Draw(const Rect&)
{
    if (drawingState().context == nullptr)
        return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    GetSize(width, height);
    setPenSize(1, 1);
    moveTo(0, 0);
    lineTo(width, 0);
}

} // namespace pelrano
