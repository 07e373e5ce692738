#include "numeric/trig.h"

#include <array>
#include <bit>
#include <cstdint>

#include "numeric/error_free.h"
#include "numeric/trig_tables.h"

// The double-double phases of the sine, cosine and arctangent, and the
// functions that run the phases in turn. Built with -ffp-contract=off.
//
// Notation: u = 2^-53; "dd" is a double-double of numeric/error_free.h,
// whose operations have relative errors below 2^-104 (add), 2^-105 (add a
// double), 2^-104 (multiply by a double), 2^-103 (multiply) and 2^-101
// (divide). The tables (trig_tables.h) are the dd nearest to their values,
// within 2^-106 of them relative (made by make_trig_tables.cc from a 300-bit
// evaluation, made again and compared by trig_tables_test.cc). A polynomial
// of degree d evaluated by Horner's rule in doubles, with coefficients rounded to
// doubles, on an argument with relative error 2^-52, is within
// (2d + 3) u of its value relative when its terms fall by a factor 2^-8 or
// more each (every operation, coefficient and the argument add at most u
// to the relative error of a sum dominated by its first term).
//
// The tests measure each phase's error against its margin with GNU MPFR:
// numeric/trig_test.cc on hard cases and random arguments,
// geo/locator_trig_test.cc on every argument that the locators give.

