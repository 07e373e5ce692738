#pragma once

#include <string>

namespace zelok {

/// A text: 0 to 32767 bytes of any value, 0 included; positions count from 1.
using Text = std::string;

/// The longest text that a Text may hold.
inline constexpr int max_text_length = 32767;

/// Byte order of two texts, bytes unsigned, no locale: -1, 0 or 1.
int str_compare(const Text& a, const Text& b);

/// a followed by b; run error `string_too_long` beyond `max_text_length`.
Text str_concat(const Text& a, const Text& b);

/// The first min(n, len) bytes; run error `illegal_function_call` for a negative n.
Text str_left(const Text& s, int n);
/// At most n bytes from position `start` on; run error `illegal_function_call` for n < 0 or start < 1.
Text str_mid(const Text& s, int start, int n);
int str_len(const Text& s);
/// Position of the first occurrence of p in s, 0 when absent or s is empty.
int str_find(const Text& s, const Text& p);
/// `s` as a terminal may show it: every control byte (0 to 31, 127) a "?".
Text printable(const Text& s);
/// a to z raised in `s` itself; every other byte kept.
void raise_case(Text& s);
/// Removes every blank (20h) from `text`; false when nothing is left.
bool strip_spaces(Text& text);
/// The one-byte text of a code 0 to 255; run error `illegal_function_call` otherwise.
Text str_char(int code);

}  // namespace zelok
