#include "numeric/extended_mpfr.h"

#include <bit>

namespace zelok::mpfr_extended {

namespace {

// MPFR writes a value as 0.1xxx times 2^e. The largest finite number of the
// format is just below 2^16384; its smallest subnormal, 2^-16445, is
// 0.1 x 2^-16444.
constexpr mpfr_exp_t largest_exponent = 16384;
constexpr mpfr_exp_t smallest_exponent = -16444;
// Normal numbers have exponents from this one up, in MPFR's writing.
constexpr mpfr_exp_t smallest_normal_exponent = 1 - extended_exponent_bias + 1;

}  // namespace

void use_extended_range() {
  if (mpfr_get_emin() != smallest_exponent) mpfr_set_emin(smallest_exponent);
  if (mpfr_get_emax() != largest_exponent) mpfr_set_emax(largest_exponent);
}

Number::Number() {
  mpfr_custom_init(limbs_, precision);
  mpfr_custom_init_set(value_, MPFR_ZERO_KIND, 0, precision, limbs_);
}

Number::Number(ExtendedBits bits) {
  mpfr_custom_init(limbs_, precision);
  const bool negative = (bits.sign_exponent & extended_sign_bit) != 0;
  const int exponent = bits.sign_exponent & extended_exponent_mask;
  std::uint64_t significand = bits.significand;
  int kind = MPFR_REGULAR_KIND;
  mpfr_exp_t e = 0;
  if (exponent == extended_exponent_mask) {
    kind = (significand << 1) == 0 ? MPFR_INF_KIND : MPFR_NAN_KIND;
  } else if (significand == 0) {
    kind = MPFR_ZERO_KIND;
  } else {
    // A subnormal has the exponent of the smallest normal numbers.
    const int shift = std::countl_zero(significand);
    significand <<= shift;
    e = (exponent == 0 ? 1 : exponent) - extended_exponent_bias + 1 - shift;
  }
  for (int i = 0; i < limb_count; ++i) limbs_[i] = static_cast<mp_limb_t>(significand >> (i * GMP_NUMB_BITS));
  mpfr_custom_init_set(value_, negative ? -kind : kind, e, precision, limbs_);
}

ExtendedBits Number::round_to_bits(int ternary) {
  mpfr_subnormalize(value_, ternary, MPFR_RNDN);
  const std::uint16_t sign = mpfr_signbit(value_) ? extended_sign_bit : 0;
  if (mpfr_nan_p(value_)) return {std::uint64_t{3} << 62, static_cast<std::uint16_t>(sign | extended_exponent_mask)};
  if (mpfr_inf_p(value_)) return {std::uint64_t{1} << 63, static_cast<std::uint16_t>(sign | extended_exponent_mask)};
  if (mpfr_zero_p(value_)) return {0, sign};
  const mp_limb_t* limbs = static_cast<const mp_limb_t*>(mpfr_custom_get_significand(value_));
  std::uint64_t significand = 0;
  for (int i = 0; i < limb_count; ++i) significand |= static_cast<std::uint64_t>(limbs[i]) << (i * GMP_NUMB_BITS);
  const mpfr_exp_t e = mpfr_get_exp(value_);
  if (e >= smallest_normal_exponent) {
    return {significand, static_cast<std::uint16_t>(sign | (e + extended_exponent_bias - 1))};
  }
  // Rounded onto the subnormal grid already: the bits shifted out are 0.
  return {significand >> (smallest_normal_exponent - e), sign};
}

ExtendedBits apply(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), ExtendedBits x) {
  use_extended_range();
  Number operand(x);
  Number result;
  return result.round_to_bits(f(result.get(), operand.get(), MPFR_RNDN));
}

}  // namespace zelok::mpfr_extended
