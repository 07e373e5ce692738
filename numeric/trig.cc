#include "numeric/trig.h"

#include <array>
#include <bit>
#include <cstdint>

#include "numeric/error_free.h"

// The double-double phases of the sine, cosine and arctangent, and the
// functions that run the phases in turn. Built with -ffp-contract=off.
//
// Notation: u = 2^-53; "dd" is a double-double of numeric/error_free.h,
// whose operations have relative errors below 2^-104 (add), 2^-105 (add a
// double), 2^-104 (multiply by a double), 2^-103 (multiply) and 2^-101
// (divide). The tables are the dd nearest to their values, within 2^-106
// of them relative (from a 300-bit evaluation; the tests meet every entry
// and check the results against MPFR). A polynomial of degree d
// evaluated by Horner's rule in doubles, with coefficients rounded to
// doubles, on an argument with relative error 2^-52, is within
// (2d + 3) u of its value relative when its terms fall by a factor 2^-8 or
// more each (every operation, coefficient and the argument add at most u
// to the relative error of a sum dominated by its first term).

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

/// The sine of k pi/128 for k = 0 to 64 (the quarter circle), each the
/// double-double nearest to it.
constexpr DoubleDouble quarter_sine_table[65] = {
    {0.0, 0.0}, {0x1.92155f7a3667ep-6, -0x1.b1d63091a0130p-64},
    {0x1.91f65f10dd814p-5, -0x1.912bd0d569a90p-61}, {0x1.2d52092ce19f6p-4, -0x1.9a088a8bf6b2cp-59},
    {0x1.917a6bc29b42cp-4, -0x1.e2718d26ed688p-60}, {0x1.f564e56a9730ep-4, 0x1.a2704729ae56dp-59},
    {0x1.2c8106e8e613ap-3, 0x1.13000a89a11e0p-58}, {0x1.5e214448b3fc6p-3, 0x1.531ff779ddac6p-57},
    {0x1.8f8b83c69a60bp-3, -0x1.26d19b9ff8d82p-57}, {0x1.c0b826a7e4f63p-3, -0x1.af1439e521935p-62},
    {0x1.f19f97b215f1bp-3, -0x1.42deef11da2c4p-57}, {0x1.111d262b1f677p-2, 0x1.824c20ab7aa9ap-56},
    {0x1.294062ed59f06p-2, -0x1.5d28da2c4612dp-56}, {0x1.4135c94176601p-2, 0x1.0c97c4afa2518p-56},
    {0x1.58f9a75ab1fddp-2, -0x1.efdc0d58cf620p-62}, {0x1.7088530fa459fp-2, -0x1.44b19e0864c5dp-56},
    {0x1.87de2a6aea963p-2, -0x1.72cedd3d5a610p-57}, {0x1.9ef7943a8ed8ap-2, 0x1.6da81290bdbabp-57},
    {0x1.b5d1009e15cc0p-2, 0x1.5b362cb974183p-57}, {0x1.cc66e9931c45ep-2, 0x1.6850e59c37f8fp-58},
    {0x1.e2b5d3806f63bp-2, 0x1.e0d891d3c6841p-58}, {0x1.f8ba4dbf89abap-2, -0x1.2ec1fc1b776b8p-60},
    {0x1.073879922ffeep-1, -0x1.a5a014347406cp-55}, {0x1.11eb3541b4b23p-1, -0x1.ef23b69abe4f1p-55},
    {0x1.1c73b39ae68c8p-1, 0x1.b25dd267f6600p-55}, {0x1.26d054cdd12dfp-1, -0x1.5da743ef3770cp-55},
    {0x1.30ff7fce17035p-1, -0x1.efcc626f74a6fp-57}, {0x1.3affa292050b9p-1, 0x1.e3e25e3954964p-56},
    {0x1.44cf325091dd6p-1, 0x1.8076a2cfdc6b3p-57}, {0x1.4e6cabbe3e5e9p-1, 0x1.3c293edceb327p-57},
    {0x1.57d69348ceca0p-1, -0x1.75720992bfbb2p-55}, {0x1.610b7551d2cdfp-1, -0x1.251b352ff2a37p-56},
    {0x1.6a09e667f3bcdp-1, -0x1.bdd3413b26456p-55}, {0x1.72d0837efff96p-1, 0x1.0d4ef0f1d915cp-55},
    {0x1.7b5df226aafafp-1, -0x1.0f537acdf0ad7p-56}, {0x1.83b0e0bff976ep-1, -0x1.6f420f8ea3475p-56},
    {0x1.8bc806b151741p-1, -0x1.2c5e12ed1336dp-55}, {0x1.93a22499263fbp-1, 0x1.3d419a920df0bp-55},
    {0x1.9b3e047f38741p-1, -0x1.30ee286712474p-55}, {0x1.a29a7a0462782p-1, -0x1.128bb015df175p-56},
    {0x1.a9b66290ea1a3p-1, 0x1.9f630e8b6dac8p-60}, {0x1.b090a58150200p-1, -0x1.926da300ffccep-55},
    {0x1.b728345196e3ep-1, -0x1.bc69f324e6d61p-55}, {0x1.bd7c0ac6f952ap-1, -0x1.825a732ac700ap-55},
    {0x1.c38b2f180bdb1p-1, -0x1.6e0b1757c8d07p-56}, {0x1.c954b213411f5p-1, -0x1.2fb761e946603p-58},
    {0x1.ced7af43cc773p-1, -0x1.e7b6bb5ab58aep-58}, {0x1.d4134d14dc93ap-1, -0x1.4ef5295d25af2p-55},
    {0x1.d906bcf328d46p-1, 0x1.457e610231ac2p-56}, {0x1.ddb13b6ccc23cp-1, 0x1.83c37c6107db3p-55},
    {0x1.e212104f686e5p-1, -0x1.014c76c126527p-55}, {0x1.e6288ec48e112p-1, -0x1.16b56f2847754p-57},
    {0x1.e9f4156c62ddap-1, 0x1.760b1e2e3f81ep-55}, {0x1.ed740e7684963p-1, 0x1.e82c791f59cc2p-56},
    {0x1.f0a7efb9230d7p-1, 0x1.52c7adc6b4989p-56}, {0x1.f38f3ac64e589p-1, -0x1.d7bafb51f72e6p-56},
    {0x1.f6297cff75cb0p-1, 0x1.562172a361fd3p-56}, {0x1.f8764fa714ba9p-1, 0x1.ab256778ffcb6p-56},
    {0x1.fa7557f08a517p-1, -0x1.7a0a8ca13571fp-55}, {0x1.fc26470e19fd3p-1, 0x1.1ec8668ecaceep-55},
    {0x1.fd88da3d12526p-1, -0x1.87df6378811c7p-55}, {0x1.fe9cdad01883ap-1, 0x1.521ecd0c67e35p-57},
    {0x1.ff621e3796d7ep-1, -0x1.c57bc2e24aa15p-57}, {0x1.ffd886084cd0dp-1, -0x1.1354d4556e4cbp-55},
    {0x1.0000000000000p+0, 0.0},
};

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

