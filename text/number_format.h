#pragma once

#include "numeric/extended.h"
#include "text/text.h"

namespace zelok {

/// Significant digits of the decimal that every figure is decided on.
inline constexpr int significant_digits = 16;

/// A magnitude as its correctly rounded 16-digit decimal, ties to even:
/// digit k (0 to 15) stands for the power 10^(exponent - k).
struct Decimal {
  int digits[significant_digits];
  int exponent;
  int count;  ///< digits up to the last nonzero one, at least 1
};

/// The 16-digit decimal of a magnitude (0 or more, finite).
Decimal decimal_of(Extended magnitude);

/// `value` through a mask of "#" with at most one "." ("####.###", "#####"):
/// the field when the rounded number fits, else "%" and its plain form and a
/// blank. Singles and doubles widen to the extended type without change.
Text format_using(const Text& mask, Extended value);

}  // namespace zelok
