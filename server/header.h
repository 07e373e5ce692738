#pragma once

#include <array>

#include "primitives/text.h"
#include "server/run_state.h"

namespace zelok {

/// Accepted call-sign shapes, "K" a letter-class and "N" a digit-class
/// character; the first item is their count, as text.
inline constexpr std::array<const char*, 12> call_patterns = {
    "11",     "NKNKK", "NKKNKK", "NKNK", "NKKNKKK", "NKKNK",
    "KNKK",   "KNKKK", "KNNKK",  "KKNK", "KKNKK",   "KKNKKK",
};

/// Removes every blank (20h) from `text`; false when nothing is left.
bool strip_spaces(Text& text);

/// Keeps `text`, without its blanks, when it has the shape of a call sign;
/// otherwise replaces it by `own_call`.
void screen_call(Text& text, const Text& own_call);

/// Reads a request's send line and title line, writes the reply's send and
/// title lines and the log request line, and turns skip mode on. The send
/// line is already in `current_line` when `send_line_read` says so. False,
/// with nothing written, when the file ends right after the send line: a
/// lone last line is not a request.
bool read_header(RunState& state, bool send_line_read = false);

}  // namespace zelok
