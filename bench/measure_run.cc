// Runs a program REPS times in DIR, each time on a fresh copy of DIR/batch.in
// as zelok.in and without a log, and prints the mean wall, user and system
// time of one run in seconds, from the kernel's own account of each child
// (wait4), and the peak resident memory in KB of one more run, traced, that
// counts the program's own memory alone. PROGRAM is a path.
//
// Usage: zelok_measure_run REPS DIR PROGRAM [ARGS...]
#include <cstdio>
#include <cstdlib>

#include "bench/child_run.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s REPS DIR PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const int reps = std::atoi(argv[1]);
  double wall = 0, user = 0, system = 0;
  for (int i = 0; i < reps; ++i) {
    const zelok::bench::ChildRun run = zelok::bench::run_child(argv[2], argv + 3);
    wall += run.wall_s;
    user += run.user_s;
    system += run.system_s;
  }
  const long peak_kb = zelok::bench::own_peak_kb(argv[2], argv + 3);
  std::printf("%.6f %.6f %.6f %ld\n", wall / reps, user / reps, system / reps, peak_kb);
  return 0;
}
