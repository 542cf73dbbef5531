#pragma once

#include <QApplication>
#include <QCoreApplication>

namespace pelrano::test {

// The tests' Qt application (offscreen platform, set by CTest), made on first use and kept to
// the end of the process.
inline void ensurePrintingApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "printing_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

} // namespace pelrano::test
