#pragma once

#include <cstdint>

namespace pelrano {

// The program-wide idle sleep, in ticks of 1/60 s: the longest the event pump may wait for
// input before the next idle pass. Anything that wants an idle pass at once (a new command
// target, a new idle chore) sets it to 0. Main thread only; 0 at start.
std::int32_t idleSleep();
void setIdleSleep(std::int32_t ticks);

} // namespace pelrano
