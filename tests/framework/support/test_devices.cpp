/*
 * Hands out one keyboard and one mouse, each built by the first call and returned again by later
 * ones.
 */
#include "framework/support/test_devices.h"

#include <QInputDevice>
#include <QPointingDevice>

namespace pelrano::test {

const QInputDevice* testKeyboard()
{
    static const auto* device =
        new QInputDevice(QStringLiteral("test keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    return device;
}

const QPointingDevice* testMouse()
{
    // Its system id 2 differs from the keyboard's 1; it has one point and three buttons.
    static const auto* device =
        new QPointingDevice(QStringLiteral("test mouse"), 2, QInputDevice::DeviceType::Mouse,
                            QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
    return device;
}

} // namespace pelrano::test
