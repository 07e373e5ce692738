// The x87 hardware's own long double beside the extended type of the core,
// for the checks that run on x86 and x86-64 (the cross-check of the
// emulation, the fuzzing harnesses): the two formats hold the same bits.
#pragma once

#include <cfloat>
#include <cstring>

#include "primitives/extended.h"

namespace zelok {

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "the x87's 80-bit long double");

inline ExtendedBits x87_bits(long double x) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &x, sizeof bytes);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, sizeof bits.significand);
  std::memcpy(&bits.sign_exponent, bytes + sizeof bits.significand, sizeof bits.sign_exponent);
  return bits;
}

inline long double x87_value(ExtendedBits bits) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.significand, sizeof bits.significand);
  std::memcpy(bytes + sizeof bits.significand, &bits.sign_exponent, sizeof bits.sign_exponent);
  long double x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

/// The core's extended number as the hardware's, and back.
inline long double hardware_value(Extended x) { return x87_value(extended_bits(x)); }
inline Extended core_value(long double x) { return extended_from_bits(x87_bits(x)); }

}  // namespace zelok
