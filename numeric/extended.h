#pragma once

// The extended-precision number of every expression that the program
// evaluates with a 64-bit significand, and the one place where the platform
// decides what it is. Every other file writes `Extended` and the ext_
// functions below, and reads the same on every processor.
//
// The build names the arithmetic (ZELOK_EXTENDED in CMake, checked there,
// handed down as ZELOK_EXTENDED_EMULATED, 0 or 1): the x87 hardware's 80-bit
// long double on x86 and x86-64, or an exact emulation of that format with
// GNU MPFR (extended_emulated.cc): +, -, *, /, the square root and every
// conversion correctly rounded to 64 bits, ties to even, with the 15-bit
// exponent range, its overflow to infinity and its subnormals. The sine,
// cosine and arctangent are the same for both: the program's own, correctly
// rounded (trig.h).

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every double operation of the program, the trigonometry's double-double
// steps first among them, must be rounded to binary64 as it is done: a
// compiler that evaluates double wider than it stores (the x87's excess
// precision, FLT_EVAL_METHOD 2, as g++ -m32 or -mfpmath=387 gives) keeps
// bits that the error-free transformations rely on losing, and gives other
// figures. The build forces SSE2 arithmetic where the processor has both
// (CMakeLists.txt); no other flag or compiler may bring the excess back.
static_assert(FLT_EVAL_METHOD == 0,
              "double is evaluated wider than binary64 (excess precision): build with -msse2 -mfpmath=sse");

