#pragma once

// The error-free transformations of binary64 arithmetic and the
// double-double numbers built on them: a value as the unevaluated sum
// hi + lo of two doubles, |lo| at most half an ulp of hi (106 bits). Plain
// IEEE operations only, each rounded to nearest: the files that use them are
// built without contraction into fused multiply-adds (-ffp-contract=off)
// and the doubles are never held wider, so every processor gives the same
// bits. u = 2^-53 below is the unit roundoff of a double.
//
// The bounds quoted are those of Joldes, Muller and Popescu, "Tight and
// rigorous error bounds for basic building blocks of double-word
// arithmetic" (ACM TOMS 44, 2017), for operands and results far from
// overflow and underflow, which is where the callers use them; each
// function names the one algorithm of that paper it is (Fast2Sum, 2Sum,
// 2Prod and the double-word ones), and where the paper takes it from.

// The build's arithmetic, and its check that no double is held wider.
#include "numeric/extended.h"

namespace zelok::error_free {

struct DoubleDouble {
  double hi = 0;
  double lo = 0;
};

/// a + b exactly, when |a| >= |b| or a is 0: Fast2Sum (Dekker).
inline DoubleDouble fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

/// a + b exactly, whatever their sizes: 2Sum (Knuth, Moller).
inline DoubleDouble two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

/// a as two halves of 26 bits each, exactly: Veltkamp's splitting, the first
/// step of 2Prod below; their products with each other are exact doubles.
/// |a| below 2^995.
inline DoubleDouble split(double a) {
  constexpr double factor = 134217729.0;  // 2^27 + 1
  const double scaled = factor * a;
  const double hi = scaled - (scaled - a);
  return {hi, a - hi};
}

/// a x b exactly, with no fused multiply-add: 2Prod as Dekker's product.
inline DoubleDouble two_product(double a, double b) {
  const double p = a * b;
  const DoubleDouble x = split(a);
  const DoubleDouble y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

/// x + y: relative error at most 3u^2 / (1 - 4u) < 2^-104, whatever the
/// cancellation: AccurateDWPlusDW.
inline DoubleDouble add(DoubleDouble x, DoubleDouble y) {
  DoubleDouble s = two_sum(x.hi, y.hi);
  const DoubleDouble t = two_sum(x.lo, y.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

/// x + y with one exact sum fewer: within 3u^2 (|x| + |y|) + 4u^3 (|x| + |y|)
/// < 2^-104.4 (|x| + |y|) of it, where |x + y| is at least 2^-50 (|x| + |y|)
/// (SloppyDWPlusDW: the highs' sum exact, the lows' rounded once, their
/// sum once, the last sum exact because the first part dominates).
inline DoubleDouble sloppy_add(DoubleDouble x, DoubleDouble y) {
  const DoubleDouble s = two_sum(x.hi, y.hi);
  return fast_two_sum(s.hi, s.lo + (x.lo + y.lo));
}

/// x + y: relative error at most 2u^2 < 2^-105: DWPlusFP.
inline DoubleDouble add(DoubleDouble x, double y) {
  const DoubleDouble s = two_sum(x.hi, y);
  return fast_two_sum(s.hi, x.lo + s.lo);
}

inline DoubleDouble negate(DoubleDouble x) { return {-x.hi, -x.lo}; }

/// x * y: relative error at most 7u^2 < 2^-103: DWTimesDW1.
inline DoubleDouble multiply(DoubleDouble x, DoubleDouble y) {
  const DoubleDouble p = two_product(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

/// x * y: relative error at most 3u^2 < 2^-104: DWTimesFP2 (the low parts
/// of 2Prod and of x.lo y summed once, then Fast2Sum).
inline DoubleDouble multiply(DoubleDouble x, double y) {
  const DoubleDouble p = two_product(x.hi, y);
  return fast_two_sum(p.hi, p.lo + x.lo * y);
}

/// x / y: relative error below 2^-101: DWDivDW2, its product y q by
/// DWTimesFP2 above. The paper's bound, 15u^2 + 56u^3, is for a product of
/// a smaller bound (1.5u^2 or 2u^2); this one's 3u^2 adds at most
/// 1.5u^2 (1 + 2^-50) to the quotient's error: below 17u^2 < 2^-101.9.
inline DoubleDouble divide(DoubleDouble x, DoubleDouble y) {
  const double q = x.hi / y.hi;
  const DoubleDouble back = multiply(y, q);
  const double rest = (x.hi - back.hi) + (x.lo - back.lo);
  return fast_two_sum(q, rest / y.hi);
}

}  // namespace zelok::error_free
