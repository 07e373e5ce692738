#include "text/number_format.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zelok {
namespace {

/// A whole number below 2^128 as two 64-bit halves, with the few operations
/// the exact decimal needs; every processor has them.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

/// a times b, exactly, by 32-bit halves.
Wide wide_product(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t half_mask = 0xFFFFFFFFu;
  const std::uint64_t low_low = (a & half_mask) * (b & half_mask);
  const std::uint64_t low_high = (a & half_mask) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & half_mask);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  const std::uint64_t middle = (low_low >> 32) + (low_high & half_mask) + (high_low & half_mask);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32), (middle << 32) | (low_low & half_mask)};
}

/// w / 2^shift, cut, for shift 1 to 127.
Wide shifted_down(Wide w, int shift) {
  if (shift >= 64) return {0, w.high >> (shift - 64)};
  return {w.high >> shift, (w.low >> shift) | (w.high << (64 - shift))};
}

bool bit_set(Wide w, int bit) { return ((bit >= 64 ? w.high >> (bit - 64) : w.low >> bit) & 1) != 0; }

/// Whether any of the bits below `bit` (0 to 127) is set.
bool any_bit_below(Wide w, int bit) {
  if (bit == 0) return false;
  if (bit <= 64) return (w.low & (~std::uint64_t{0} >> (64 - bit))) != 0;
  return w.low != 0 || (w.high & (~std::uint64_t{0} >> (128 - bit))) != 0;
}

