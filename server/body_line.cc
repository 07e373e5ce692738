#include "server/body_line.h"

#include <string_view>

#include "geo/locator.h"

namespace zelok {

namespace {

bool is_closing_line(const Text& line) { return std::string_view(line).starts_with("/EX"); }

// Reads lines until one ends the call: a blank line, a reference line, the
// closing line, or, while free text is passed over, the last line of the file.
void read_next_usable_line(RunState& state) {
  for (;;) {
    read_line(*state.request_file, state.current_line);
    write_log_body_line(state);
    if (!strip_spaces(state.current_line)) {
      state.line_kind = LineKind::none;
      return;
    }
    raise_case(state.current_line);
    if (state.phase != ReadPhase::free_text) return;
    const char first = state.current_line[0];
    if (first == '*' || first == '!') return;
    // A closing line ends its request even before any reference, so that a
    // request without one cannot swallow the next request.
    if (is_closing_line(state.current_line) || at_end(*state.request_file)) return;
  }
}

}  // namespace

void read_body_line(RunState& state) {
  state.line_kind = LineKind::none;
  read_next_usable_line(state);
  if (state.current_line.empty()) return;

  const char first = state.current_line[0];
  if (state.phase == ReadPhase::free_text && first != '*' && first != '!' && !is_closing_line(state.current_line))
    return;  // the file ended inside free text: the line is reported
  state.phase = ReadPhase::body;

  if (is_closing_line(state.current_line)) {
    state.line_kind = LineKind::end_of_request;
  } else if (first == '*') {
    state.current_line = str_mid(state.current_line, 2, max_text_length);
    // A rejected reference keeps the previous position: the reply shows it,
    // and the targets after it are measured from it.
    if (is_valid_locator(state.current_line))
      state.reference_point = locator_to_point(state.current_line);
    state.line_kind = LineKind::reference;
  } else if (first == '!') {
    if (coords_to_locator(state.current_line))
      state.reference_point = locator_to_point(state.current_line);
    state.line_kind = LineKind::reference;
  } else if (is_valid_locator(state.current_line)) {
    state.target_point = locator_to_point(state.current_line);
    state.line_kind = LineKind::target;
  }
}

}  // namespace zelok
