#include "text/str_value.h"

#include <cstdint>
#include <cstdio>

namespace zelok {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// 10^n for 0 <= n <= 27: 5^27 < 2^64, so each of these powers is exact in
// the 64-bit significand and D * 10^n or D / 10^n rounds only once.
constexpr int exact_power_limit = 27;

Extended exact_power_of_ten(int n) {
  Extended power = 1.0;
  for (int i = 0; i < n; ++i) power *= 10.0;
  return power;
}

// D * 10^p with one rounding to the extended format. Within the range of
// exact powers that is one multiplication or division; beyond it the C
// library's correctly rounded decimal conversion does it.
Extended scale_by_power_of_ten(std::uint64_t digits, int p) {
  if (digits == 0) return 0.0;
  if (p >= 0 && p <= exact_power_limit)
    return Extended(digits) * exact_power_of_ten(p);
  if (p < 0 && -p <= exact_power_limit)
    return Extended(digits) / exact_power_of_ten(-p);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%llue%d",
                static_cast<unsigned long long>(digits), p);
  return ext_from_text(buffer);
}

// "&" radix form: base letter, digits of the base, a 16-bit two's complement value.
Extended read_radix(std::string_view s, std::size_t i) {
  int base = 8;
  if (i < s.size()) {
    switch (s[i]) {
      case 'H': case 'h': base = 16; ++i; break;
      case 'O': case 'o': case 'Q': case 'q': base = 8; ++i; break;
      case 'B': case 'b': base = 2; ++i; break;
      default: break;  // "&17" reads octal, the digit is not consumed
    }
  }
  std::uint32_t value = 0;
  bool any_digit = false;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int digit = 36;
    if (is_digit(c)) digit = c - '0';
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    if (digit >= base) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 65535) return 0.0;
    any_digit = true;
  }
  if (!any_digit) return 0.0;
  return value > 32767 ? Extended(static_cast<int>(value) - 65536) : Extended(value);
}

}  // namespace

Extended str_value(std::string_view s) {
  constexpr int max_mantissa_digits = 18;
  constexpr int max_exponent = 324;
  constexpr int max_scale = 306;

  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
  if (i < s.size() && s[i] == '&') return read_radix(s, i + 1);

  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  std::uint64_t digits = 0;
  int digit_count = 0;
  int fraction_digits = 0;
  auto take_digits = [&](bool fraction) {
    for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); ++i) {
      // Past 18 digits the number is lost anyway; stop accumulating.
      if (++digit_count <= max_mantissa_digits)
        digits = digits * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (fraction) ++fraction_digits;
    }
  };
  take_digits(false);
  if (i < s.size() && s[i] == '.') {
    ++i;
    take_digits(true);
  }
  if (digit_count == 0 || digit_count > max_mantissa_digits) return 0.0;

  int exponent = 0;
  bool has_exponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    has_exponent = true;
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    bool any_digit = false;
    for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > max_exponent) return 0.0;
      any_digit = true;
    }
    // An exponent letter without digits loses the whole number, not only the exponent.
    if (!any_digit) return 0.0;
    if (exponent_negative) exponent = -exponent;
  }

  const int p = exponent - fraction_digits;
  if (has_exponent && (p < -max_scale || p > max_scale)) return 0.0;
  const Extended magnitude = scale_by_power_of_ten(digits, p);
  return negative ? -magnitude : magnitude;
}

}  // namespace zelok
