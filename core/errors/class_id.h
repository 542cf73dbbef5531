#pragma once

#include <cstdint>

namespace pelrano {

// Run-time class identity of the framework's classes and of the program's exception.
// Every class that must be recognised at run time owns a small id from one counter; its
// first virtual operation (IsA / castTo) answers whether an object is of that class or
// derives from it, which makes down-casts checked.
using ClassId = std::int16_t;

// The program's exception always carries id 1; every other class takes the next free id
// the first time it asks (registerClassId is thread-safe, ids are never reused).
inline constexpr ClassId kAppExceptionClassId = 1;

ClassId registerClassId();

// An id handed out for a class this program does not contain: no object answers to it.
ClassId unusedClassId();

} // namespace pelrano
