#include "framework/windows/open_windows_dump.h"

#include <QApplication>
#include <QMessageBox>

#include "core/bytes/data_file_io.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"

namespace pelrano {

std::string dumpOpenWindows()
{
    std::string dump;
    if (CDesktop* desktop = CDesktop::instance())
        desktop->ForEachWindow([&dump](CWindow& window) { dump += dumpViewTree(window); });
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible())
            dump += "QMessageBox title=" + dumpQuoted(box->windowTitle().toStdString()) +
                    " text=" + dumpQuoted(box->text().toStdString()) + "\n";
    }
    return dump;
}

bool writeOpenWindowsDump(const std::string& path)
{
    const std::string text = dumpOpenWindows();
    // Readers never see a half-written file: a temporary beside it is renamed over it.
    return fileio::replaceFileWithBytes(path, text, 0644).ok();
}

} // namespace pelrano
