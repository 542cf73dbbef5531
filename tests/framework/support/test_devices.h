#pragma once

class QInputDevice;
class QPointingDevice;

namespace pelrano::test {

// Input devices of the tests' own events. Qt's primary devices, made on demand, would be
// destroyed with the application at exit after Qt's device registry is gone; these live until
// the process ends.
const QInputDevice* testKeyboard();
const QPointingDevice* testMouse();

} // namespace pelrano::test
