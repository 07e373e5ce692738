// What a test that does less under an emulator says about it: an emulator
// runs a program tens of times slower, so such a test takes fewer lines,
// batches or arguments there than natively, and writes how many beside
// its result.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace zelok {

/// Records in the test's report, under `key`, how many `what` the test ran,
/// and, when that is fewer than the `native` count, says on its output that
/// it ran fewer under an emulator.
inline void report_count(const char* key, const char* what, long long ran, long long native) {
  testing::Test::RecordProperty(key, std::to_string(ran));
  if (ran < native)
    std::cout << "[   INFO   ] under an emulator: " << ran << ' ' << what << ", of " << native << " natively\n";
}

}  // namespace zelok