namespace zelok {

/// The 80-bit extended format as it lies in memory: the 64-bit significand
/// with its leading bit, then the sign and the 15-bit exponent biased by
/// 16383. An exponent of 0 with a significand below 2^63 is a subnormal.
struct ExtendedBits {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
};

inline constexpr int extended_exponent_bias = 16383;
inline constexpr std::uint16_t extended_exponent_mask = 0x7FFF;
inline constexpr std::uint16_t extended_sign_bit = 0x8000;

/// The x87's 80-bit long double as bits, and back: the hardware build's
/// Extended, and the reference of the tests and fuzzing harnesses on x86
/// and x86-64, whatever the build's arithmetic.
/// Whether long double is the x87's 80-bit format, decided here once.
#define ZELOK_LONG_DOUBLE_IS_X87 (LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384)

#if ZELOK_LONG_DOUBLE_IS_X87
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
#endif

// The build always names the arithmetic: a file compiled without it finds
// no Extended.
#if defined(ZELOK_EXTENDED_EMULATED) && ZELOK_EXTENDED_EMULATED == 0

static_assert(ZELOK_LONG_DOUBLE_IS_X87,
              "the hardware arithmetic needs the 80-bit extended long double; build with ZELOK_EXTENDED=emulated");

using Extended = long double;

inline ExtendedBits extended_bits(Extended x) { return x87_bits(x); }
inline Extended extended_from_bits(ExtendedBits bits) { return x87_value(bits); }

/// The x87's own square root, correctly rounded, with no C library call
/// (sqrtl would keep errno for a negative x; the program never asks it).
inline Extended ext_sqrt(Extended x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
inline Extended ext_fabs(Extended x) { return fabsl(x); }
inline bool ext_isfinite(Extended x) { return std::isfinite(x); }
inline bool ext_signbit(Extended x) { return std::signbit(x); }
/// The nearest whole number, ties to even (the default rounding mode).
/// Adding and taking away 2^63 leaves the nearest whole number of a
/// magnitude below 2^63; from 2^63 on, every number is whole.
inline Extended ext_nearbyint(Extended x) {
  const Extended magnitude = fabsl(x);
  if (!(magnitude < 0x1p63L)) return x;
  return std::copysign((magnitude + 0x1p63L) - 0x1p63L, x);
}
/// The correctly rounded value of a decimal or hexadecimal numeral.
inline Extended ext_from_text(const char* numeral) { return std::strtold(numeral, nullptr); }
/// x as "%.15Le" prints it: 16 significant digits, ties to even.
inline void ext_print_16_digits(char* buffer, std::size_t size, Extended x) {
  std::snprintf(buffer, size, "%.15Le", x);
}

inline namespace extended_literals {
/// An extended constant written in full: 0x8.010624dd2f197f6p-3_ext.
constexpr Extended operator""_ext(long double x) { return x; }
constexpr Extended operator""_ext(unsigned long long x) { return static_cast<Extended>(x); }
}  // namespace extended_literals

/// The x87's precision control (bits 8 and 9 of its control word, 3 for the
/// 64-bit significand), which every figure depends on. Linux starts every
/// process with it; some C runtimes' start-up code (on Windows) sets it to
/// the 53-bit significand of a double, so the program sets it itself.
inline constexpr unsigned short x87_precision_mask = 0x0300;

inline void set_extended_precision() noexcept {
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = static_cast<unsigned short>(control | x87_precision_mask);
  __asm__ volatile("fldcw %0" : : "m"(control));
}

/// True when the precision control gives the 64-bit significand.
inline bool extended_precision_ready() noexcept {
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (control & x87_precision_mask) == x87_precision_mask;
}

#elif defined(ZELOK_EXTENDED_EMULATED) && ZELOK_EXTENDED_EMULATED == 1

/// The 80-bit extended format, emulated exactly: a value of it, held as its
/// bits. Conversions into it are exact and done here; the arithmetic rounds
/// in extended_emulated.cc.
class Extended {
 public:
  constexpr Extended() = default;
  constexpr Extended(double x) : bits_(from_double(x)) {}  // NOLINT: widens like a long double
  constexpr Extended(float x) : Extended(static_cast<double>(x)) {}
  constexpr Extended(int x) : Extended(static_cast<long long>(x)) {}
  constexpr Extended(long x) : Extended(static_cast<long long>(x)) {}
  constexpr Extended(long long x)
      : bits_(from_magnitude(x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x), x < 0)) {}
  constexpr Extended(unsigned x) : Extended(static_cast<unsigned long long>(x)) {}
  constexpr Extended(unsigned long x) : Extended(static_cast<unsigned long long>(x)) {}
  constexpr Extended(unsigned long long x) : bits_(from_magnitude(x, false)) {}

  static constexpr Extended from_bits(ExtendedBits bits) {
    Extended x;
    x.bits_ = bits;
    return x;
  }
  constexpr ExtendedBits bits() const { return bits_; }

  explicit operator double() const;
  explicit operator float() const;
  /// The cut toward zero, for values within the range of the result.
  explicit operator long long() const;
  explicit operator int() const { return static_cast<int>(static_cast<long long>(*this)); }

  friend Extended operator+(Extended a, Extended b);
  friend Extended operator-(Extended a, Extended b);
  friend Extended operator*(Extended a, Extended b);
  friend Extended operator/(Extended a, Extended b);
  friend constexpr Extended operator-(Extended a) {
    a.bits_.sign_exponent ^= extended_sign_bit;
    return a;
  }
  Extended& operator+=(Extended b) { return *this = *this + b; }
  Extended& operator-=(Extended b) { return *this = *this - b; }
  Extended& operator*=(Extended b) { return *this = *this * b; }
  Extended& operator/=(Extended b) { return *this = *this / b; }

  friend constexpr bool operator==(Extended a, Extended b) {
    if (a.is_nan() || b.is_nan()) return false;
    if (a.is_zero() && b.is_zero()) return true;
    return a.bits_.significand == b.bits_.significand && a.bits_.sign_exponent == b.bits_.sign_exponent;
  }
  friend constexpr bool operator<(Extended a, Extended b) {
    if (a.is_nan() || b.is_nan() || (a.is_zero() && b.is_zero())) return false;
    const bool a_negative = a.negative();
    if (a_negative != b.negative()) return a_negative;
    return a_negative ? b.magnitude_below(a) : a.magnitude_below(b);
  }
  friend constexpr bool operator>(Extended a, Extended b) { return b < a; }
  friend constexpr bool operator<=(Extended a, Extended b) { return a < b || a == b; }
  friend constexpr bool operator>=(Extended a, Extended b) { return b < a || a == b; }

  constexpr bool negative() const { return (bits_.sign_exponent & extended_sign_bit) != 0; }
  constexpr bool is_zero() const { return bits_.significand == 0 && (bits_.sign_exponent & extended_exponent_mask) == 0; }
  constexpr bool is_nan() const {
    return (bits_.sign_exponent & extended_exponent_mask) == extended_exponent_mask && (bits_.significand << 1) != 0;
  }
  constexpr bool is_finite() const { return (bits_.sign_exponent & extended_exponent_mask) != extended_exponent_mask; }

 private:
  constexpr bool magnitude_below(Extended b) const {
    const int ea = bits_.sign_exponent & extended_exponent_mask;
    const int eb = b.bits_.sign_exponent & extended_exponent_mask;
    return ea != eb ? ea < eb : bits_.significand < b.bits_.significand;
  }

  // A whole number below 2^64, exactly: its bits moved up to the leading bit.
  static constexpr ExtendedBits from_magnitude(std::uint64_t magnitude, bool negative) {
    const std::uint16_t sign = negative ? extended_sign_bit : 0;
    if (magnitude == 0) return {0, sign};
    const int shift = std::countl_zero(magnitude);
    return {magnitude << shift, static_cast<std::uint16_t>(sign | (extended_exponent_bias + 63 - shift))};
  }

  // Every double is exact in the extended format, subnormals included.
  static constexpr ExtendedBits from_double(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint16_t sign = (bits >> 63) != 0 ? extended_sign_bit : 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0x7FF) {
      return {(std::uint64_t{1} << 63) | (fraction << 11), static_cast<std::uint16_t>(sign | extended_exponent_mask)};
    }
    if (exponent == 0) {
      if (fraction == 0) return {0, sign};
      const int shift = std::countl_zero(fraction);  // 12 or more
      return {fraction << shift,
              static_cast<std::uint16_t>(sign | (extended_exponent_bias - 1022 - (shift - 11)))};
    }
    fraction = (std::uint64_t{1} << 63) | (fraction << 11);
    return {fraction, static_cast<std::uint16_t>(sign | (exponent - 1023 + extended_exponent_bias))};
  }

