#pragma once

#include <QApplication>

#include <memory>

namespace pelrano {

// The program's Qt application object: always a QApplication (widgets, fonts and painting
// work the same with or without a display). Its notify keeps every failure that escapes an
// event handler (kept_failure.h) instead of letting it unwind through Qt; the event pump
// raises it again after the step.
//
// Thread: made on the program's main thread before the framework's application object
// (whose event loop needs Qt's dispatcher). argc and argv must outlive it.
class QtApplication : public QApplication {
public:
    QtApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Selects Qt's offscreen platform (QT_QPA_PLATFORM=offscreen) when `serviceMode` is set or
// when there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set); otherwise leaves the
// environment as it is. Must run before the Qt application is made.
void selectQtPlatform(bool serviceMode);

// Whether a Qt platform has no screen a user looks at (Qt's "offscreen" and "minimal"): nobody
// answers a window shown there.
bool isScreenlessPlatform(const QString& platformName);

// selectQtPlatform, then the Qt application.
std::unique_ptr<QtApplication> makeQtApplication(int& argc, char** argv, bool serviceMode);

} // namespace pelrano
