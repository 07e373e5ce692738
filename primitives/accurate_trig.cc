#include "primitives/accurate_trig.h"

#include <cmath>

namespace zelok {

namespace {

/// An unevaluated sum hi + lo of two long doubles, |lo| at most half an ulp
/// of hi: 128 significant bits.
struct Wide {
  long double hi = 0.0L;
  long double lo = 0.0L;
};

/// a + b exactly, when |a| >= |b| or a is 0 (Dekker).
Wide fast_two_sum(long double a, long double b) {
  const long double sum = a + b;
  return {sum, b - (sum - a)};
}

/// a + b exactly, whatever their sizes (Knuth).
Wide two_sum(long double a, long double b) {
  const long double sum = a + b;
  const long double b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

/// a as two halves of 32 bits each, exactly (Veltkamp): their products
/// with each other are exact in a 64-bit significand.
Wide split(long double a) {
  constexpr long double factor = 0x1p32L + 1.0L;
  const long double scaled = factor * a;
  const long double hi = scaled - (scaled - a);
  return {hi, a - hi};
}

/// a x b exactly (Dekker), with no fused multiply-add.
Wide two_product(long double a, long double b) {
  const long double product = a * b;
  const Wide x = split(a);
  const Wide y = split(b);
  const long double error = ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {product, error};
}

Wide add(Wide a, Wide b) {
  Wide sum = two_sum(a.hi, b.hi);
  const Wide low = two_sum(a.lo, b.lo);
  sum = fast_two_sum(sum.hi, sum.lo + low.hi);
  return fast_two_sum(sum.hi, sum.lo + low.lo);
}

Wide multiply(Wide a, Wide b) {
  Wide product = two_product(a.hi, b.hi);
  return fast_two_sum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

Wide divide(Wide a, long double divisor) {
  const long double first = a.hi / divisor;
  const Wide back = two_product(first, divisor);
  const long double rest = ((a.hi - back.hi) - back.lo) + a.lo;
  return fast_two_sum(first, rest / divisor);
}

/// pi/2 in pieces of at most 32 significant bits: a whole number of
/// quadrants below 2^30 times any piece is exact. 192 bits in all.
constexpr long double half_pi_pieces[] = {
    0xc90fdaa2p-31L, 0x2168c234p-63L, 0xc4c6628bp-95L,
    0x80dc1cd1p-127L, 0x29024e08p-159L, 0x8a67cc74p-191L,
};
/// 2/pi to 64 bits: only picks the quadrant, which may be one off near a
/// boundary, leaving an angle a little beyond pi/4 that the series covers.
constexpr long double two_over_pi = 0xa2f9836e4e44152ap-64L;
/// Adding and taking away 1.5 x 2^63 rounds to a whole number.
constexpr long double round_to_whole = 0x1.8p63L;
/// Below this many radians the quadrant count stays below 2^30.
constexpr long double reduction_reach_rad = 0x1p30L;

/// An angle as quadrants (mod 4) and a rest within about +-pi/4.
struct Reduced {
  unsigned quadrant = 0;
  Wide rest_rad;
};

// Cody and Waite's reduction with the pieces: the first difference is
// exact (Sterbenz), and each further piece is added to the wide sum.
// Each sum is exact to 2^-128 of what is left at that piece, so the rest is
// within about 2^-160 absolute; near a multiple of pi/2 the rest of an angle
// below 2^30 stays above about 2^-70 (the long doubles there are 2^-63 of
// it apart), so it is within 2^-90 of it relative.
Reduced reduce(long double angle_rad) {
  const long double quadrants = (angle_rad * two_over_pi + round_to_whole) - round_to_whole;
  Wide rest = {angle_rad - quadrants * half_pi_pieces[0], 0.0L};
  for (int i = 1; i < 6; ++i) rest = add(rest, Wide{-(quadrants * half_pi_pieces[i]), 0.0L});
  const long long whole = static_cast<long long>(quadrants);
  return {static_cast<unsigned>(whole & 3), rest};
}

/// The Taylor coefficients (-1)^(n/2) / n! as wide numbers, n = 0 to 28:
/// at |x| <= 0.8 the first term left out is below 2^-112 of the sum.
constexpr int last_term = 28;

struct Coefficients {
  Wide of[last_term + 1];
  Coefficients() {
    Wide inverse_factorial{1.0L, 0.0L};
    for (int n = 0; n <= last_term; ++n) {
      if (n > 0) inverse_factorial = divide(inverse_factorial, n);
      of[n] = (n / 2) % 2 == 0 ? inverse_factorial : Wide{-inverse_factorial.hi, -inverse_factorial.lo};
    }
  }
};

const Coefficients& coefficients() {
  static const Coefficients table;
  return table;
}

/// The series of the terms n = first, first + 2, ... in x^2, by Horner.
Wide series(const Wide& square, int first) {
  const Coefficients& c = coefficients();
  int n = last_term - (last_term - first) % 2;
  Wide sum = c.of[n];
  for (n -= 2; n >= first; n -= 2) sum = add(multiply(sum, square), c.of[n]);
  return sum;
}

Wide sin_of_rest(const Wide& x) { return multiply(series(multiply(x, x), 1), x); }
Wide cos_of_rest(const Wide& x) { return series(multiply(x, x), 0); }

long double rounded(const Wide& value, bool negate) {
  const long double sum = value.hi + value.lo;
  return negate ? -sum : sum;
}

}  // namespace

long double accurate_sin(long double angle_rad) {
  // Zero keeps its sign, and what is not finite gives NaN.
  if (angle_rad == 0.0L || !std::isfinite(angle_rad)) return angle_rad == 0.0L ? angle_rad : angle_rad - angle_rad;
  if (std::fabs(angle_rad) >= reduction_reach_rad) return sinl(angle_rad);
  const Reduced r = reduce(angle_rad);
  const bool odd = (r.quadrant & 1) != 0;
  const Wide value = odd ? cos_of_rest(r.rest_rad) : sin_of_rest(r.rest_rad);
  return rounded(value, r.quadrant >= 2);
}

long double accurate_cos(long double angle_rad) {
  if (!std::isfinite(angle_rad)) return angle_rad - angle_rad;
  if (std::fabs(angle_rad) >= reduction_reach_rad) return cosl(angle_rad);
  const Reduced r = reduce(angle_rad);
  const bool odd = (r.quadrant & 1) != 0;
  const Wide value = odd ? sin_of_rest(r.rest_rad) : cos_of_rest(r.rest_rad);
  return rounded(value, r.quadrant == 1 || r.quadrant == 2);
}

}  // namespace zelok
