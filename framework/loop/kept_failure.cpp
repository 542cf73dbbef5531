/*
 * Carries a failure past code that exceptions must not cross: one slot per thread is filled in a
 * handler and thrown again later by raiseKeptFailure. It also reduces the exception being handled
 * to plain values.
 */
#include "framework/loop/kept_failure.h"

#include <new>
#include <utility>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"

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
    // Outside a handler this stores null, which empties the slot.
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
    std::exception_ptr failure = std::exchange(t_keptFailure, nullptr);
    std::rethrow_exception(failure);
}

FailureValues caughtFailureValues()
{
    try {
        // Rethrows to sort by type, so call this only inside a handler; with no active exception
        // it terminates the program.
        throw;
    } catch (const CException& e) {
        return {e.code, e.messageNumber, isFrameworkFailure(e, kSilentFailure)};
    } catch (const std::bad_alloc&) {
        return {kOutOfMemory, -1};
    } catch (...) {
        return {kErrUnexpected, 0};
    }
}

} // namespace pelrano
