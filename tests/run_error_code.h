#pragma once

#include <functional>

#include "error/run_error.h"

namespace zelok {

/// The code of the run error that `action` raises; 0 when it raises none.
inline int run_error_code(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunError& error) {
    return static_cast<int>(error.code);
  }
  return 0;
}

}  // namespace zelok
