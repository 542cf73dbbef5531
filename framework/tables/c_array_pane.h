#pragma once

#include <cstdint>

#include "framework/tables/c_table.h"

namespace pelrano {

class CArray;

// A table whose rows follow a framework array: row r shows item r + 1. The pane depends on
// its array and keeps one row per item through the array's notices ('ARR0' inserts, 'ARR1'
// deletes, 'ARR2' and 'ARR4' repaint); an array that is destroyed ('ARR3') is forgotten and
// the rows go. Draws by columns; made inside an enclosure it has one column, which keeps the
// pane's width. The array is owned only when SetArray says so. Main thread.
class CArrayPane : public CTable {
public:
    CArrayPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    // Deletes the array when owned, else stops depending on it.
    ~CArrayPane() override;

    CArrayPane* IsA(ClassId id) override;

    // Replaces the array (the old one is deleted when owned); the row count becomes the new
    // array's item count (0 without one).
    virtual void SetArray(CArray* array, bool owns);
    virtual CArray* GetArray() const { return m_array; }

    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;
    void ChangeSize(const Rect& delta, bool redraw) override;

    static ClassId classId();

private:
    // Stops depending on the array and deletes it when owned; the pane has none afterwards.
    void dropArray();

    CArray* m_array = nullptr;
    bool m_ownsArray = false;
};

} // namespace pelrano
