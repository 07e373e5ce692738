/*
 * Implements the byte-text operations on std::string, so zero bytes count like any others.
 * Concatenation, slicing and character creation check their arguments first and throw a RunError
 * through one helper, before a result is built. Case raising and blank stripping change the
 * caller's text in place.
 */
#include "text/text.h"

#include <cstring>

#include "error/run_error.h"

namespace zelok {

namespace {

[[noreturn]] void fail(ErrorCode code) { throw RunError(code); }

}  // namespace

int str_compare(const Text& a, const Text& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp takes bytes as unsigned, so 84h sorts after "Z" even where char is signed. Only the
  // sign of its result is defined, hence the folding to -1 or 1.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text str_concat(const Text& a, const Text& b) {
  if (a.size() + b.size() > static_cast<std::size_t>(max_text_length))
    fail(ErrorCode::string_too_long);
  Text result;
  result.reserve(a.size() + b.size());
  result += a;
  result += b;
  return result;
}

Text str_left(const Text& s, int n) {
  if (n < 0) fail(ErrorCode::illegal_function_call);
  return s.substr(0, static_cast<std::size_t>(n));
}

Text str_mid(const Text& s, int start, int n) {
  if (n < 0 || start < 1) fail(ErrorCode::illegal_function_call);
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  // substr throws std::out_of_range once from exceeds the size, so a start past the end must
  // return here.
  if (from >= s.size()) return Text();
  return s.substr(from, static_cast<std::size_t>(n));
}

int str_len(const Text& s) { return static_cast<int>(s.size()); }

int str_find(const Text& s, const Text& p) {
  // Must precede the test of p: two empty texts give 0, not 1.
  if (s.empty()) return 0;
  if (p.empty()) return 1;
  const std::size_t at = s.find(p);
  return at == Text::npos ? 0 : static_cast<int>(at) + 1;
}

Text printable(const Text& s) {
  Text shown = s;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void raise_case(Text& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

bool strip_spaces(Text& text) {
  std::erase(text, ' ');
  return !text.empty();
}

Text str_char(int code) {
  if (code < 0 || code > 255) fail(ErrorCode::illegal_function_call);
  return Text(1, static_cast<char>(code));
}

}  // namespace zelok
