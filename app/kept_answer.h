#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pelrano {

// A yes/no question whose answer is kept for `keepMillis` after it was asked: asking again
// within that time gives the kept answer without asking. The service manager's questions run
// systemctl, a process each time, and the idle task and the status display ask on every pass;
// their answers change only when someone installs, removes, starts or stops the service.
//
// `clock` gives monotonic milliseconds. The returned function owns what it needs; main thread.
inline std::function<bool()> keptAnswer(std::function<bool()> ask, std::function<std::int64_t()> clock,
                                        std::int64_t keepMillis)
{
    struct Kept {
        std::function<bool()> ask;
        std::function<std::int64_t()> clock;
        std::int64_t keepMillis = 0;
        bool known = false;
        bool value = false;
        std::int64_t askedAt = 0;
    };
    auto kept = std::make_shared<Kept>();
    kept->ask = std::move(ask);
    kept->clock = std::move(clock);
    kept->keepMillis = keepMillis;
    return [kept] {
        const std::int64_t now = kept->clock();
        if (!kept->known || now - kept->askedAt >= kept->keepMillis) {
            kept->value = kept->ask();
            kept->askedAt = now;
            kept->known = true;
        }
        return kept->value;
    };
}

} // namespace pelrano
