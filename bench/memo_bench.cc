// Every memo and shortcut of the distance work against the work it saves,
// side by side on the same inputs, each pair checked to give the same bits:
// a memo or shortcut keeps its place in the server only while its side is
// the faster one. The inputs are sub-square centres of random locators, met
// again and again as a long batch meets them.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_loop.h"
#include "geo/distance.h"
#include "geo/locator.h"
#include "numeric/store.h"
#include "text/text.h"

namespace zelok::bench {
namespace {

constexpr std::size_t input_count = 1024;

const DistanceOrigin& reference() {
  static const DistanceOrigin origin = distance_origin(0.9166614675578552, 0.23343778745424157);  // JO62QM
  return origin;
}

/// The inputs, after as many distances as a run measures before it starts
/// its memos (geo/distance.h).
std::vector<GeoPoint> points() {
  for (unsigned long i = 0; i < distances_before_memos; ++i) benchmark::DoNotOptimize(great_circle_cosine(reference(), 0.5, 0.5));
  return points_of(random_locators(input_count, 8));
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The sines and cosines of a point's latitude and longitude: kept per
// sub-square centre, or worked out.
void BM_sine_cosine_kept(benchmark::State& state) {
  std::vector<GeoPoint> inputs = points();
  cycle_through(state, inputs, [](GeoPoint p) { return distance_origin(p.latitude_rad, p.longitude_rad); });
}
BENCHMARK(BM_sine_cosine_kept)->Name("memo/sine_cosine_kept");

void BM_sine_cosine_anew(benchmark::State& state) {
  std::vector<GeoPoint> inputs = points();
  for (const GeoPoint& p : inputs) {
    const DistanceOrigin kept = distance_origin(p.latitude_rad, p.longitude_rad);
    if (kept.sin_latitude != ext_sin(p.latitude_rad) || kept.cos_latitude != ext_cos(p.latitude_rad) ||
        kept.sin_longitude != ext_sin(p.longitude_rad) || kept.cos_longitude != ext_cos(p.longitude_rad))
      state.SkipWithError("the kept sines and cosines differ from those worked out");
  }
  cycle_through(state, inputs, [](GeoPoint p) {
    return DistanceOrigin{p.latitude_rad, p.longitude_rad, ext_sin(p.latitude_rad), ext_cos(p.latitude_rad),
                          ext_sin(p.longitude_rad), ext_cos(p.longitude_rad)};
  });
}
BENCHMARK(BM_sine_cosine_anew)->Name("memo/sine_cosine_anew");

// The cosine of the central angle from a prepared reference, with the
// longitude difference's cosine by the difference formula where it decides
// the same double, or always by the cosine of the difference; the same kept
// sines and cosines on both sides.
double cosine_of_difference(const DistanceOrigin& from, GeoPoint to) {
  const DistanceOrigin target = distance_origin(to.latitude_rad, to.longitude_rad);
  const Extended sines = from.sin_latitude * target.sin_latitude;
  const Extended cosines = from.cos_latitude * target.cos_latitude;
  const Extended lon_difference_rad = Extended(from.longitude_rad) - to.longitude_rad;
  return store_double(sines + cosines * ext_cos(lon_difference_rad));
}

void BM_difference_formula(benchmark::State& state) {
  std::vector<GeoPoint> inputs = points();
  cycle_through(state, inputs, [](GeoPoint p) { return great_circle_cosine(reference(), p.latitude_rad, p.longitude_rad); });
}
BENCHMARK(BM_difference_formula)->Name("shortcut/difference_formula");

void BM_cosine_of_difference(benchmark::State& state) {
  std::vector<GeoPoint> inputs = points();
  for (const GeoPoint& p : inputs)
    if (!same_bits(great_circle_cosine(reference(), p.latitude_rad, p.longitude_rad), cosine_of_difference(reference(), p)))
      state.SkipWithError("the difference formula decides another double than the cosine of the difference");
  cycle_through(state, inputs, [](GeoPoint p) { return cosine_of_difference(reference(), p); });
}
BENCHMARK(BM_cosine_of_difference)->Name("shortcut/cosine_of_difference");

}  // namespace
}  // namespace zelok::bench
