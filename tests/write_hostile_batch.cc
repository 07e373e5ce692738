// Writes the hostile request batch of at least LINES lines to standard
// output, for checks that run the server outside the test suite.
//
// Usage: zelok_write_hostile_batch LINES > zelok.in
#include <cstdlib>
#include <iostream>

#include "tests/hostile_requests.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelok_write_hostile_batch LINES\n";
    return 2;
  }
  zelok::write_hostile_requests(std::cout, std::strtoull(argv[1], nullptr, 10));
  return std::cout.flush() ? 0 : 1;
}
