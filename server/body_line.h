#pragma once

#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// Reads the next body line, logs it as read, and leaves it blank-free and
/// upper case in `current_line` with its `line_kind`; sets the reference or
/// target point where one is accepted. Free text before a request's first
/// reference is passed over.
void read_body_line(RequestReader& reader);

}  // namespace zelok
