#pragma once

#include <cstdint>

#include "framework/views/c_mouse_task.h"

namespace pelrano {

class CTable;

// The mouse task that extends a table's selection while the pointer is dragged over its
// cells. The modes come from the click's modifiers and the table's selection options:
// control mode (control held) toggles cells, rectangle mode (shift held or option 8, without
// option 1 or control) selects the rectangle from an anchor cell, add mode (control or option
// 4, without option 1) adds cells instead of moving the selection.
//
// The click itself is the table's: the task starts acting once the pointer has left the
// clicked cell, so a click without a drag never extends the selection. Points are the
// table's frame coordinates. The table must outlive the task. Main thread.
class CTableDragger : public CMouseTask {
public:
    CTableDragger();

    CTableDragger* IsA(ClassId id) override;

    void Init(CTable* table, std::uint32_t modifiers, std::uint32_t options);
    // With shift and a selection: its top-left cell, or its bottom-right one when the click
    // lies above or left of the top-left cell or on it; otherwise the clicked cell.
    virtual void SetAnchor(const Point& point, const Point& cell);

    // Remembers the start; the selection changes only once the pointer leaves its cell.
    void BeginTracking(const Point& start) override;
    // Scrolls towards the point; on a new cell selects by the modes.
    void KeepTracking(const Point& current, const Point& previous, const Point& start) override;

    bool rectangleMode() const { return m_rectangleMode; }
    bool addMode() const { return m_addMode; }
    bool controlMode() const { return m_controlMode; }
    Point anchor() const { return m_anchor; }

    static ClassId classId();

private:
    // The selection change of the drag's first cell.
    void startDrag(const Point& start);

    CTable* m_table = nullptr;
    std::uint32_t m_options = 0;
    std::uint32_t m_modifiers = 0;
    Point m_anchor;
    Point m_lastCell{-1, -1};
    Point m_startCell{-1, -1};
    bool m_rectangleMode = false;
    bool m_addMode = false;
    bool m_controlMode = false;
    bool m_firstWasSelected = false;
    bool m_started = false;
};

} // namespace pelrano
