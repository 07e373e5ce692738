// Sine and cosine in long double that depend on no C library: the argument
// reduced by pi/2 held to 190 bits, the series summed in pairs of long
// doubles (error-free transformations), so that the value before its one
// final rounding is within about 2^-110 of it relative. The result is then
// the correctly rounded one except where the exact value lies within that
// of a half-way point between two long doubles.
#pragma once

namespace zelok {

/// sin and cos of `angle_rad`, exact to well below half an ulp before the
/// result's rounding, for |angle_rad| < 2^30; beyond, where no locator's
/// angle comes, the C library's sinl and cosl.
long double accurate_sin(long double angle_rad);
long double accurate_cos(long double angle_rad);

}  // namespace zelok
