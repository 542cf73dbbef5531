#pragma once

#include <cstdint>

namespace pelrano {

// Rounding and the length units of page layout: 1 inch = 25.4 mm, 1 point = 1/72 inch.

inline constexpr double kMillimetresPerInch = 25.4;
inline constexpr double kInchesPerMillimetre = 0.03937007874015748;
inline constexpr double kInchesPerPoint = 0.013888888888888888;

// The nearest whole number, halves away from zero (2.5 -> 3, -2.5 -> -3).
double roundHalfAwayFromZero(double value);
// The value truncated toward zero (2.7 -> 2, -2.7 -> -2), held inside the 32-bit range (NaN
// gives 0).
std::int32_t truncated(double value);
// The value rounded to `decimals` decimals, halves away from zero.
double roundToDecimals(double value, int decimals);

double inchesToMillimetres(double inches);
// Rounded to 2 decimals (210 mm -> 8.27).
double millimetresToInches(double millimetres);
double millimetresToPoints(double millimetres);
double pointsToMillimetres(double points);

} // namespace pelrano
