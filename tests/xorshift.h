// xorshift64*: a fixed pseudo-random sequence that depends on its seed
// alone, for the operands of tests and the inputs of benchmarks, the same
// in every run.
#pragma once

#include <cstdint>

namespace zelok {

struct Xorshift {
  std::uint64_t state = 0x5EEDC0FFEE123457ULL;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool percent(int p) { return below(100) < p; }
};

}  // namespace zelok
