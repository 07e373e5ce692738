#pragma once

#include <string_view>

#include "numeric/extended.h"

namespace zelok {

/// The number at the start of s, in the 80-bit extended format; 0 where no
/// number can be read. Never fails. Any text converts to the view.
Extended str_value(std::string_view s);

}  // namespace zelok
