// The program's sine, cosine and arctangent against the C library's sinl,
// cosl and atanl (glibc's: software sine and cosine, the x87 FPATAN for the
// arctangent) on the arguments the program gives them; and one locator pair
// worked out both ways, the server's against the same work with glibc's
// functions, as the server did before it had its own. bench_main.cc prints
// the ratios. x86 and x86-64 only, where long double is the x87's.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_loop.h"
#include "geo/distance.h"
#include "geo/locator.h"
#include "tests/hardware_value.h"
#include "text/text.h"

namespace zelok::bench {
namespace {

constexpr std::size_t input_count = 4096;

/// The sub-square centres' latitudes and longitudes, mixed.
std::vector<double> axis_angles() {
  std::vector<double> angles;
  for (const GeoPoint& p : points_of(random_locators(input_count / 2, 11))) {
    angles.push_back(p.latitude_rad);
    angles.push_back(p.longitude_rad);
  }
  return angles;
}

/// The differences of longitudes that the cosine takes where the difference
/// formula does not decide.
std::vector<Extended> longitude_differences() {
  const std::vector<GeoPoint> a = points_of(random_locators(input_count, 12));
  const std::vector<GeoPoint> b = points_of(random_locators(input_count, 13));
  std::vector<Extended> differences;
  for (std::size_t i = 0; i < input_count; ++i) differences.push_back(Extended(a[i].longitude_rad) - b[i].longitude_rad);
  return differences;
}

/// The arctangent's arguments: sqrt(1 - C^2) / C of random pairs.
std::vector<Extended> arctangent_arguments() {
  const std::vector<GeoPoint> a = points_of(random_locators(input_count, 14));
  const std::vector<GeoPoint> b = points_of(random_locators(input_count, 15));
  std::vector<Extended> arguments;
  for (std::size_t i = 0; i < input_count; ++i) {
    double c = great_circle_cosine(a[i].latitude_rad, a[i].longitude_rad, b[i].latitude_rad, b[i].longitude_rad);
    if (c < 0) c = -c;
    if (c != 0) arguments.push_back(ext_sqrt(Extended(1.0) - Extended(c) * c) / c);
  }
  return arguments;
}

long double x87(Extended x) { return hardware_value(x); }
std::vector<long double> x87(const std::vector<Extended>& xs) {
  std::vector<long double> out;
  for (Extended x : xs) out.push_back(x87(x));
  return out;
}
std::vector<long double> x87(const std::vector<double>& xs) { return {xs.begin(), xs.end()}; }

void BM_sin(benchmark::State& state) {
  std::vector<double> inputs = axis_angles();
  cycle_through(state, inputs, [](double x) { return ext_sin(x); });
}
BENCHMARK(BM_sin)->Name("trig/sin");

void BM_sinl(benchmark::State& state) {
  std::vector<long double> inputs = x87(axis_angles());
  cycle_through(state, inputs, [](long double x) { return sinl(x); });
}
BENCHMARK(BM_sinl)->Name("trig/sinl");

void BM_cos(benchmark::State& state) {
  std::vector<double> inputs = axis_angles();
  cycle_through(state, inputs, [](double x) { return ext_cos(x); });
}
BENCHMARK(BM_cos)->Name("trig/cos");

void BM_cosl(benchmark::State& state) {
  std::vector<long double> inputs = x87(axis_angles());
  cycle_through(state, inputs, [](long double x) { return cosl(x); });
}
BENCHMARK(BM_cosl)->Name("trig/cosl");

void BM_cos_difference(benchmark::State& state) {
  std::vector<Extended> inputs = longitude_differences();
  cycle_through(state, inputs, [](Extended x) { return ext_cos(x); });
}
BENCHMARK(BM_cos_difference)->Name("trig/cos_of_difference");

void BM_cosl_difference(benchmark::State& state) {
  std::vector<long double> inputs = x87(longitude_differences());
  cycle_through(state, inputs, [](long double x) { return cosl(x); });
}
BENCHMARK(BM_cosl_difference)->Name("trig/cosl_of_difference");

void BM_atan(benchmark::State& state) {
  std::vector<Extended> inputs = arctangent_arguments();
  cycle_through(state, inputs, [](Extended x) { return ext_atan(x); });
}
BENCHMARK(BM_atan)->Name("trig/atan");

void BM_atanl(benchmark::State& state) {
  std::vector<long double> inputs = x87(arctangent_arguments());
  cycle_through(state, inputs, [](long double x) { return atanl(x); });
}
BENCHMARK(BM_atanl)->Name("trig/atanl");

// The distance of geo/distance.cc with glibc's sinl, cosl and atanl in
// long double: the same steps.
struct GlibcOrigin {
  double latitude_rad = 0;
  double longitude_rad = 0;
  long double sin_latitude = 0, cos_latitude = 1;
};

GlibcOrigin glibc_origin(double latitude_rad, double longitude_rad) {
  return {latitude_rad, longitude_rad, sinl(latitude_rad), cosl(latitude_rad)};
}

double store(long double x) { return static_cast<double>(x); }

float glibc_qrb_km(const GlibcOrigin& from, double lat2_rad, double lon2_rad) {
  const long double sines = from.sin_latitude * sinl(lat2_rad);
  const long double cosines = from.cos_latitude * cosl(lat2_rad);
  const long double lon_difference_rad = static_cast<long double>(from.longitude_rad) - lon2_rad;
  double cosine = store(sines + cosines * cosl(lon_difference_rad));
  const bool obtuse = cosine < 0;
  if (obtuse) cosine = -cosine;
  const double angle_rad = cosine == 0 ? store(std::numbers::pi_v<long double> / 2)
                                       : store(atanl(sqrtl(1.0L - static_cast<long double>(cosine) * cosine) / cosine));
  double km = store(floorl(angle_rad * 6365.111L) + 0.5L);
  if (obtuse) km = store((9998.5L - km) + 9998.5L);
  return static_cast<float>(km);
}

// The server's pair and glibc's, as pair/extended measures it: both
// locators converted, the reference prepared once for its block.
void BM_pair_server(benchmark::State& state) {
  LocatorPairs local;
  measure_server_pairs(state, local);
}
BENCHMARK(BM_pair_server)->Name("pair/own_trigonometry");

void BM_pair_glibc(benchmark::State& state) {
  LocatorPairs local;
  // The same kilometres on every pair, or the comparison means nothing.
  DistanceOrigin origin;
  GlibcOrigin glibc;
  for (std::size_t i = 0; i < LocatorPairs::count; ++i) {
    Text reference = local.reference(i);
    Text target = local.target(i);
    const GeoPoint a = locator_to_point(reference);
    const GeoPoint b = locator_to_point(target);
    origin = distance_origin(a.latitude_rad, a.longitude_rad);
    glibc = glibc_origin(a.latitude_rad, a.longitude_rad);
    if (qrb_km(origin, b.latitude_rad, b.longitude_rad) != glibc_qrb_km(glibc, b.latitude_rad, b.longitude_rad))
      state.SkipWithError("glibc's functions give another distance");
  }
  measure_pairs(
      state, local, [](const GeoPoint& a) { return glibc_origin(a.latitude_rad, a.longitude_rad); },
      [](const GlibcOrigin& from, const GeoPoint& b) { return glibc_qrb_km(from, b.latitude_rad, b.longitude_rad); });
}
BENCHMARK(BM_pair_glibc)->Name("pair/glibc_trigonometry");

}  // namespace
}  // namespace zelok::bench
