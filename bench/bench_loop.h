#pragma once

// Helpers of the Google Benchmark programs: the points of locators, and one
// input after the other, round and round, to the operation measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "geo/locator.h"

namespace zelok::bench {

inline std::vector<GeoPoint> points_of(std::vector<std::string> locators) {
  std::vector<GeoPoint> points;
  for (Text& locator : locators) points.push_back(locator_to_point(locator));
  return points;
}

template <typename Input, typename Operation>
void cycle_through(benchmark::State& state, std::vector<Input>& inputs, Operation operation) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(operation(inputs[i]));
    i = (i + 1) % inputs.size();
  }
}

}  // namespace zelok::bench
