#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

namespace pelrano::test {

// The tests' Qt application: made on first use (offscreen platform, set by CTest), kept to the
// end of the process. Tests that draw or measure text call this first.
inline void ensureApplication()
{
    if (QCoreApplication::instance()) {
        // Fonts and painting need the GUI application; a bare core one would crash them.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            qFatal("framework tests need a QApplication, not a QCoreApplication");
        return;
    }
    static int argc = 1;
    static char name[] = "framework_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

} // namespace pelrano::test