/// (-1)^n / (2n)! for n = 2 to 6, and (-1)^n / (2n+1)! for n = 1 to 6.
constexpr DoubleDouble cosine_series[] = {
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},   {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},  {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
};
constexpr DoubleDouble sine_series[] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57}, {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73}, {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},  {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
};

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

constexpr DoubleDouble arctangent_table[65] = {
    {0.0, 0.0}, {0x1.fff555bbb729bp-7, -0x1.220c39d4dff50p-61},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60}, {0x1.7fb818430da2ap-5, -0x1.86ef8f794f105p-63},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60}, {0x1.3f59f0e7c559dp-4, 0x1.ac4ce285df847p-58},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58}, {0x1.be39ebe6f07c3p-4, 0x1.f7b8f29a05987p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59}, {0x1.1e1fafb043727p-3, -0x1.b485914dacf8cp-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57}, {0x1.5c9811e3ec26ap-3, -0x1.054ab2c010f3dp-58},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58}, {0x1.9a6a8e96c8626p-3, 0x1.cf601e7b4348ep-59},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61}, {0x1.d77d5df205736p-3, 0x1.c648d1534597ep-57},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57}, {0x1.09dc597d86362p-2, 0x1.62e47390cb865p-56},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57}, {0x1.278372057ef46p-2, -0x1.077cdd36dfc81p-56},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57}, {0x1.44aa436c2af0ap-2, -0x1.5d5e43c55b3bap-56},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57}, {0x1.614840309cfe2p-2, -0x1.a725715711f00p-56},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56}, {0x1.7d5604b63b3f7p-2, 0x1.69c885c2b249ap-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56}, {0x1.98cd5454d6b18p-2, 0x1.9e6c988fd0a77p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56}, {0x1.b3a911da65c6cp-2, 0x1.ae187b1ca5040p-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56}, {0x1.cde53432c1351p-2, -0x1.a2cfa4418f1adp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56}, {0x1.e77eb7f175a34p-2, 0x1.0e53dc1bf3435p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57}, {0x1.0039c73c1a40cp-1, -0x1.b32c949c9d593p-55},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56}, {0x1.0c6145b5b43dap-1, 0x1.974fa13b5404fp-58},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58}, {0x1.1835a88be7c13p-1, 0x1.c621cec00c301p-55},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58}, {0x1.23b71e2cc9e6ap-1, 0x1.c421c9f38224ep-57},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56}, {0x1.2ee628406cbcap-1, 0x1.c5d5e9ff0cf8dp-55},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55}, {0x1.39c391cd4171ap-1, -0x1.2304331d8bf46p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56}, {0x1.445065b795b56p-1, -0x1.f76d0163f79c8p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56}, {0x1.4e8de5bb6ec04p-1, 0x1.4a33dbeb3796cp-55},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55}, {0x1.587d81f732fbbp-1, -0x1.5e5c9d8c5a950p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57}, {0x1.6220d115d7b8ep-1, -0x1.2b785350ee8c1p-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56}, {0x1.6b798920b3d99p-1, -0x1.a80386188c50ep-55},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56}, {0x1.748978fba8e0fp-1, 0x1.7b2a6165884a1p-59},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55}, {0x1.7d528289fa093p-1, 0x1.560821e2f3aa9p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56}, {0x1.85d69576cc2c5p-1, 0x1.6b66e7fc8b8c3p-57},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55}, {0x1.8e17aa99cc05ep-1, -0x1.ec182ab042f61p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},};

