#include "server/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "core/app_exception.h"

namespace pelrano {

std::int32_t secureRandom15()
{
    std::uint16_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwAppException(AppException(kErrUnexpected, "No random bytes", "secureRandom15"));
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<std::int32_t>(value & 0x7FFF);
}

} // namespace pelrano
