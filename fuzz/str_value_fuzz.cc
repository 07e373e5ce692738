// str_value on arbitrary texts: it never fails, always gives a finite
// number, and obeys the rules of where a number begins and ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "error/run_error.h"
#include "fuzz/harness.h"
#include "tests/hardware_value.h"
#include "text/str_value.h"
#include "text/text.h"

namespace {

using zelok::Text;
using zelok::fuzz::finding;

long double value_of(const Text& text) {
  try {
    return zelok::hardware_value(zelok::str_value(text));
  } catch (const zelok::RunError& error) {
    finding(std::string("str_value failed: ") + error.what());
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(zelok::max_text_length) - 8) return 0;
  const Text text(reinterpret_cast<const char*>(data), size);
  const long double value = value_of(text);

  if (!std::isfinite(value)) finding("not a finite number");
  // At most 18 digits times 10^306.
  if (std::fabs(value) >= 1e325L) finding("beyond 18 digits times 10^306");

  // Blanks, tabs and line feeds before the number are passed over.
  if (value_of(" \t\n" + text) != value) finding("leading blanks changed the number");
  // "!" continues no number, so the number has ended before it.
  if (value_of(text + "!") != value) finding("a character after the number changed it");

  const std::size_t first = text.find_first_not_of(" \t\n");
  const char lead = first == Text::npos ? '\0' : text[first];
  if (lead == '&') {
    // A radix number is a 16-bit whole number read as signed.
    if (value != std::floor(value) || value < -32768 || value > 32767)
      finding("a radix number outside -32768..32767");
  } else if (is_digit(lead) || lead == '.') {
    const Text unsigned_part = text.substr(first);
    if (value_of("-" + unsigned_part) != -value) finding("a minus sign did not negate the number");
    if (value_of("+" + unsigned_part) != value) finding("a plus sign changed the number");
  } else if (lead != '+' && lead != '-') {
    if (value != 0) finding("a number where none begins");
  }
  return 0;
}
