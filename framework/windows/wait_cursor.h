#pragma once

#include <QApplication>

namespace pelrano {

// The wait cursor over the whole application while the object lives; the cursor before it
// comes back when it goes, also when what it guards raises. Nothing without an application.
// Main thread.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qApp != nullptr)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qApp != nullptr)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace pelrano
