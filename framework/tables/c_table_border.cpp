/*
 * Frames a pane with its own pen around an optional inner border, leaving the drawing and
 * measuring of that frame to the base class and merging the inner border's extent with its own.
 */
#include "framework/tables/c_table_border.h"

#include <algorithm>

namespace pelrano {

ClassId CTableBorder::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTableBorder::CTableBorder(std::unique_ptr<CPaneBorder> inner) : CPaneBorder(0xF), m_inner(std::move(inner))
{
    SetPenSize(2, 2);
    SetMargin({-1, -1, 1, 1});
}

CTableBorder* CTableBorder::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTableBorder*>(CPaneBorder::IsA(id));
}

void CTableBorder::GetOuterRect(Rect& rect) const
{
    // Measured on a copy, so that the inner border starts from the caller's rectangle and not from
    // one already widened.
    Rect own = rect;
    CPaneBorder::GetOuterRect(own);
    if (m_inner != nullptr) {
        m_inner->GetOuterRect(rect);
        rect = {std::min(rect.left, own.left), std::min(rect.top, own.top), std::max(rect.right, own.right),
                std::max(rect.bottom, own.bottom)};
    } else {
        rect = own;
    }
}

void CTableBorder::Draw(const Rect& frame)
{
    if (m_inner != nullptr)
        m_inner->Draw(frame);
    CPaneBorder::Draw(frame);
}

} // namespace pelrano
