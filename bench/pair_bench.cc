// One locator pair, the work of one distance line: two locators to points
// and the distance between them. Three sides run on the same pairs in the
// same run: the server's extended-precision arithmetic, the same law of
// cosines written plainly in double (the yardstick), and, where Debian's
// libhamlib-dev is installed, Hamlib's locator2longlat twice and qrb.
// bench_main.cc prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "bench/bench_data.h"
#include "bench/bench_loop.h"
#include "geo/distance.h"
#include "geo/locator.h"

#ifdef ZELOK_HAVE_HAMLIB
#include <hamlib/rotator.h>
#endif

namespace zelok::bench {
namespace {

const LocatorPairs& pairs() {
  static const LocatorPairs shared;
  return shared;
}

// Both locators converted for every pair; the reference's sines and cosines
// worked out once for its block of targets, as the server does.
void BM_pair_extended(benchmark::State& state) {
  LocatorPairs local = pairs();
  measure_server_pairs(state, local);
}
BENCHMARK(BM_pair_extended)->Name("pair/extended");

// Both locators converted and the distance measured from an origin prepared
// anew for every pair, through the four-number qrb_km.
void BM_pair_extended_fresh_origin(benchmark::State& state) {
  LocatorPairs local = pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    const GeoPoint a = locator_to_point(local.references[i / LocatorPairs::targets_per_reference]);
    const GeoPoint b = locator_to_point(local.targets[i]);
    benchmark::DoNotOptimize(qrb_km(a.latitude_rad, a.longitude_rad, b.latitude_rad, b.longitude_rad));
    i = (i + 1) % LocatorPairs::count;
  }
}
BENCHMARK(BM_pair_extended_fresh_origin)->Name("pair/extended_fresh_origin");

struct PlainPoint {
  double latitude_rad;
  double longitude_rad;
};

// A locator's sub-square centre the way most programs compute it.
PlainPoint plain_locator_to_point(const std::string& s) {
  const double lon_deg = (s[0] - 'A') * 20 - 180 + (s[2] - '0') * 2 + (s[4] - 'A') / 12.0 + 1 / 24.0;
  const double lat_deg = (s[1] - 'A') * 10 - 90 + (s[3] - '0') + (s[5] - 'A') / 24.0 + 1 / 48.0;
  return {lat_deg * std::numbers::pi / 180, lon_deg * std::numbers::pi / 180};
}

double plain_km(PlainPoint a, PlainPoint b) {
  return 6365.111 * std::acos(std::sin(a.latitude_rad) * std::sin(b.latitude_rad) +
                              std::cos(a.latitude_rad) * std::cos(b.latitude_rad) *
                                  std::cos(a.longitude_rad - b.longitude_rad));
}

void BM_pair_plain_double(benchmark::State& state) {
  const LocatorPairs& p = pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    const PlainPoint a = plain_locator_to_point(p.reference(i));
    const PlainPoint b = plain_locator_to_point(p.target(i));
    benchmark::DoNotOptimize(plain_km(a, b));
    i = (i + 1) % LocatorPairs::count;
  }
}
BENCHMARK(BM_pair_plain_double)->Name("pair/plain_double");

void BM_pair_hamlib(benchmark::State& state) {
#ifdef ZELOK_HAVE_HAMLIB
  // Hamlib reports every call on standard error unless told otherwise.
  rig_set_debug(RIG_DEBUG_NONE);
  const LocatorPairs& p = pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    double lon1_deg, lat1_deg, lon2_deg, lat2_deg, km, azimuth_deg;
    locator2longlat(&lon1_deg, &lat1_deg, p.reference(i).c_str());
    locator2longlat(&lon2_deg, &lat2_deg, p.target(i).c_str());
    qrb(lon1_deg, lat1_deg, lon2_deg, lat2_deg, &km, &azimuth_deg);
    benchmark::DoNotOptimize(km);
    i = (i + 1) % LocatorPairs::count;
  }
#else
  state.SkipWithError("skipped: Hamlib is not installed (apt-get install libhamlib-dev)");
  for (auto _ : state) {
  }
#endif
}
BENCHMARK(BM_pair_hamlib)->Name("pair/hamlib");

}  // namespace
}  // namespace zelok::bench
