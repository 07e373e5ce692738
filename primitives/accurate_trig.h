// Sine and cosine in long double that depend on no C library: the argument
// reduced by pi/2 held to 192 bits, the Taylor series summed in pairs of
// long doubles (error-free transformations), so that the value before its
// one final rounding is within 2^-90 of the exact one relative (2^-110 away
// from the multiples of pi/2), where an ulp is 2^-63. The result is then
// the correctly rounded one except where the exact value lies that close to
// a half-way point between two long doubles.
#pragma once

namespace zelok {

/// sin and cos of `angle_rad`, exact to well below half an ulp before the
/// result's rounding, for |angle_rad| < 2^30; beyond, where no locator's
/// angle comes, the C library's sinl and cosl.
long double accurate_sin(long double angle_rad);
long double accurate_cos(long double angle_rad);

}  // namespace zelok
