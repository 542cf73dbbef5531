/*
 * Beeps through the application object when there is one, else straight through Qt.
 */
#include "framework/shell_helpers.h"

#include <QApplication>

#include "framework/c_application.h"

namespace pelrano {

void systemBeep()
{
    if (CApplication* application = CApplication::instance())
        application->Beep();
    else
        QApplication::beep();
}

} // namespace pelrano
