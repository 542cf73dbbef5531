#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace pelrano::test {

// The tests' Qt application: made on first use (offscreen platform, set by CTest), kept to the
// end of the process. Tests that draw or measure text call this first.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "framework_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

} // namespace pelrano::test
