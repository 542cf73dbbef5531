/*
 * Holds one exception per thread until raiseKeptFailure throws it on that same thread; keeping
 * another replaces the first.
 */
#include "framework/kept_failure.h"

#include <utility>

namespace pelrano {

namespace {
thread_local std::exception_ptr t_keptFailure;
}

void keepFailure(std::exception_ptr failure)
{
    t_keptFailure = std::move(failure);
}

void keepCurrentFailure()
{
    t_keptFailure = std::current_exception();
}

bool hasKeptFailure()
{
    return static_cast<bool>(t_keptFailure);
}

void raiseKeptFailure()
{
    if (!t_keptFailure)
        return;
    // Emptied before the throw, so the same failure is not raised twice.
    std::exception_ptr failure = std::exchange(t_keptFailure, nullptr);
    std::rethrow_exception(failure);
}

} // namespace pelrano
