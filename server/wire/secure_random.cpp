#include "server/wire/secure_random.h"

#include "core/system/system_utils.h"

namespace pelrano {

std::int32_t secureRandom15()
{
    std::uint16_t value = 0;
    fillRandomBytes(&value, sizeof value);
    return static_cast<std::int32_t>(value & 0x7FFF);
}

} // namespace pelrano