/// 10^k for k from 0 to 19, each exact in 64 bits.
constexpr int largest_power = 19;
constexpr auto powers_of_ten = [] {
  std::array<std::uint64_t, largest_power + 1> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

void set_digits(Decimal& d, std::uint64_t digits, int exponent) {
  for (int k = significant_digits - 1; k >= 0; --k) {
    d.digits[k] = static_cast<int>(digits % 10);
    digits /= 10;
  }
  d.exponent = exponent;
  d.count = significant_digits;
  while (d.count > 1 && d.digits[d.count - 1] == 0) --d.count;
}

/// The decimal by integer arithmetic, exactly, from the bits of the extended
/// format. The magnitude is its 64-bit significand m over 2^shift; times
/// 10^scale, chosen so that 16 digits stand before the point, it is
/// m 10^scale / 2^shift, whose product fits 128 bits
/// for scales up to 19: magnitudes from about 10^-4 up to 10^16, every figure
/// of a reply. The digits are the quotient, rounded by the remainder to
/// nearest with ties to even. False outside that range.
bool integer_decimal(Extended magnitude, Decimal& d) {
  const ExtendedBits bits = extended_bits(magnitude);
  const std::uint64_t significand = bits.significand;
  if ((significand >> 63) == 0) return false;  // a subnormal
  // The magnitude is below 2^binary_exponent.
  const int binary_exponent = (bits.sign_exponent & extended_exponent_mask) - extended_exponent_bias + 1;
  const int shift = 64 - binary_exponent;
  if (shift < 1 || shift > 127) return false;
  const std::uint64_t lowest_16_digits = powers_of_ten[significant_digits - 1];
  const std::uint64_t beyond_16_digits = powers_of_ten[significant_digits];
  // The power of ten of the first digit, from the binary exponent; one step
  // off at most, and put right below.
  // 78913 / 2^18 is log10(2) to within 2^-24, exact enough for these exponents.
  int exponent = ((binary_exponent - 1) * 78913) >> 18;
  for (int tries = 0; tries < 3; ++tries) {
    const int scale = significant_digits - 1 - exponent;
    if (scale < 0 || scale > largest_power) return false;
    const Wide product = wide_product(significand, powers_of_ten[scale]);
    const Wide quotient = shifted_down(product, shift);
    if (quotient.high == 0 && quotient.low < lowest_16_digits) {
      --exponent;
      continue;
    }
    if (quotient.high != 0 || quotient.low >= beyond_16_digits) {
      ++exponent;
      continue;
    }
    // The remainder against half the divisor: its top bit, then the rest.
    std::uint64_t digits = quotient.low;
    if (bit_set(product, shift - 1) && (any_bit_below(product, shift - 1) || (digits & 1) != 0)) ++digits;
    if (digits == beyond_16_digits) {  // 9.999...95 and up: the carry adds a digit
      digits = lowest_16_digits;
      ++exponent;
    }
    set_digits(d, digits, exponent);
    return true;
  }
  return false;
}

/// The extended number printed with 16 digits, from its exact value, rounded
/// to nearest with ties to even: the decimal of the magnitudes beyond
/// integer_decimal.
Decimal printed_decimal(Extended magnitude) {
  char buffer[48];
  ext_print_16_digits(buffer, sizeof buffer, magnitude);
  std::uint64_t digits = 0;
  const char* c = buffer;
  // Digits up to the "e"; whatever stands between the first two is the
  // locale's decimal point.
  for (; *c != '\0' && *c != 'e'; ++c) {
    if (*c >= '0' && *c <= '9') digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  int exponent = 0;
  if (*c == 'e') {
    ++c;
    const bool below_one = *c == '-';
    for (++c; *c >= '0' && *c <= '9'; ++c) exponent = exponent * 10 + (*c - '0');
    if (below_one) exponent = -exponent;
  }
  Decimal d{};
  set_digits(d, digits, exponent);
  return d;
}

/// The digit of `d` at the power 10^power; 0 outside its 16 digits.
int digit_at(const Decimal& d, int power) {
  const int k = d.exponent - power;
  return k >= 0 && k < significant_digits ? d.digits[k] : 0;
}

void append_digits(Text& out, const Decimal& d, int from_power, int to_power) {
  for (int p = from_power; p >= to_power; --p) out += static_cast<char>('0' + digit_at(d, p));
}

/// The form a number takes when it does not fit its field: "%", the sign
/// and the unrounded 16-digit decimal, then one blank.
Text overflow_form(const Decimal& d, bool negative) {
  Text out = negative ? "%-" : "%";
  const int lowest = d.exponent - d.count + 1;
  if (d.exponent >= significant_digits) {
    out += static_cast<char>('0' + d.digits[0]);
    if (d.count > 1) {
      out += '.';
      append_digits(out, d, d.exponent - 1, lowest);
    }
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E+%03d", d.exponent);
    out += exponent;
  } else {
    if (d.exponent >= 0) append_digits(out, d, d.exponent, 0);
    if (lowest < 0) {
      out += '.';
      append_digits(out, d, -1, lowest);
    }
  }
  out += ' ';
  return out;
}

}  // namespace

// A value held in extended precision is decided on its own digits, not on
// those of the double nearest to it.
Decimal decimal_of(Extended magnitude) {
  Decimal d{};
  if (magnitude == 0) {
    set_digits(d, 0, 0);
    return d;
  }
  if (integer_decimal(magnitude, d)) return d;
  return printed_decimal(magnitude);
}

// A mask is read as its "#" before the first "." (integer positions) and
// after it (decimal positions); the program's masks hold nothing else, and
// any other character is passed over.
Text format_using(const Text& mask, Extended value) {
  int integer_positions = 0;
  int decimal_positions = 0;
  bool has_point = false;
  for (const char c : mask) {
    if (c == '.') {
      has_point = true;
    } else if (c == '#') {
      ++(has_point ? decimal_positions : integer_positions);
    }
  }

  // Arithmetic faults end the run before an infinity or a NaN can exist;
  // this only keeps the function total.
  if (!ext_isfinite(value)) return ext_signbit(value) ? "%-INF " : "%INF ";

  // A negative zero is not negative, so it formats like zero.
  const bool negative = value < 0;
  const Decimal d = decimal_of(ext_fabs(value));

  // Half away from zero on the 16-digit decimal, at the power 10^lowest.
  // The carry runs up through the 9s and stops at `carried`.
  const int lowest = -decimal_positions;
  const bool round_up = digit_at(d, lowest - 1) >= 5;
  int carried = lowest;
  while (round_up && digit_at(d, carried) == 9) ++carried;
  auto rounded_digit = [&](int power) {
    if (!round_up || power > carried) return digit_at(d, power);
    return power == carried ? digit_at(d, power) + 1 : 0;
  };

  int highest = INT_MIN;  // highest nonzero power after rounding
  if (d.digits[0] != 0 && d.exponent >= lowest) highest = d.exponent;
  if (round_up && carried > highest) highest = carried;
  const int integer_digits = highest >= 0 ? highest + 1 : 0;
  // The lone 0 before the point takes a position only where there is one.
  const int zero_digit = integer_digits == 0 && integer_positions > 0 ? 1 : 0;
  if (integer_digits + zero_digit + (negative ? 1 : 0) > integer_positions) {
    return overflow_form(d, negative);
  }

  Text field(integer_positions + (has_point ? 1 : 0) + decimal_positions, ' ');
  int at = static_cast<int>(field.size());
  for (int p = lowest; p < 0; ++p) field[--at] = static_cast<char>('0' + rounded_digit(p));
  if (has_point) field[--at] = '.';
  for (int p = 0; p < integer_digits; ++p) field[--at] = static_cast<char>('0' + rounded_digit(p));
  if (zero_digit) field[--at] = '0';
  if (negative) field[--at] = '-';
  return field;
}

}  // namespace zelok
