#pragma once

// Helpers of the Google Benchmark programs: the points of locators, and one
// input after the other, round and round, to the operation measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "geo/distance.h"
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

/// One locator pair per iteration as the server measures it: both locators
/// converted, the reference's origin (`make_origin` of its point) prepared
/// once for its block of targets, and the distance to the target
/// (`distance` of the origin and the target's point). Every side of a
/// comparison goes through this one loop.
template <typename MakeOrigin, typename Distance>
void measure_pairs(benchmark::State& state, LocatorPairs& local, MakeOrigin make_origin, Distance distance) {
  std::size_t i = 0;
  decltype(make_origin(GeoPoint{})) origin{};
  for (auto _ : state) {
    const GeoPoint a = locator_to_point(local.references[i / LocatorPairs::targets_per_reference]);
    const GeoPoint b = locator_to_point(local.targets[i]);
    if (i % LocatorPairs::targets_per_reference == 0) origin = make_origin(a);
    benchmark::DoNotOptimize(distance(origin, b));
    i = (i + 1) % LocatorPairs::count;
  }
}

/// The loop above on the server's own origin and distance.
inline void measure_server_pairs(benchmark::State& state, LocatorPairs& local) {
  measure_pairs(
      state, local, [](const GeoPoint& a) { return distance_origin(a.latitude_rad, a.longitude_rad); },
      [](const DistanceOrigin& origin, const GeoPoint& b) { return qrb_km(origin, b.latitude_rad, b.longitude_rad); });
}

}  // namespace zelok::bench