/// pi/2 - atan(k/64), k = 0 to 64.
constexpr DoubleDouble coarctangent_table[65] = {
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54}, {0x1.8e1fca98cb633p+0, 0x1.1299ee93be016p-56},
    {0x1.8a205fd558740p+0, -0x1.30228c09a91b4p-54}, {0x1.8621f4822a647p+0, -0x1.26d12837ecc05p-57},
    {0x1.82250768ac529p+0, -0x1.e78c96d05afcbp-58}, {0x1.7e2a1635c67bep+0, 0x1.bf9d9508e7c82p-54},
    {0x1.7a319d1e3fe07p+0, 0x1.775dc87d51fe0p-54}, {0x1.763c1685d3c9cp+0, 0x1.d736a03d2b373p-57},
    {0x1.7249faa996a21p+0, 0x1.a8cc1e7480c68p-54}, {0x1.6e5bbf4e3a633p+0, 0x1.a8068fbbb3283p-54},
    {0x1.6a71d772b60cbp+0, -0x1.11d212e88c8fdp-54}, {0x1.668cb307c54cbp+0, 0x1.55b872ea367d6p-57},
    {0x1.62acbeaca61b8p+0, 0x1.c6ac9f134fa91p-60}, {0x1.5ed2637169c54p+0, -0x1.f4189dc29459ep-54},
    {0x1.5afe069f1e104p+0, 0x1.8330116e9a3b9p-58}, {0x1.5730098602231p+0, 0x1.e1994906dd0d7p-54},
    {0x1.5368c951e9cfdp+0, -0x1.96f47948a99f1p-54}, {0x1.4fa89ee4e1440p+0, -0x1.3e56b9b2ed212p-54},
    {0x1.4befdeb8130bap+0, 0x1.e89234905f110p-55}, {0x1.483ed8c2e3147p+0, -0x1.477ccb02049b2p-55},
    {0x1.4495d86823225p+0, 0x1.4d29adbab2a62p-54}, {0x1.40f5246938156p+0, -0x1.1c8c17bac6e15p-55},
    {0x1.3d5cfedefb9c6p+0, -0x1.81e1a79b537d2p-55}, {0x1.39cda5381b920p+0, -0x1.ef5101e3d70e5p-56},
    {0x1.3647503caf55cp+0, 0x1.17e21d9a42c9ap-55}, {0x1.32ca3416b401ap+0, 0x1.bff041c0992e0p-54},
    {0x1.2f56805f1a64fp+0, -0x1.4d472d7231f8dp-56}, {0x1.2bec602f0d252p+0, 0x1.658e7a1aa32d2p-55},
    {0x1.288bfa3512419p+0, 0x1.8e684e7a2281bp-56}, {0x1.253570cda95fdp+0, 0x1.5db888d438feep-55},
    {0x1.21e8e21f07a9cp+0, 0x1.8d699cf392f14p-54}, {0x1.1ea6683792844p+0, 0x1.062c9883530e4p-55},
    {0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54}, {0x1.18400747e568bp+0, 0x1.ad9ad85491df3p-55},
    {0x1.151c4116f2812p+0, 0x1.4ed588e9b614bp-54}, {0x1.1202d1a635b12p+0, 0x1.f3f8ad7f946d1p-54},
    {0x1.0ef3c09d694b0p+0, 0x1.8fcf88aed2e80p-54}, {0x1.0bef126968b2bp+0, 0x1.00ed691d90802p-54},
    {0x1.08f4c864643c4p+0, -0x1.a5bfdbd9f2a2cp-55}, {0x1.0604e0fe4ef0fp+0, -0x1.c8ae842ec057ap-54},
    {0x1.031f57e54adbep+0, 0x1.338b4259c0270p-54}, {0x1.0044262dddde3p+0, 0x1.c3bc53e5aaf7ap-55},
    {0x1.fae684f57cc00p-1, -0x1.46479c173e7afp-55}, {0x1.f559424818e66p-1, 0x1.bbbb718dfa201p-57},
    {0x1.efe068bba2275p-1, 0x1.24a3b2e61a70bp-55}, {0x1.ea7bd8bb44317p-1, -0x1.506e0cffd1159p-56},
    {0x1.e52b6efe9c33cp-1, 0x1.3e486c1959596p-55}, {0x1.dfef04d0efedbp-1, -0x1.9f0971d6f161cp-56},
    {0x1.dac670561bb4fp-1, 0x1.a2b7f222f65e2p-55}, {0x1.d5b184cd16e2cp-1, 0x1.d521d4eea7d44p-56},
    {0x1.d0b012cff5412p-1, -0x1.5f07ddbf9ebccp-56}, {0x1.cbc1e89152a76p-1, -0x1.1c0cead74734ap-55},
    {0x1.c6e6d2171bf18p-1, 0x1.f4ba8d3373e1bp-55}, {0x1.c21e9972adea3p-1, -0x1.805d24c938dc2p-55},
    {0x1.bd6906f6479aap-1, -0x1.13e7ba3e2ea15p-55}, {0x1.b8c5e167d1c98p-1, -0x1.19bd9c2741720p-58},
    {0x1.b434ee31013fdp-1, -0x1.0520d0701d877p-55}, {0x1.afb5f18cdcc22p-1, -0x1.e2eddfb3cd03cp-55},
    {0x1.ab48aeb2b28d2p-1, 0x1.e8b57b951019bp-56}, {0x1.a6ece7fe8b99dp-1, 0x1.bd7948ff2fac9p-56},
    {0x1.a2a25f172cfe4p-1, -0x1.d700509dad6cep-56}, {0x1.9e68d511b976bp-1, 0x1.d9eb0c63689ddp-55},
    {0x1.9a400a9306839p-1, -0x1.d6064eeff375dp-57}, {0x1.9627bfeeb99d3p-1, -0x1.aa5e488aa6084p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

/// The margins of the arctangent's phases, relative to the value: the bounds
/// of its "The fast phase" and "The accurate phase" above.
constexpr double fast_arctangent_margin = 0x1p-79;
constexpr double accurate_arctangent_margin = 0x1p-99;

/// (-1)^n / (2n+1) for n = 1 to 8.
constexpr DoubleDouble arctangent_series[] = {
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56}, {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57}, {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59},  {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60}, {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
};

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
  return exact_arctangent(x);
}

}  // namespace zelok::trig

namespace zelok {

Extended ext_sin(Extended x) { return extended_from_bits(trig::sine(extended_bits(x))); }
Extended ext_cos(Extended x) { return extended_from_bits(trig::cosine(extended_bits(x))); }
Extended ext_atan(Extended x) { return extended_from_bits(trig::arctangent(extended_bits(x))); }

}  // namespace zelok
