#pragma once

#include <ctime>

#include "text/text.h"

namespace zelok {

/// "MM-DD-YYYY" and "HH:MM:SS" of a local time.
Text date_text(const std::tm& local);
Text time_text(const std::tm& local);

}  // namespace zelok