  ExtendedBits bits_;
};

inline ExtendedBits extended_bits(Extended x) { return x.bits(); }
inline Extended extended_from_bits(ExtendedBits bits) { return Extended::from_bits(bits); }

Extended ext_sqrt(Extended x);
inline Extended ext_fabs(Extended x) { return x.negative() ? -x : x; }
inline bool ext_isfinite(Extended x) { return x.is_finite(); }
inline bool ext_signbit(Extended x) { return x.negative(); }
/// The nearest whole number, ties to even.
Extended ext_nearbyint(Extended x);
/// The correctly rounded value of a decimal or hexadecimal numeral.
Extended ext_from_text(const char* numeral);
/// x as "%.15Le" prints it: 16 significant digits, ties to even.
void ext_print_16_digits(char* buffer, std::size_t size, Extended x);

inline namespace extended_literals {
/// An extended constant written in full: 0x8.010624dd2f197f6p-3_ext.
inline Extended operator""_ext(const char* numeral) { return ext_from_text(numeral); }
}  // namespace extended_literals


/// No x87 arithmetic here: nothing to set, and always ready.
inline void set_extended_precision() noexcept {}
inline bool extended_precision_ready() noexcept { return true; }

#endif

/// Sine, cosine and arctangent correctly rounded to the extended format
/// (trig.cc): the same bits on every processor and in both arithmetics.
Extended ext_sin(Extended x);
Extended ext_cos(Extended x);
Extended ext_atan(Extended x);

}  // namespace zelok
