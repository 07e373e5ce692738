#pragma once

#include <array>
#include <optional>

#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// Accepted call-sign shapes, "K" a letter-class and "N" a digit-class
/// character. The shortest has four: a title line of fewer characters
/// never has the shape of a call sign.
inline constexpr std::array<const char*, 11> call_patterns = {
    "NKNKK", "NKKNKK", "NKNK", "NKKNKKK", "NKKNK", "KNKK",
    "KNKKK", "KNNKK",  "KKNK", "KKNKK",   "KKNKKK",
};

/// Keeps `text`, without its blanks, when it has the shape of a call sign
/// (true); otherwise replaces it by `own_call` (false).
bool screen_call(Text& text, const Text& own_call);

/// A request's two header lines, as read.
struct HeaderLines {
  Text send_line;
  Text title_line;
  /// Set when the send line held a line feed where it stood (in the part
  /// passed over after a cut too): what it held after its last one. Its
  /// title line is then not read.
  std::optional<Text> after_line_feeds;
};

/// Reads a request's send line and title line. False when the file ends
/// right after the send line (a lone last line is not a request), and when
/// the send line held a line feed: it holds a text written with line feeds
/// alone, which has no title line of its own.
bool read_header(LineFile& request, HeaderLines& lines);

/// Takes the sender and the reply mailbox from a request's header lines,
/// the server's own call sign `own_call` when the title line names none.
RequestHeader take_header(const HeaderLines& lines, const Text& own_call);

/// Reads the first request's header lines of `request`; false for an empty
/// batch or a lone line. `refused` tells a batch whose lines end with line
/// feeds alone, which a run refuses before it changes any file.
bool read_first_header(LineFile& request, HeaderLines& lines, bool& refused);

/// The same, for a run: a refused batch is run error `bad_file_mode`.
bool read_first_header(LineFile& request, HeaderLines& lines);

/// The line of a batch, named `name`, whose lines end with line feeds alone.
Text line_feed_refusal(const Text& name);

}  // namespace zelok
