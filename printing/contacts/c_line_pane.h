#pragma once

#include "framework/windows/c_pane.h"

namespace pelrano {

// A thin rule: draws a line one unit thick along its top edge, from its left end to its right
// end. Owned by its enclosure. Main thread.
class CLinePane : public CPane {
public:
    CLinePane(CView* enclosure, std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top);
    ~CLinePane() override;

    void Draw(const Rect& area) override;
};

} // namespace pelrano
