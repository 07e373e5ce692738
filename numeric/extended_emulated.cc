#include <cstdio>

#include "numeric/extended_mpfr.h"

// The arithmetic of the emulated extended type: each operation exact in
// MPFR, then rounded once into the format.

namespace zelok {

namespace {

using mpfr_extended::Number;
using mpfr_extended::use_extended_range;

Extended binary(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), Extended a, Extended b) {
  use_extended_range();
  Number x(a.bits());
  Number y(b.bits());
  Number result;
  return Extended::from_bits(result.round_to_bits(f(result.get(), x.get(), y.get(), MPFR_RNDN)));
}

}  // namespace

Extended operator+(Extended a, Extended b) { return binary(mpfr_add, a, b); }
Extended operator-(Extended a, Extended b) { return binary(mpfr_sub, a, b); }
Extended operator*(Extended a, Extended b) { return binary(mpfr_mul, a, b); }
Extended operator/(Extended a, Extended b) { return binary(mpfr_div, a, b); }

Extended ext_sqrt(Extended x) { return Extended::from_bits(mpfr_extended::apply(mpfr_sqrt, x.bits())); }
Extended ext_nearbyint(Extended x) { return Extended::from_bits(mpfr_extended::apply(mpfr_rint, x.bits())); }

// Narrowing rounds the exact value once, onto the narrower format's own
// subnormals, and overflows to infinity.
Extended::operator double() const {
  Number x(bits_);
  return mpfr_get_d(x.get(), MPFR_RNDN);
}

Extended::operator float() const {
  Number x(bits_);
  return mpfr_get_flt(x.get(), MPFR_RNDN);
}

Extended::operator long long() const {
  const int exponent = (bits_.sign_exponent & extended_exponent_mask) - extended_exponent_bias;
  if (exponent < 0) return 0;
  const std::uint64_t magnitude = exponent >= 63 ? bits_.significand : bits_.significand >> (63 - exponent);
  return negative() ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

Extended ext_from_text(const char* numeral) {
  use_extended_range();
  Number result;
  return Extended::from_bits(result.round_to_bits(mpfr_strtofr(result.get(), numeral, nullptr, 0, MPFR_RNDN)));
}

void ext_print_16_digits(char* buffer, std::size_t size, Extended x) {
  Number value(x.bits());
  mpfr_snprintf(buffer, size, "%.15Re", value.get());
}

}  // namespace zelok
