// Whole runs of two programs in pairs: ROUNDS rounds of RUNS pairs, each run
// on a fresh copy of DIR/batch.in as zelok.in and without a log, the two
// runs of a pair one right after the other and their order swapped from
// pair to pair, so that the machine's drifting load falls on both alike.
// Prints the median over all pairs of A's wall time over B's, the lowest and
// highest median of a round (how far it moves), the median wall time of
// either in seconds, and the peak resident memory of either in KB (of one
// more run each, traced, that counts the program's own memory alone).
//
// Usage: zelok_pair_runs ROUNDS RUNS DIR PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/child_run.h"

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int split = 4;
  while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
  if (argc < 6 || split >= argc - 1 || split == 4) {
    std::fprintf(stderr, "usage: %s ROUNDS RUNS DIR PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]\n", argv[0]);
    return 2;
  }
  argv[split] = nullptr;  // ends A's arguments
  char* const* program[2] = {argv + 4, argv + split + 1};
  const int rounds = std::atoi(argv[1]);
  const int runs = std::atoi(argv[2]);

  std::vector<double> ratios, round_medians, walls[2];
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> round_ratios;
    for (int pair = 0; pair < runs; ++pair) {
      double wall[2];
      for (int k = 0; k < 2; ++k) {
        const int which = (pair % 2) ? 1 - k : k;
        const zelok::bench::ChildRun run = zelok::bench::run_child(argv[3], program[which]);
        wall[which] = run.wall_s;
        walls[which].push_back(run.wall_s);
      }
      round_ratios.push_back(wall[0] / wall[1]);
    }
    ratios.insert(ratios.end(), round_ratios.begin(), round_ratios.end());
    round_medians.push_back(median(round_ratios));
  }
  const long peak_kb[2] = {zelok::bench::own_peak_kb(argv[3], program[0]),
                          zelok::bench::own_peak_kb(argv[3], program[1])};
  std::printf("%.4f %.4f %.4f %.6f %.6f %ld %ld\n", median(ratios),
              *std::min_element(round_medians.begin(), round_medians.end()),
              *std::max_element(round_medians.begin(), round_medians.end()), median(walls[0]),
              median(walls[1]), peak_kb[0], peak_kb[1]);
  return 0;
}
