#include "startup/main_frame_window.h"

#include <QCloseEvent>

namespace pelrano {

MainFrameWindow::MainFrameWindow()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

void MainFrameWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainFrameWindow::restoreIfMinimised()
{
    if (isMinimized())
        showNormal();
}

void MainFrameWindow::setMainWindowSize(int width, int height)
{
    if (width > 0 && height > 0)
        setFixedSize(width, height);
}

void MainFrameWindow::closeEvent(QCloseEvent* event)
{
    // The window is never destroyed by closing: the clean-up does that when the program ends.
    event->ignore();
    if (m_hidesOnClose) {
        hide();
        return;
    }
    if (m_onClose)
        m_onClose();
}

} // namespace pelrano
