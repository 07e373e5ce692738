// A fault planned at the system layer's seam in the tests' own process
// (system/fault_seam.h), for as long as it lives.
#pragma once

#include <optional>

#include "system/fault_seam.h"
#include "tests/test_system.h"

namespace zelok {

class PlannedFault {
 public:
  /// The `nth` call of kind `call` fails with the error named `posix` on a
  /// POSIX system and `windows` on Windows.
  PlannedFault(fault_seam::Call call, long nth, const char* posix, const char* windows) {
    const std::optional<std::uint32_t> error =
        fault_seam::system_error_named(test_system::posix_system() ? posix : windows);
    fault_seam::Fault fault;
    fault.call = call;
    fault.nth = nth;
    fault.error = error.value_or(0);
    fault_seam::plan({fault});
  }
  ~PlannedFault() { fault_seam::clear(); }
  PlannedFault(const PlannedFault&) = delete;
  PlannedFault& operator=(const PlannedFault&) = delete;
};

}  // namespace zelok
