// Writes the hostile request batch of at least the given number of lines
// to standard output: the batch that the soak runs, for checks outside the
// test suite (one answer on every platform).
#include <cstdlib>
#include <iostream>

#include "tests/hostile_requests.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelok_hostile_batch LINES\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const zelok::HostileBatch batch = zelok::write_hostile_requests(std::cout, std::strtoul(argv[1], nullptr, 10));
  std::cout.flush();
  std::cerr << batch.lines << " lines, " << batch.requests << " requests\n";
  return std::cout ? 0 : 1;
}
