#pragma once

#include <optional>

#include "geo/locator.h"
#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// A body line as the server takes it.
struct BodyLine {
  LineKind kind = LineKind::none;
  /// Blank-free and upper case: the locator of a reference or a target, what
  /// a rejected reference leaves of its line, or the whole line.
  Text text;
  /// The position of an accepted reference or target; none for a rejected
  /// reference, which keeps the position of the one before it.
  std::optional<GeoPoint> point;
};

/// `line` without its blanks and in upper case, as every body line is taken.
Text blank_free_upper_case(const Text& line);

/// True when `text`, blank-free and upper case, is a closing line.
bool is_closing_line(const Text& text);

/// What the body line `line`, as it was read, is in the phase `phase`
/// (free_text or body). Free text is passed over up to a request's first
/// reference; a closing line ends a request in either phase.
BodyLine classify(const Text& line, ReadPhase phase);

/// The reader's phase after what was read in `phase`: the header of a
/// request (in the phase header, whatever `kind`), or a body line of kind
/// `kind`. A header opens the free text, a reference the body, and a
/// closing line ends the request.
ReadPhase phase_after(ReadPhase phase, LineKind kind);

}  // namespace zelok
