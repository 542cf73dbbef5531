#pragma once

#include <cstdint>
#include <exception>

namespace pelrano {

// The failure kept from inside a dispatch. A failure must never cross Qt's dispatch (Qt's
// own frames are not built to be unwound), so every place where Qt calls into the framework
// (the Qt application's notify, the event pump's DispatchEvent) catches whatever escapes,
// keeps it here and returns normally; the event pump raises it again once the dispatch has
// returned, on the run loop's side. When several failures arise before that, the last one
// wins. Kept per thread: the loop of each thread raises only its own.

// Keeps `failure` (replacing any kept one). A null pointer clears the slot.
void keepFailure(std::exception_ptr failure);

// Keeps the exception being handled (call it inside a catch block).
void keepCurrentFailure();

bool hasKeptFailure();

// When a failure is kept: clears the slot and raises it again with its own type. Otherwise
// nothing.
void raiseKeptFailure();

// The code and message number of the failure being handled (call it inside a catch block).
// Failures that are not the framework's own count as out of memory (std::bad_alloc) or as an
// unexpected error.
struct FailureValues {
    std::int32_t code;
    std::int32_t messageNumber;
    // The framework's silent failure (isFrameworkFailure with kSilentFailure): no report.
    bool silent = false;
};
FailureValues caughtFailureValues();

} // namespace pelrano
