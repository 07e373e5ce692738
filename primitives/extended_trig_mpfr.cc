#include <cmath>

#include "primitives/extended_mpfr.h"

// Sine, cosine and arctangent correctly rounded by MPFR: the same bits on
// every platform, whatever its C library's own functions give.

namespace zelok {

namespace mpfr_extended {

namespace {

// The arctangent of every distance costs MPFR about 4 us at 64 bits. It is
// first worked out here in double-double arithmetic (a value as the
// unevaluated sum of two doubles, 106 bits), to a relative error below
// 2^-98, and taken when everything within 2^-93 of it rounds to the same
// extended number: then that number is the correctly rounded arctangent,
// the very one MPFR gives. Otherwise (about once in 2^28) MPFR decides.
// Plain IEEE double operations only: no fused multiply-add, no extended
// registers, so the same on every processor.
struct DoubleDouble {
  double hi = 0;
  double lo = 0;
};

DoubleDouble quick_two_sum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// Dekker's product by Veltkamp's split: exact for the magnitudes met here.
DoubleDouble two_product(double a, double b) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = splitter * a;
  const double a_hi = ca - (ca - a);
  const double a_lo = a - a_hi;
  const double cb = splitter * b;
  const double b_hi = cb - (cb - b);
  const double b_lo = b - b_hi;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

DoubleDouble operator+(DoubleDouble x, DoubleDouble y) {
  DoubleDouble s = two_sum(x.hi, y.hi);
  const DoubleDouble t = two_sum(x.lo, y.lo);
  s = quick_two_sum(s.hi, s.lo + t.hi);
  return quick_two_sum(s.hi, s.lo + t.lo);
}

DoubleDouble operator-(DoubleDouble x) { return {-x.hi, -x.lo}; }

DoubleDouble operator*(DoubleDouble x, DoubleDouble y) {
  const DoubleDouble p = two_product(x.hi, y.hi);
  return quick_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

DoubleDouble operator/(DoubleDouble x, DoubleDouble y) {
  const double q1 = x.hi / y.hi;
  DoubleDouble r = x + -(y * DoubleDouble{q1, 0});
  const double q2 = r.hi / y.hi;
  r = r + -(y * DoubleDouble{q2, 0});
  const double q3 = r.hi / y.hi;
  return DoubleDouble(quick_two_sum(q1, q2)) + DoubleDouble{q3, 0};
}

/// atan(k/64) for k = 0 to 64, pi/2, and the coefficients 1/(2n+1) of the
/// series, each to 106 bits.
constexpr int table_steps = 64;
constexpr int series_terms = 9;
struct ArctangentTable {
  DoubleDouble at_step[table_steps + 1];
  DoubleDouble half_pi;
  DoubleDouble series[series_terms];
};

DoubleDouble double_double_of(mpfr_t value) {
  const double hi = mpfr_get_d(value, MPFR_RNDN);
  mpfr_sub_d(value, value, hi, MPFR_RNDN);  // exact: the value has 128 bits
  return {hi, mpfr_get_d(value, MPFR_RNDN)};
}

const ArctangentTable& arctangent_table() {
  static const ArctangentTable table = [] {
    ArctangentTable t;
    mpfr_t value;
    mpfr_init2(value, 128);
    for (int k = 0; k <= table_steps; ++k) {
      mpfr_set_d(value, static_cast<double>(k) / table_steps, MPFR_RNDN);
      mpfr_atan(value, value, MPFR_RNDN);
      t.at_step[k] = double_double_of(value);
    }
    mpfr_const_pi(value, MPFR_RNDN);
    mpfr_div_2ui(value, value, 1, MPFR_RNDN);
    t.half_pi = double_double_of(value);
    for (int n = 0; n < series_terms; ++n) {
      mpfr_set_ui(value, 1, MPFR_RNDN);
      mpfr_div_ui(value, value, static_cast<unsigned long>(2 * n + 1), MPFR_RNDN);
      if (n % 2 == 1) mpfr_neg(value, value, MPFR_RNDN);
      t.series[n] = double_double_of(value);
    }
    mpfr_clear(value);
    return t;
  }();
  return table;
}

/// The double-double arctangent of a positive x from 2^-400 to 2^400.
DoubleDouble double_double_arctangent(DoubleDouble x) {
  const ArctangentTable& table = arctangent_table();
  // Above 1, atan x = pi/2 - atan(1/x).
  const bool inverted = x.hi > 1 || (x.hi == 1 && x.lo > 0);
  const DoubleDouble t = inverted ? DoubleDouble{1, 0} / x : x;
  // atan t = atan c + atan((t - c) / (1 + t c)) with c the nearest k/64:
  // |u| <= 1/128, and 9 terms of the series leave 2^-126.
  const int k = static_cast<int>(std::lround(t.hi * table_steps));
  const DoubleDouble c{static_cast<double>(k) / table_steps, 0};
  const DoubleDouble u = k == 0 ? t : (t + -c) / (DoubleDouble{1, 0} + t * c);
  const DoubleDouble z = u * u;
  DoubleDouble series = table.series[series_terms - 1];
  for (int n = series_terms - 2; n >= 0; --n) series = series * z + table.series[n];
  const DoubleDouble angle = table.at_step[k] + u * series;
  return inverted ? table.half_pi + -angle : angle;
}

Extended rounded(double hi, double lo) { return Extended(hi) + Extended(lo); }

}  // namespace

bool fast_arctangent(ExtendedBits x, ExtendedBits& result) {
  const int exponent = (x.sign_exponent & extended_exponent_mask) - extended_exponent_bias;
  if (exponent < -400 || exponent > 400 || (x.significand >> 63) == 0) return false;
  // The 64-bit significand as two doubles, exactly: its top 53 bits and the rest.
  const DoubleDouble magnitude =
      quick_two_sum(std::ldexp(static_cast<double>(x.significand >> 11), exponent - 52),
                    std::ldexp(static_cast<double>(x.significand & 0x7FF), exponent - 63));
  const DoubleDouble angle = double_double_arctangent(magnitude);
  const double margin = std::ldexp(angle.hi, -93);
  const Extended low = rounded(angle.hi, angle.lo - margin);
  const Extended high = rounded(angle.hi, angle.lo + margin);
  if (!(low == high)) return false;
  result = extended_bits((x.sign_exponent & extended_sign_bit) != 0 ? -low : low);
  return true;
}

}  // namespace mpfr_extended

using mpfr_extended::apply;

Extended ext_sin(Extended x) { return extended_from_bits(apply(mpfr_sin, extended_bits(x))); }
Extended ext_cos(Extended x) { return extended_from_bits(apply(mpfr_cos, extended_bits(x))); }

Extended ext_atan(Extended x) {
  ExtendedBits angle;
  if (mpfr_extended::fast_arctangent(extended_bits(x), angle)) return extended_from_bits(angle);
  return extended_from_bits(apply(mpfr_atan, extended_bits(x)));
}

}  // namespace zelok
