#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelrano {

// Numbers as files, protocols, headers, log lines and command lines carry them: a point before
// the fraction and no grouping, whatever locale the process runs under (Qt sets the C library's
// locale from the environment, so the plain C and C++ conversions would read and write a
// decimal comma under German, French or Russian settings). Only text shown to a person in the
// window follows the person's locale. This file is the one place that converts; the source
// check scripts/check-locale refuses the locale-bound conversions everywhere else.

// The number at the start of `text` as strtod reads it in the C locale: leading white space, an
// optional sign, the longest decimal (or hexadecimal, inf, nan) prefix. 0 without one. `used`
// (may be null) receives the count of bytes read, white space included; 0 when there is no
// number.
double readCNumber(std::string_view text, std::size_t* used = nullptr);

// `value` with `decimals` digits after the point, as "%.Nf" writes it in the C locale (0 or a
// negative count writes no fraction and no point).
std::string writeCNumber(double value, int decimals);

} // namespace pelrano
