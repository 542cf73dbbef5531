#pragma once

namespace pelrano {

// Writes "<file>:<line>: contract broken: <expression>" to standard error and aborts. Called by
// PELRANO_ASSERT only; writes with write(2) and takes no lock, so it works from any thread and
// with the heap in any state.
[[noreturn]] void contractBroken(const char* file, int line, const char* expression) noexcept;

} // namespace pelrano

// Checks a condition the code around it relies on and cannot go on without: a lock held, an index
// in range, the thread a class is used on. Always on, in release builds too: a broken contract
// stops the program at the line that found it rather than letting it corrupt the queue or a
// connection and fail far away. Not for what outside input can bring about: that gets an error.
#define PELRANO_ASSERT(condition)                                                                            \
    (static_cast<bool>(condition) ? static_cast<void>(0)                                                     \
                                  : ::pelrano::contractBroken(__FILE__, __LINE__, #condition))