namespace zelok::trig {

namespace {

using error_free::DoubleDouble;
using error_free::add;
using error_free::divide;
using error_free::fast_two_sum;
using error_free::multiply;
using error_free::negate;
using error_free::sloppy_add;
using error_free::two_product;
using error_free::two_sum;
using trig_tables::arctangent_series;
using trig_tables::arctangent_table;
using trig_tables::coarctangent_table;
using trig_tables::cosine_series;
using trig_tables::quarter_sine_table;
using trig_tables::sine_series;

/// 2^n as a double, for n from -1022 to 1023.
double power_of_two(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

/// The nearest whole number of |y| < 2^51, ties to even, as a double: the
/// sum with 1.5 x 2^52 has no fraction bits left.
double nearest_whole(double y) {
  constexpr double shifter = 0x1.8p52;
  return (y + shifter) - shifter;
}

int exponent_of(ExtendedBits x) { return (x.sign_exponent & extended_exponent_mask) - extended_exponent_bias; }
bool is_negative(ExtendedBits x) { return (x.sign_exponent & extended_sign_bit) != 0; }
ExtendedBits with_sign(ExtendedBits x, bool negative) {
  x.sign_exponent = static_cast<std::uint16_t>((x.sign_exponent & extended_exponent_mask) | (negative ? extended_sign_bit : 0));
  return x;
}

/// |x| of a normal extended number of exponent -1000 to 1000, exactly: its
/// top 53 significand bits and the 11 below.
DoubleDouble magnitude_of(ExtendedBits x) {
  const int e = exponent_of(x);
  return fast_two_sum(static_cast<double>(static_cast<std::int64_t>(x.significand >> 11)) * power_of_two(e - 52),
                      static_cast<double>(static_cast<std::int64_t>(x.significand & 0x7FF)) * power_of_two(e - 63));
}

/// The extended number nearest to hi + lo, ties to even, for a positive
/// normal hi and |lo| at most 2^-53 hi + 2^-56 hi: hi lies on the grid of
/// the 64-bit significands of its binade, so lo alone is rounded onto that
/// grid (|lo| 2^(63-e) is below 2^10 + 2^8, exact, and so is its nearest
/// whole number; the sum stays below 2^64). Where the sum leaves the binade
/// (hi a power of two, lo negative) the grid is the finer one below.
ExtendedBits nearest_extended(double hi, double lo) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(hi);
  const int e = static_cast<int>(bits >> 52) - 1023;
  constexpr std::uint64_t leading = std::uint64_t{1} << 52;
  const std::uint64_t h = (bits & (leading - 1)) | leading;
  if (h == leading && lo < 0) {
    // 2^e - |lo|: on the grid of 2^(e-64), 2^64 + n of it; n = 0 is 2^e.
    const auto n = static_cast<std::int64_t>(nearest_whole(lo * power_of_two(64 - e)));
    if (n == 0) return {std::uint64_t{1} << 63, static_cast<std::uint16_t>(e + extended_exponent_bias)};
    return {static_cast<std::uint64_t>(n), static_cast<std::uint16_t>(e - 1 + extended_exponent_bias)};
  }
  const auto n = static_cast<std::int64_t>(nearest_whole(lo * power_of_two(63 - e)));
  return {(h << 11) + static_cast<std::uint64_t>(n), static_cast<std::uint16_t>(e + extended_exponent_bias)};
}

/// The rounding test: the extended number nearest to v when every value
/// within `margin` of it rounds to that same number; false otherwise. As
/// rounding to nearest is monotonic, the ends of the interval decide.
/// Where v stays in the binade of v.hi, on the grid of 2^(e-63) there, v.lo
/// is q units, exactly, and q - n for its nearest whole number n too: all
/// within the margin (m units) round to n when |q - n| + m < 1/2, a sum that
/// rounds to 1/2 or above when it is that. Where v.hi is a power of two and
/// v.lo negative, the ends are rounded (nearest_extended), after v.lo -+
/// margin is rounded to a double, which moves them by at most
/// u (|v.lo| + margin): the margins cover that.
[[gnu::always_inline]] inline bool decided(DoubleDouble v, double margin, ExtendedBits& result) {
  const bool negative = v.hi < 0;
  if (negative) v = negate(v);
  if (!(v.hi > 0) || !(margin <= v.hi * 0x1p-56)) return false;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v.hi);
  constexpr std::uint64_t leading = std::uint64_t{1} << 52;
  const std::uint64_t h = (bits & (leading - 1)) | leading;
  if (h == leading && v.lo < 0) {
    const ExtendedBits low = nearest_extended(v.hi, v.lo - margin);
    const ExtendedBits high = nearest_extended(v.hi, v.lo + margin);
    if (low.significand != high.significand || low.sign_exponent != high.sign_exponent) return false;
    result = with_sign(low, negative);
    return true;
  }
  const int e = static_cast<int>(bits >> 52) - 1023;
  const double unit = power_of_two(63 - e);
  const double q = v.lo * unit;
  const double n = nearest_whole(q);
  if (!(std::fabs(q - n) + margin * unit < 0.5)) return false;
  result = {(h << 11) + static_cast<std::uint64_t>(static_cast<std::int64_t>(n)),
            static_cast<std::uint16_t>((e + extended_exponent_bias) | (negative ? extended_sign_bit : 0))};
  return true;
}

// ---------------------------------------------------------------------------
// Sine and cosine.
//
// Reduction. For 2^-32 <= |x| < 2^12, x = xh + xl exactly (magnitude_of);
// k is the whole number nearest to xh 128/pi (|k| < 2^17.35) and
// r = x - k pi/128, |r| <= (pi/256)(1 + 2^-34) < 0.012273, with pi/128 as
// P1 + P2 + P3 + P4 + P5 (25, 25, 25, 53 and 53 bits; the rest after P4 is
// 2^-140.99, after P5 below 2^-194.9): k P1, k P2 and k P3 are exact
// doubles, xh - k P1 is exact (Sterbenz), its sum with -k P2 is exact
// (two_sum), and k P4 is exact as a dd (two_product). The three dd
// additions that follow err by at most 2^-104 of their sums, each within
// |r| + 2^-40 of r (xl < 2^-41, k P3 < 2^-42.6): 2^-102.4 |r| + 2^-142.4
// in all. The fast phase stops there, where the rest of pi/128 times k
// is below |k| 2^-140.98 < 2^-123.6: its r is within
// 2^-102.4 |r| + 2^-123.5 of x - k pi/128. The accurate phase adds -k P5
// too (the product rounded by 2^-53 |k P5| < 2^-176.6, the sum by 2^-105
// of itself) and leaves k times a rest below 2^-194.9, under 2^-177.5:
// its r is within 2^-102.19 |r| + 2^-142.4 of x - k pi/128, whatever k,
// so that near a multiple of pi/2, where the value is as small as r, the
// error stays a tiny share of it.
//
// With j = k mod 256, S = sin(j pi/128) and C = cos(j pi/128) from the
// table, and (P, Q) = (S, C) for the sine, (C, -S) for the cosine:
//   f(x) = P cos r + Q sin r = P + P (cos r - 1) + Q r + Q (sin r - r).
// z = r^2 <= 2^-12.69, as a dd within 2^-102.9 z of r^2 (the product
// rh rh exact, then 2 rh rl and rl^2 < 2^-106 z).
//
// The fast phase. cos r - 1 = -z/2 + w, w = z^2 (1/24 - z/720 + z^2/8!)
// in doubles: |w| < 2^-29.98, within 12u of its value (2^-79.4) and the
// series left out below z^5/10! < 2^-85.3; -z/2 is exact and the sum errs
// by 2^-118: cm is within 2^-79.2 of cos r - 1. (sin r)/r - 1 =
// -z/6 + v, v = z^2 (1/120 - z/5040 + z^2/9!) in doubles: |v| < 2^-32.3,
// within 2^-81.7, the rest below z^5/11! < 2^-88.7; -z/6 by dd, within
// 2^-116: g is within 2^-81.5 of it, and sm = r g within 2^-81.5 |r| of
// sin r - r. Then A = Q r errs by 2^-103 |r|; B = P cm by
// |P| (2^-79.2 + 2^-116.7); D = Q sm by 2^-81.49 |r|; the sums
// (P + A) + (B + D) by 2^-102.3 (|P| + |r|); the table by
// 2^-105.9 (|P| + |r|); and the reduction, through a derivative of at most
// 1, by 2^-102.4 |r| + 2^-123.5. In all, the value is within
//   2^-79.19 |P| + 2^-81.45 |r| + 2^-123.5
// of f(x). The margin 2^-79 |P| + 2^-81 |r| + 2^-122 exceeds that by more
// than the rounding of the margin itself and of the test's ends.
//
// The accurate phase. The same, with both series by dd Horner's rule to
// z^6/12! and z^6/13! (the rest below 2^-125): about 2^-98.5 of -z/2 and
// of -z/6 relative, 2^-112 and 2^-113.8 in all; the reduction, by
// 2^-102.19 |r| + 2^-142.4. The value is within
//   2^-102.19 |P| + 2^-100.83 |r| + 2^-142.4
// of f(x); the margin is 2^-101 |P| + 2^-100 |r| + 2^-142.


/// The sine of k pi/128 for every k of the circle, 0 to 255, from the
/// quarter by the symmetries sin(pi - x) = sin x and sin(pi + x) = -sin x;
/// every zero keeps its positive sign. The cosine is the sine a quarter
/// circle on (k + 64).
constexpr std::array<DoubleDouble, 256> full_sine_table() {
  std::array<DoubleDouble, 256> table{};
  for (unsigned k = 0; k < 256; ++k) {
    const unsigned in_half = k & 127U;
    const DoubleDouble value = quarter_sine_table[in_half <= 64 ? in_half : 128 - in_half];
    // Zeros stay positive, as the nearest double-doubles have them.
    const auto negated = [](double x) { return x == 0.0 ? 0.0 : -x; };
    table[k] = k < 128 ? value : DoubleDouble{negated(value.hi), negated(value.lo)};
  }
  return table;
}

constexpr std::array<DoubleDouble, 256> sine_table = full_sine_table();

constexpr double steps_per_rad = 0x1.45f306dc9c883p+5;  // 128/pi
constexpr double step_piece1 = 0x1.921fb5p-6;
constexpr double step_piece2 = 0x1.110b46p-32;
constexpr double step_piece3 = 0x1.1a6263p-60;
constexpr double step_piece4 = 0x1.8a2e03707344ap-87;
constexpr double step_piece5 = 0x1.024e088a67cc7p-141;


/// The margin of a phase of the sine and cosine, |P| of_table + |r| of_rest
/// + fixed: the bounds of "The fast phase" and "The accurate phase" above.
struct SineCosineMargin {
  double of_table;
  double of_rest;
  double fixed;
};
constexpr SineCosineMargin fast_margin{0x1p-79, 0x1p-81, 0x1p-122};
constexpr SineCosineMargin accurate_margin{0x1p-101, 0x1p-100, 0x1p-142};

struct Reduced {
  double whole = 0;   // k
  unsigned step = 0;  // k mod 256
  DoubleDouble rest;  // r
};

Reduced reduce(DoubleDouble x) {
  const double k = nearest_whole(x.hi * steps_per_rad);
  const double a = x.hi - k * step_piece1;
  DoubleDouble r = two_sum(a, -(k * step_piece2));
  r = add(r, x.lo);
  r = add(r, -(k * step_piece3));
  r = add(r, negate(two_product(k, step_piece4)));
  return {k, static_cast<unsigned>(static_cast<std::int64_t>(k)) & 255U, r};
}

[[gnu::always_inline]] inline DoubleDouble square(DoubleDouble r) {
  const DoubleDouble p = two_product(r.hi, r.hi);
  return fast_two_sum(p.hi, p.lo + (r.hi + r.hi) * r.lo);
}

/// By Horner's rule in dd: z (c[0] + z (c[1] + ... + z c[n-1])).
DoubleDouble dd_series(DoubleDouble z, const DoubleDouble* c, int n) {
  DoubleDouble sum = c[n - 1];
  for (int i = n - 2; i >= 0; --i) sum = add(multiply(sum, z), c[i]);
  return multiply(sum, z);
}

// Inlined where the functions call them, so that the phase is a constant.
[[gnu::always_inline]] inline PhaseValue sine_cosine_value(DoubleDoublePhase phase, ExtendedBits x, bool cosine) {
  const Reduced reduced = reduce(magnitude_of(x));
  // The accurate phase takes pi/128's fifth piece too (k P5 rounded once).
  const DoubleDouble r = phase == DoubleDoublePhase::fast ? reduced.rest : add(reduced.rest, -(reduced.whole * step_piece5));
  const DoubleDouble s = sine_table[reduced.step];
  const DoubleDouble c = sine_table[(reduced.step + 64) & 255U];
  const DoubleDouble p = cosine ? c : s;
  const DoubleDouble q = cosine ? negate(s) : c;
  const DoubleDouble z = square(r);
  DoubleDouble cm;  // cos r - 1
  DoubleDouble g;   // (sin r) / r - 1
  double margin;
  if (phase == DoubleDoublePhase::fast) {
    const double zh = z.hi;
    const double w = (zh * zh) * (cosine_series[0].hi + zh * (cosine_series[1].hi + zh * cosine_series[2].hi));
    const double v = (zh * zh) * (sine_series[1].hi + zh * (sine_series[2].hi + zh * sine_series[3].hi));
    cm = add(DoubleDouble{-0.5 * z.hi, -0.5 * z.lo}, w);
    g = add(multiply(z, sine_series[0]), v);
    margin = fast_margin.of_table * std::fabs(p.hi) + fast_margin.of_rest * std::fabs(r.hi) + fast_margin.fixed;
  } else {
    cm = add(DoubleDouble{-0.5 * z.hi, -0.5 * z.lo}, multiply(dd_series(z, cosine_series, 5), z));
    g = dd_series(z, sine_series, 6);
    margin = accurate_margin.of_table * std::fabs(p.hi) + accurate_margin.of_rest * std::fabs(r.hi) +
             accurate_margin.fixed;
  }
  const DoubleDouble sm = multiply(r, g);
  DoubleDouble value = add(add(p, multiply(q, r)), add(multiply(p, cm), multiply(q, sm)));
  // The sine is odd, the cosine even.
  if (!cosine && is_negative(x)) value = negate(value);
  return {value.hi, value.lo, margin};
}

[[gnu::always_inline]] inline bool decided(const PhaseValue& v, ExtendedBits& result) { return decided(DoubleDouble{v.hi, v.lo}, v.margin, result); }

// ---------------------------------------------------------------------------
// Arctangent.
//
// For 2^-33 <= |x| <= 2^400, with t = |x| where |x| <= 1 and t = 1/|x|
// otherwise (the result then pi/2 - atan t), k the whole number nearest to
// 64 t (to 64 / |x|.hi where inverted) and c = k/64:
//   atan t = atan c + atan u,  u = (t - c) / (1 + t c),  |u| <= 2^-6.99,
// u = t where k = 0. Where |x| <= 1, t is |x| exactly as a dd, t.hi - c is
// exact (Sterbenz) and its sum with t.lo too (two_sum), 1 + t c errs by
// 2^-103.4 of itself (the product by 2^-104 of t c, the sum by 2^-105) and
// the quotient by 2^-101: u is within 2^-100.7 |u| of its value. Where
// inverted, u = (1 - c |x|) / (|x| + c): c |x| = p.hi + p.lo + |x|.lo c
// exactly (two_product, and |x|.lo has 11 bits, c 7); c |x| lies within
// k / (k -+ 1/2), so 1 - p.hi is exact (Sterbenz), and the rest
// -p.lo - |x|.lo c, below 2^-51 in magnitude, rounds by 2^-104: the
// numerator, their exact sum (two_sum), errs by 2^-104 at most, and u by
// that over |x| + c >= 1, 2^-104; |x| + c errs by 2^-105 and the quotient by
// 2^-101 (for k = 0, u = 1/|x| by the quotient alone): u is within
// 2^-100.7 |u| + 2^-104 of its value. z = u^2 <= 2^-13.98: in the accurate
// phase within 2^-102.9 z, as for the sine; in the fast one from u = q +
// tail before it is summed (|tail| <= 2^-50.9 |q|; tail = t.lo where u = t):
// q^2 exact (two_product), 2 q tail and the sum rounded, tail^2 < 2^-102 z
// left out, within 2^-100.9 z.
//
// The fast phase. atan u / u - 1 = -z/3 + v, v = z^2 (1/5 - z/7 + z^2/9 -
// z^3/11) in doubles: |v| < 2^-30.28, within 14u of its value (2^-79.5),
// the rest of the alternating series below z^6/13 < 2^-87.6; -z/3 by dd
// (q^2 times the two parts of 1/3, the small products rounded once) within
// 2^-115: g within 2^-79.4, and u g within 2^-79.39 |u| of
// atan u - u. The angle atan c + (u + u g), where inverted
// (pi/2 - atan c) - (u + u g) from a table of its own, errs further in the
// two sums (sloppy_add: 2^-104.4 of the sum of the magnitudes, which is at
// most 1.0001 |u| in the first and 3 times the angle in the second, where
// atan c - |u| >= atan(1/64) - 1/128 meets atan c + |u|) by 2^-102.8 of
// the angle, by 2^-105 in the table (atan c <= 2 atan t, pi/2 - atan c <= 2
// (pi/2 - atan t)), and by 2^-100.7 |u| (+ 2^-104 where inverted) through
// u. As |u| <= 1.0001 atan t, and atan t <= pi/2 - atan t >= pi/4 where
// inverted, the angle is within 2^-79.37 of atan t, or of pi/2 - atan t,
// relative. Where t is below 2^-300 the products of u underflow, by less
// than 2^-1000 in all. The margin is 2^-79 of the value.
//
// The accurate phase. g by dd Horner's rule to z^8/17 (the rest below
// 2^-130), within 2^-98.8 of z/3 relative, and the sums by dd add (2^-104 of
// each): the value is within 2^-99.4 of its own; the margin is 2^-99 of it.



/// The margins of the arctangent's phases, relative to the value: the bounds
/// of its "The fast phase" and "The accurate phase" above.
constexpr double fast_arctangent_margin = 0x1p-79;
constexpr double accurate_arctangent_margin = 0x1p-99;


/// n / d, as a dd or, in the fast phase, as q + tail not yet summed. The
/// accurate phase divides as error_free.h does (2^-101). The fast one takes
/// r = 1/d.hi at once, beside the work that makes n, and multiplies by it:
/// q = n.hi r is within 2.01u of n.hi / d.hi, so |n - q d| <= 4u |n| and
/// n.hi - (q d).hi is exact (Sterbenz); the rest n - q d is formed within
/// 2^-102.2 |n| (the product by 2^-104, the low parts' difference and the
/// sum by 2u^2 and u 4u each), and its product by r is within 3u of
/// rest / d: q + tail is within 2^-101.5 of n / d relative, below the
/// 2^-101 used for it.
[[gnu::always_inline]] inline DoubleDouble quotient(DoubleDoublePhase phase, DoubleDouble n, DoubleDouble d) {
  if (phase == DoubleDoublePhase::accurate) return divide(n, d);
  const double r = 1 / d.hi;
  const double q = n.hi * r;
  const DoubleDouble back = multiply(d, q);
  // q and its correction, |rest r| <= 2^-50.9 |q|, not yet summed.
  return {q, ((n.hi - back.hi) + (n.lo - back.lo)) * r};
}

[[gnu::always_inline]] inline PhaseValue arctangent_value_of(DoubleDoublePhase phase, ExtendedBits x) {
  const DoubleDouble magnitude = magnitude_of(x);
  const bool inverted = magnitude.hi > 1 || (magnitude.hi == 1 && magnitude.lo > 0);
  double k;
  DoubleDouble u;
  if (!inverted) {
    // u = (t - c) / (1 + t c), t = |x|.
    const DoubleDouble t = magnitude;
    k = nearest_whole(t.hi * 64);
    const double c = k / 64;
    u = k == 0 ? t : quotient(phase, two_sum(t.hi - c, t.lo), add(multiply(t, c), 1.0));
  } else {
    // u = (1/|x| - c) / (1 + c/|x|) = (1 - c |x|) / (|x| + c).
    k = nearest_whole(64 / magnitude.hi);
    const double c = k / 64;
    if (k == 0) {
      u = quotient(phase, DoubleDouble{1, 0}, magnitude);
    } else {
      const DoubleDouble p = two_product(magnitude.hi, c);
      const DoubleDouble numerator = two_sum(1 - p.hi, -p.lo - magnitude.lo * c);
      u = quotient(phase, numerator, add(magnitude, c));
    }
  }
  DoubleDouble g;  // atan(u) / u - 1
  double margin_share;
  if (phase == DoubleDoublePhase::fast) {
    // u is q + tail, not yet summed: u^2 and -u^2/3 start from q alone.
    const double q = u.hi;
    const double tail = u.lo;
    u = fast_two_sum(q, tail);
    const DoubleDouble square_of_q = two_product(q, q);
    const double z_rest = square_of_q.lo + 2 * q * tail;
    const double zh = fast_two_sum(square_of_q.hi, z_rest).hi;
    const DoubleDouble third = two_product(square_of_q.hi, arctangent_series[0].hi);
    const DoubleDouble minus_third_of_z = fast_two_sum(
        third.hi, third.lo + (z_rest * arctangent_series[0].hi + square_of_q.hi * arctangent_series[0].lo));
    const double v = (zh * zh) * (arctangent_series[1].hi +
                                  zh * (arctangent_series[2].hi + zh * (arctangent_series[3].hi + zh * arctangent_series[4].hi)));
    g = add(minus_third_of_z, v);
    margin_share = fast_arctangent_margin;
  } else {
    g = dd_series(square(u), arctangent_series, 8);
    margin_share = accurate_arctangent_margin;
  }
  // atan c + (u + u g), or pi/2 - atan c - (u + u g).
  const auto index = static_cast<std::size_t>(k);
  const DoubleDouble step = inverted ? coarctangent_table[index] : arctangent_table[index];
  DoubleDouble rest = multiply(u, g);
  if (inverted) {
    u = negate(u);
    rest = negate(rest);
  }
  DoubleDouble angle = phase == DoubleDoublePhase::fast ? sloppy_add(step, sloppy_add(u, rest)) : add(step, add(u, rest));
  if (is_negative(x)) angle = negate(angle);
  return {angle.hi, angle.lo, margin_share * std::fabs(angle.hi)};
}

}  // namespace

