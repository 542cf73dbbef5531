#pragma once

#include <memory>

#include "framework/views/c_pane_border.h"

namespace pelrano {

// The focus frame a table puts on its scroll pane while it is the command target: a closed
// frame of pen 2 x 2 one pixel outside the pane's frame, drawn around the border it wraps
// (owned; may be null), which it gives back when the table resigns. Main thread.
class CTableBorder : public CPaneBorder {
public:
    explicit CTableBorder(std::unique_ptr<CPaneBorder> inner);

    CTableBorder* IsA(ClassId id) override;
    // The larger of the own and the wrapped border's rectangles.
    void GetOuterRect(Rect& rect) const override;
    // The wrapped border first, then the frame.
    void Draw(const Rect& frame) override;

    CPaneBorder* GetInner() const { return m_inner.get(); }
    std::unique_ptr<CPaneBorder> TakeInner() { return std::move(m_inner); }

    static ClassId classId();

private:
    std::unique_ptr<CPaneBorder> m_inner;
};

} // namespace pelrano
