// zelok_faulty: the program with the system layer's test build, which fails
// the call that ZELOK_FAULT plans and counts every call (system/fault_seam.h).
// For the fault tests only; never installed.
#include "server/command_line.h"
#include "system/fault_seam.h"

int main(int argc, char** argv) {
  // The status of a fault plan that cannot be read: no run's own.
  constexpr int plan_refused_status = 125;
  if (!zelok::fault_seam::plan_from_environment()) return plan_refused_status;
  return zelok::run_process(argc, argv);
}
