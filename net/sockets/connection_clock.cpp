#include "net/sockets/connection_clock.h"

#include "core/time/date_time.h"

namespace pelrano {

namespace {

class SystemConnectionClock final : public ConnectionClock {
public:
    std::int64_t nowMillis() const override { return pelrano::nowMillis(); }
};

} // namespace

ConnectionClock& systemConnectionClock()
{
    static SystemConnectionClock clock;
    return clock;
}

} // namespace pelrano
