/*
 * Rounds numbers and converts lengths between inches, millimetres and points with functions that
 * keep no state; of the conversions, only the one to inches rounds its result.
 */
#include "core/time/units.h"

#include <cmath>
#include <limits>

namespace pelrano {

std::int32_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are tested on the double, before the cast, because casting a value outside the
    // 32-bit range is undefined; 3e9 gives 2147483647.
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

double roundHalfAwayFromZero(double value)
{
    // Testing the fraction instead of adding 0.5 keeps a value just below a half from being pushed
    // up by the addition.
    const bool half = std::fabs(value - std::trunc(value)) >= 0.5;
    if (value >= 0)
        return half ? std::ceil(value) : std::floor(value);
    return half ? std::floor(value) : std::ceil(value);
}

double roundToDecimals(double value, int decimals)
{
    const double factor = std::pow(10.0, decimals);
    return roundHalfAwayFromZero(value * factor) / factor;
}

double inchesToMillimetres(double inches)
{
    return inches * 25.4;
}

double millimetresToInches(double millimetres)
{
    return roundToDecimals(millimetres * kInchesPerMillimetre, 2);
}

double millimetresToPoints(double millimetres)
{
    return 72 * millimetres * kInchesPerMillimetre;
}

double pointsToMillimetres(double points)
{
    return 25.4 * points * kInchesPerPoint;
}

} // namespace pelrano
