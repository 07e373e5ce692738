#pragma once

// Storing an extended value where the program keeps it: into a double, a
// single or a 16-bit count, each with its overflow a run error, and the
// floor that the conversions to whole numbers rest on.

#include <cmath>

#include "numeric/extended.h"

namespace zelok {

/// Raises run error `overflow`, the overflow of a stored number.
[[noreturn]] void fail_overflow();

/// Largest whole number not above x, exact. Below 2^63 in magnitude the cut
/// toward zero of the conversion to a 64-bit integer is exact, and one step
/// down makes it the floor of a negative x; beyond that every value is
/// whole already. Zeros keep their sign.
inline Extended num_floor(Extended x) {
  if (!(ext_fabs(x) < Extended(0x1p63))) return x;
  const Extended toward_zero = Extended(static_cast<long long>(x));
  if (toward_zero == x) return x;
  return toward_zero > x ? toward_zero - 1 : toward_zero;
}

/// x rounded to the nearest 16-bit count, ties to even; run error `overflow` outside
/// -32768..32767.
int to_count(Extended x);

/// x stored into a double (round to nearest, ties to even); run error `overflow` when
/// it is beyond the range of a double.
inline double store_double(Extended x) {
  const double stored = static_cast<double>(x);
  if (std::isinf(stored) && ext_isfinite(x)) [[unlikely]] fail_overflow();
  return stored;
}
/// x stored into a single; run error `overflow` beyond the range of a single.
inline float store_single(Extended x) {
  const float stored = static_cast<float>(x);
  if (std::isinf(stored) && ext_isfinite(x)) [[unlikely]] fail_overflow();
  return stored;
}

}  // namespace zelok