bool in_double_double_reach_of_sine_cosine(ExtendedBits x) {
  const int e = exponent_of(x);
  return e >= -32 && e < 12 && (x.significand >> 63) != 0;
}

bool in_double_double_reach_of_arctangent(ExtendedBits x) {
  const int e = exponent_of(x);
  return e >= -33 && (e < 400 || (e == 400 && x.significand == std::uint64_t{1} << 63)) &&
         (x.significand >> 63) != 0;
}

PhaseValue sine_value(DoubleDoublePhase phase, ExtendedBits x) { return sine_cosine_value(phase, x, false); }
PhaseValue cosine_value(DoubleDoublePhase phase, ExtendedBits x) { return sine_cosine_value(phase, x, true); }

bool sine_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result) { return decided(sine_value(phase, x), result); }
bool cosine_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result) { return decided(cosine_value(phase, x), result); }
PhaseValue arctangent_value(DoubleDoublePhase phase, ExtendedBits x) { return arctangent_value_of(phase, x); }
bool arctangent_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result) {
  return decided(arctangent_value_of(phase, x), result);
}

namespace {

// ---------------------------------------------------------------------------
// The functions: the cases decided at once, then the phases in turn.

constexpr ExtendedBits not_a_number{std::uint64_t{3} << 62, extended_exponent_mask};
constexpr ExtendedBits one{std::uint64_t{1} << 63, extended_exponent_bias};
/// pi/2 = 0xc90fdaa22168c234c4c6...p-63: the arctangent of infinity.
constexpr ExtendedBits nearest_to_half_pi{0xc90fdaa22168c235, extended_exponent_bias};

bool is_finite(ExtendedBits x) { return (x.sign_exponent & extended_exponent_mask) != extended_exponent_mask; }
bool is_zero(ExtendedBits x) { return x.significand == 0; }

/// Below 2^-32 (zeros and subnormals too) the sine rounds to x and the
/// cosine to 1, below 2^-33 the arctangent to x: x^3/6, x^2/2 and x^3/3
/// are then below half the spacing of the extended numbers next to the
/// value, on its side (2^(e-65) below 2^e).
bool below(ExtendedBits x, int exponent) {
  return (x.significand >> 63) == 0 || exponent_of(x) < exponent;
}

ExtendedBits sine_or_cosine(ExtendedBits x, bool cosine) {
  if (!is_finite(x)) return not_a_number;
  if (below(x, -32)) return cosine ? one : x;
  ExtendedBits result;
  if (in_double_double_reach_of_sine_cosine(x)) {
    if (decided(sine_cosine_value(DoubleDoublePhase::fast, x, cosine), result)) return result;
    if (decided(sine_cosine_value(DoubleDoublePhase::accurate, x, cosine), result)) return result;
  }
  return cosine ? exact_cosine(x) : exact_sine(x);
}

}  // namespace

