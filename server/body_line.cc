#include "server/body_line.h"

#include <string_view>

#include "geo/locator.h"

namespace zelok {

namespace {

bool is_closing_line(const Text& line) { return std::string_view(line).starts_with("/EX"); }

// Reads lines until one ends the call: a blank line, a reference line, the
// closing line, or, while free text is passed over, the last line of the file.
void read_next_usable_line(RequestReader& reader) {
  for (;;) {
    read_line(*reader.file, reader.current_line);
    write_log_body_line(reader.log, reader.current_line);
    if (!strip_spaces(reader.current_line)) {
      reader.line_kind = LineKind::none;
      return;
    }
    raise_case(reader.current_line);
    if (reader.phase != ReadPhase::free_text) return;
    const char first = reader.current_line[0];
    if (first == '*' || first == '!') return;
    // A closing line ends its request even before any reference, so that a
    // request without one cannot swallow the next request.
    if (is_closing_line(reader.current_line) || at_end(*reader.file)) return;
  }
}

}  // namespace

void read_body_line(RequestReader& reader) {
  reader.line_kind = LineKind::none;
  read_next_usable_line(reader);
  if (reader.current_line.empty()) return;

  const char first = reader.current_line[0];
  if (reader.phase == ReadPhase::free_text && first != '*' && first != '!' && !is_closing_line(reader.current_line))
    return;  // the file ended inside free text: the line is reported
  reader.phase = ReadPhase::body;

  if (is_closing_line(reader.current_line)) {
    reader.line_kind = LineKind::end_of_request;
  } else if (first == '*' || first == '!') {
    // A rejected reference keeps the previous position: the reply shows it,
    // and the targets after it are measured from it.
    if (first == '*') {
      reader.current_line = str_mid(reader.current_line, 2, max_text_length);
      reader.reference_accepted = is_valid_locator(reader.current_line);
    } else {
      reader.reference_accepted = coords_to_locator(reader.current_line);
    }
    if (reader.reference_accepted) {
      reader.reference_point = locator_to_point(reader.current_line);
      reader.accepted_reference = reader.current_line;
    }
    reader.line_kind = LineKind::reference;
  } else if (is_valid_locator(reader.current_line)) {
    reader.target_point = locator_to_point(reader.current_line);
    reader.line_kind = LineKind::target;
  }
}

}  // namespace zelok
