/*
 * Chooses Qt's platform from the environment, builds the application object, and stops exceptions
 * at notify, the point where Qt hands events to their receivers.
 */
#include "framework/loop/qt_application.h"

#include <cstdlib>

#include "framework/loop/kept_failure.h"

namespace pelrano {

QtApplication::QtApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool QtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        keepCurrentFailure();
        // The event counts as not handled; the failure itself waits in the kept slot.
        return false;
    }
}

void selectQtPlatform(bool serviceMode)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    const bool hasDisplay = (display != nullptr && *display != 0) || (wayland != nullptr && *wayland != 0);
    if (serviceMode || !hasDisplay)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool isScreenlessPlatform(const QString& platformName)
{
    return platformName == QStringLiteral("offscreen") || platformName == QStringLiteral("minimal");
}

std::unique_ptr<QtApplication> makeQtApplication(int& argc, char** argv, bool serviceMode)
{
    // QApplication's constructor reads QT_QPA_PLATFORM, so a later change would have no effect.
    selectQtPlatform(serviceMode);
    return std::make_unique<QtApplication>(argc, argv);
}

} // namespace pelrano
