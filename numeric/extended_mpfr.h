#pragma once

// GNU MPFR set up as the 80-bit extended format: 64 bits of precision, the
// exponent range of the format with its subnormals, round to nearest with
// ties to even. The numbers live on the stack; nothing is allocated.

#include <mpfr.h>

#include "numeric/extended.h"

namespace zelok::mpfr_extended {

inline constexpr mpfr_prec_t precision = 64;

/// One number of the format in MPFR's form, with room for its own digits.
class Number {
 public:
  Number();
  explicit Number(ExtendedBits bits);
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;

  mpfr_ptr get() { return value_; }
  /// The bits of the value after an operation whose ternary result was
  /// `ternary`: the result is first rounded onto the subnormal grid where it
  /// is that small.
  ExtendedBits round_to_bits(int ternary);

 private:
  static constexpr int limb_count = (precision + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  mp_limb_t limbs_[limb_count];
  mpfr_t value_;
};

/// Makes the format's exponent range the current one; every operation
/// calls it first (MPFR keeps the range per thread).
void use_extended_range();

/// f(x) rounded into the format.
ExtendedBits apply(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), ExtendedBits x);

}  // namespace zelok::mpfr_extended
