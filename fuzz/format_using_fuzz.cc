// format_using on arbitrary singles, doubles and extended numbers, through
// the two masks of the reply and masks of other widths. The result is read
// back: a field of the mask's width holding the number rounded to its
// decimals, or, only where it cannot fit, the overflow form holding the
// number to 16 significant digits.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "tests/hardware_value.h"
#include "text/number_format.h"

namespace {

using zelok::Text;
using zelok::fuzz::finding;

/// Relative error of a 16-digit decimal, with room to spare.
constexpr long double sixteen_digits = 1e-15L;

struct Mask {
  Text text;
  int integer_positions;
  int decimal_positions;
  bool point;
};

Mask mask_from(const std::uint8_t* bytes) {
  switch (bytes[0] % 3) {
    case 0: return {"####.###", 4, 3, true};
    case 1: return {"#####", 5, 0, false};
  }
  Mask mask{"", bytes[1] % 16, bytes[2] % 16, (bytes[2] & 0x10) != 0 || bytes[2] % 16 > 0};
  if (mask.integer_positions + mask.decimal_positions == 0) mask.integer_positions = 1;
  mask.text = Text(static_cast<std::size_t>(mask.integer_positions), '#');
  if (mask.point) mask.text += '.';
  mask.text += Text(static_cast<std::size_t>(mask.decimal_positions), '#');
  return mask;
}

/// A number of type T from the bytes; false when there are too few.
template <typename T>
bool stored_number(const std::uint8_t* bytes, std::size_t size, long double& value) {
  T number;
  if (size < sizeof number) return false;
  std::memcpy(&number, bytes, sizeof number);
  value = number;
  return true;
}

/// An extended number from its 10 bytes, with the integer bit its exponent
/// calls for, as every number that arithmetic makes has.
bool extended_number(const std::uint8_t* bytes, std::size_t size, long double& value) {
  constexpr std::size_t extended_bytes = 10;
  if (size < extended_bytes) return false;
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, bytes, extended_bytes);
  const bool exponent_zero = raw[8] == 0 && (raw[9] & 0x7F) == 0;
  raw[7] = exponent_zero ? raw[7] & 0x7F : raw[7] | 0x80;
  std::memcpy(&value, raw, sizeof value);
  return true;
}

/// A single, a double or an extended number, as the first byte says, from
/// the bytes after it; false when there are too few.
bool number_from(const std::uint8_t* kind, std::size_t size, long double& value) {
  switch (kind[0] % 3) {
    case 0: return stored_number<float>(kind + 1, size - 1, value);
    case 1: return stored_number<double>(kind + 1, size - 1, value);
  }
  return extended_number(kind + 1, size - 1, value);
}

/// The text as a number, all of it; false when it is not one.
bool number_in(const Text& text, long double& value) {
  if (text.empty() || text.find_first_not_of("-.0123456789E+") != Text::npos) return false;
  char* end = nullptr;
  value = std::strtold(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

void check_field(const Text& out, const Mask& mask, long double value) {
  const std::size_t width =
      static_cast<std::size_t>(mask.integer_positions + mask.decimal_positions) + (mask.point ? 1 : 0);
  if (out.size() != width) finding("a field of the wrong width: '" + out + "'");
  const std::size_t start = out.find_first_not_of(' ');
  const Text figure = start == Text::npos ? Text() : out.substr(start);
  if (figure.empty()) finding("an empty field");
  if ((figure[0] == '-') != (value < 0)) finding("the minus sign does not follow the number: '" + out + "'");
  const std::size_t point = figure.find('.');
  if (mask.point != (point != Text::npos)) finding("the point does not follow the mask: '" + out + "'");
  if (mask.point && figure.size() - point - 1 != static_cast<std::size_t>(mask.decimal_positions))
    finding("decimals do not fill the mask: '" + out + "'");
  long double shown;
  if (!number_in(figure, shown)) finding("a field that is no number: '" + out + "'");
  const long double half_unit = 0.5L * std::pow(10.0L, -mask.decimal_positions);
  if (std::fabs(shown - value) > half_unit + std::fabs(value) * sixteen_digits)
    finding("a field that is not the rounded number: '" + out + "'");
}

void check_overflow(const Text& out, long double value) {
  if (out.size() < 3 || out.back() != ' ') finding("an overflow form without its blank: '" + out + "'");
  long double shown;
  if (!number_in(out.substr(1, out.size() - 2), shown)) finding("an overflow form that is no number: '" + out + "'");
  // Within 16 digits of the largest extended number, the decimal itself
  // lies beyond the range and reads back as an infinity.
  if (std::isinf(shown) && std::fabs(value) > LDBL_MAX * (1 - sixteen_digits)) return;
  if (std::fabs(shown - value) > std::fabs(value) * sixteen_digits)
    finding("an overflow form that is not the number: '" + out + "'");
}

/// Whether `value` fits the mask, where that is clear: +1 it does, -1 it
/// does not, 0 too close to the edge to tell from outside.
int fits(const Mask& mask, long double value) {
  const bool negative = value < 0;
  // The minus sign takes a position, and so does the 0 before the point.
  const int digit_positions = mask.integer_positions - (negative ? 1 : 0);
  if (negative && digit_positions < 1) return -1;
  const long double edge =
      std::pow(10.0L, digit_positions) - 0.5L * std::pow(10.0L, -mask.decimal_positions);
  const long double magnitude = std::fabs(value);
  if (magnitude < edge * (1 - 10 * sixteen_digits)) return 1;
  if (magnitude > edge * (1 + 10 * sixteen_digits)) return -1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t mask_bytes = 3;
  if (size < mask_bytes + 1) return 0;
  const Mask mask = mask_from(data);
  long double value;
  if (!number_from(data + mask_bytes, size - mask_bytes, value)) return 0;

  const Text out = zelok::format_using(mask.text, zelok::core_value(value));
  if (!std::isfinite(value)) return 0;  // arithmetic never makes one; only no crash

  if (out.empty()) finding("an empty result");
  const int fit = fits(mask, value);
  if (out[0] == '%') {
    if (fit > 0) finding("a number that fits came out in the overflow form: '" + out + "'");
    check_overflow(out, value);
  } else {
    if (fit < 0) finding("a number that does not fit came out as a field: '" + out + "'");
    check_field(out, mask, value);
  }
  return 0;
}
