// A deterministic request file of the kind strangers send over the air:
// every kind of line the request file allows, mixed with many it does not.
#pragma once

#include <cstddef>
#include <ostream>

namespace zelok {

struct HostileBatch {
  std::size_t lines = 0;     ///< lines written, each ended by CR LF
  std::size_t requests = 0;  ///< requests, each ended by a closing line
};

/// Writes whole requests until at least `line_count` lines are written,
/// then the end mark 1Ah and, after it, a request that must never be read.
/// The same count always gives the same bytes.
///
/// Requests hold references by locator and by coordinates (on and off the
/// globe, huge numbers, "*" and "!" alone), targets valid and not, free
/// text, lines of blanks, lines of control bytes, a line of every byte
/// value, lines far longer than a line can be, and odd header and closing
/// lines, a closing line right after the cut of a long line (passed over
/// with the rest of that line). No line but a request's last begins with
/// "/EX", so that each request gets exactly one reply.
HostileBatch write_hostile_requests(std::ostream& out, std::size_t line_count);

}  // namespace zelok