ExtendedBits sine(ExtendedBits x) { return sine_or_cosine(x, false); }
ExtendedBits cosine(ExtendedBits x) { return sine_or_cosine(x, true); }

ExtendedBits arctangent(ExtendedBits x) {
  if (!is_finite(x)) {
    if ((x.significand << 1) != 0) return not_a_number;
    return with_sign(nearest_to_half_pi, is_negative(x));
  }
  if (is_zero(x) || below(x, -33)) return x;
  ExtendedBits result;
  if (in_double_double_reach_of_arctangent(x)) {
    if (decided(arctangent_value_of(DoubleDoublePhase::fast, x), result)) return result;
    if (decided(arctangent_value_of(DoubleDoublePhase::accurate, x), result)) return result;
  }
  // The last argument left to the exact phase and its result, one per
  // thread: a batch that asks for one hard case again and again, as a
  // stranger can write it, pays for it once (bench/README.md).
  thread_local ExtendedBits last_argument{};
  thread_local ExtendedBits last_result{};
  if (x.significand == last_argument.significand && x.sign_exponent == last_argument.sign_exponent)
    return last_result;
  last_result = exact_arctangent(x);
  last_argument = x;
  return last_result;
}

}  // namespace zelok::trig

namespace zelok {

Extended ext_sin(Extended x) { return extended_from_bits(trig::sine(extended_bits(x))); }
Extended ext_cos(Extended x) { return extended_from_bits(trig::cosine(extended_bits(x))); }
Extended ext_atan(Extended x) { return extended_from_bits(trig::arctangent(extended_bits(x))); }

}  // namespace zelok
