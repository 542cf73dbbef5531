#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The program-wide empty string: what functions that return a reference to "no text" return.
// Nobody writes to it.
extern const UString emptyString;

// a + separator + b in one of five temporary strings, used round-robin (the first call fills slot 1).
// The returned reference stays valid until five further calls on the same thread (each thread has its
// own ring); callers use the result at once or copy it. The C texts are read with detection.
const UString& concatTemp(const UString& a, const UString& b, const UString& separator);
const UString& concatTemp(const char* a, const char* b);
const UString& concatTemp(const UString& a, const char* b);
const UString& concatTemp(const UString& a, const UString& b);

} // namespace pelrano
