#include "server/body_line.h"

#include <string_view>
#include <utility>

namespace zelok {

namespace {

bool is_reference_line(const Text& line) { return line[0] == '*' || line[0] == '!'; }

/// A reference, "*" and a locator or "!", a latitude, "!" and a longitude,
/// from its blank-free, upper-case text.
BodyLine reference_line(Text text) {
  BodyLine line{LineKind::reference, std::move(text), std::nullopt};
  bool accepted = false;
  if (line.text[0] == '*') {
    line.text.erase(0, 1);
    accepted = is_valid_locator(line.text);
  } else {
    accepted = coords_to_locator(line.text);
  }
  // A rejected reference keeps the previous position: the reply shows it,
  // and the targets after it are measured from it.
  if (accepted) line.point = locator_to_point(line.text);
  return line;
}

}  // namespace

bool is_closing_line(const Text& text) { return std::string_view(text).starts_with("/EX"); }

Text blank_free_upper_case(const Text& line) {
  Text text = line;
  strip_spaces(text);
  raise_case(text);
  return text;
}

BodyLine classify(const Text& line, ReadPhase phase) {
  BodyLine body{LineKind::none, blank_free_upper_case(line), std::nullopt};
  if (body.text.empty()) return body;
  // A closing line ends its request even before any reference, so that a
  // request without one cannot swallow the next request.
  if (is_closing_line(body.text)) {
    body.kind = LineKind::end_of_request;
  } else if (is_reference_line(body.text)) {
    return reference_line(std::move(body.text));
  } else if (phase == ReadPhase::free_text) {
    body.kind = LineKind::free_text;
  } else if (is_valid_locator(body.text)) {
    body.kind = LineKind::target;
    body.point = locator_to_point(body.text);
  }
  return body;
}

ReadPhase phase_after(ReadPhase phase, LineKind kind) {
  if (phase == ReadPhase::header) return ReadPhase::free_text;
  if (kind == LineKind::end_of_request) return ReadPhase::header;
  if (kind == LineKind::reference) return ReadPhase::body;
  return phase;
}

}  // namespace zelok
