// The bearings against GNU MPFR: the bearing of the same two points, the
// radians that the locators give, worked out at 256 bits. Every pair of
// the table in geo/bearing_cases.h, and every pair of the corner
// sub-squares of every field, each way; the largest difference before
// rounding is printed and held to the bound of geo/bearing.cc.
#include "geo/bearing.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "geo/bearing_cases.h"
#include "geo/distance.h"
#include "geo/locator.h"
#include "numeric/extended_mpfr.h"
#include "tests/trig_reference.h"

namespace zelok {
namespace {

constexpr mpfr_prec_t reference_precision = 256;

/// A bearing worked out at 256 bits: its degrees from 0 to below 360 and
/// the magnitude of its components, the sine of the central angle.
struct ReferenceBearing {
  mpfr_t degrees;
  double magnitude = 0;
  ReferenceBearing() { mpfr_init2(degrees, reference_precision); }
  ~ReferenceBearing() { mpfr_clear(degrees); }
  ReferenceBearing(const ReferenceBearing&) = delete;
  ReferenceBearing& operator=(const ReferenceBearing&) = delete;
};

void reference_bearing(const GeoPoint& from, const GeoPoint& to, ReferenceBearing& result) {
  mpfr_t lat1, lat2, difference, east, north, term, factor, pi;
  for (mpfr_ptr x : {lat1, lat2, difference, east, north, term, factor, pi}) mpfr_init2(x, reference_precision);
  mpfr_set_d(lat1, from.latitude_rad, MPFR_RNDN);
  mpfr_set_d(lat2, to.latitude_rad, MPFR_RNDN);
  mpfr_set_d(difference, to.longitude_rad, MPFR_RNDN);
  mpfr_sub_d(difference, difference, from.longitude_rad, MPFR_RNDN);
  // east = sin(difference) cos lat2
  mpfr_sin(east, difference, MPFR_RNDN);
  mpfr_cos(factor, lat2, MPFR_RNDN);
  mpfr_mul(east, east, factor, MPFR_RNDN);
  // north = cos lat1 sin lat2 - sin lat1 cos lat2 cos(difference)
  mpfr_cos(term, difference, MPFR_RNDN);
  mpfr_mul(term, term, factor, MPFR_RNDN);
  mpfr_sin(factor, lat1, MPFR_RNDN);
  mpfr_mul(term, term, factor, MPFR_RNDN);
  mpfr_cos(north, lat1, MPFR_RNDN);
  mpfr_sin(factor, lat2, MPFR_RNDN);
  mpfr_mul(north, north, factor, MPFR_RNDN);
  mpfr_sub(north, north, term, MPFR_RNDN);
  mpfr_hypot(factor, east, north, MPFR_RNDN);
  result.magnitude = mpfr_get_d(factor, MPFR_RNDN);
  mpfr_atan2(result.degrees, east, north, MPFR_RNDN);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_mul_ui(result.degrees, result.degrees, 180, MPFR_RNDN);
  mpfr_div(result.degrees, result.degrees, pi, MPFR_RNDN);
  if (mpfr_sgn(result.degrees) < 0) mpfr_add_ui(result.degrees, result.degrees, 360, MPFR_RNDN);
  for (mpfr_ptr x : {lat1, lat2, difference, east, north, term, factor, pi}) mpfr_clear(x);
}

/// The rule of whole_degrees on the exact value: a fraction of one half or
/// more up, 360 written 0.
int reference_whole_degrees(const ReferenceBearing& bearing) {
  mpfr_t up;
  mpfr_init2(up, reference_precision);
  mpfr_add_d(up, bearing.degrees, 0.5, MPFR_RNDN);  // exact at 256 bits
  mpfr_floor(up, up);
  const long whole = mpfr_get_si(up, MPFR_RNDN);
  mpfr_clear(up);
  return whole == 360 ? 0 : static_cast<int>(whole);
}

/// The program's degrees less the reference's, across 0 and 360 the short
/// way, and the distance of the reference from the nearest half degree.
struct Difference {
  double degrees = 0;
  double from_half = 0;
};

Difference difference_of(Extended computed, const ReferenceBearing& bearing) {
  mpfr_extended::use_extended_range();
  mpfr_extended::Number program(extended_bits(computed));
  mpfr_t d;
  mpfr_init2(d, reference_precision);
  mpfr_sub(d, program.get(), bearing.degrees, MPFR_RNDN);
  if (mpfr_cmp_si(d, 180) > 0) mpfr_sub_ui(d, d, 360, MPFR_RNDN);
  if (mpfr_cmp_si(d, -180) < 0) mpfr_add_ui(d, d, 360, MPFR_RNDN);
  Difference result;
  result.degrees = mpfr_get_d(d, MPFR_RNDN);
  // The fraction's distance from one half.
  mpfr_frac(d, bearing.degrees, MPFR_RNDN);
  mpfr_sub_d(d, d, 0.5, MPFR_RNDN);
  result.from_half = std::fabs(mpfr_get_d(d, MPFR_RNDN));
  mpfr_clear(d);
  return result;
}

/// The bound of geo/bearing.cc on the difference, in degrees, for
/// components of magnitude r.
double error_bound(double r) { return std::ldexp(1.0, -54) + 81 * std::ldexp(1.0, -60) / r; }

GeoPoint point_of(Text locator) { return locator_to_point(locator); }

/// What one pair gives: false where the program and the reference differ
/// beyond what the bound allows.
struct Outcome {
  bool sound = true;
  bool near_half = false;  // the reference within the bound of a half degree
  double difference = 0;
  double share_of_bound = 0;
};

Outcome compare(const GeoPoint& from, const GeoPoint& to, int* whole = nullptr) {
  const BearingComponents components =
      bearing_components(distance_origin(from.latitude_rad, from.longitude_rad), to.latitude_rad, to.longitude_rad);
  ReferenceBearing reference;
  reference_bearing(from, to, reference);
  Outcome outcome;
  if (is_undefined_bearing(components)) {
    // No heading: the reference sees the same point or its antipode.
    outcome.sound = reference.magnitude < 0x1p-40;
    if (whole != nullptr) *whole = bearing_cases::undefined;
    return outcome;
  }
  const Extended degrees = bearing_degrees(components);
  const Difference d = difference_of(degrees, reference);
  const double bound = error_bound(reference.magnitude);
  outcome.difference = std::fabs(d.degrees);
  outcome.share_of_bound = outcome.difference / bound;
  outcome.near_half = d.from_half <= bound;
  outcome.sound = reference.magnitude > 0x1p-30 && outcome.difference <= bound &&
                  (outcome.near_half || whole_degrees(degrees) == reference_whole_degrees(reference));
  if (whole != nullptr) *whole = reference_whole_degrees(reference);
  return outcome;
}

// Every figure of the table is the reference's bearing rounded by the rule.
TEST(BearingReferenceTest, TableIsTheReferenceRounded) {
  double largest = 0;
  for (const bearing_cases::Case& c : bearing_cases::cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + ": " + c.what);
    int whole = 0;
    const Outcome outcome = compare(point_of(c.from), point_of(c.to), &whole);
    EXPECT_TRUE(outcome.sound);
    EXPECT_FALSE(outcome.near_half);
    EXPECT_EQ(whole, c.degrees);
    largest = std::max(largest, outcome.difference);
  }
  std::printf("bearings of the table: largest difference from MPFR before rounding %.3g degrees\n", largest);
}

/// The corner sub-squares of every field of letters A to R: 1296 points.
std::vector<GeoPoint> field_corners() {
  std::vector<GeoPoint> corners;
  for (char lon_field = 'A'; lon_field <= 'R'; ++lon_field)
    for (char lat_field = 'A'; lat_field <= 'R'; ++lat_field)
      for (const char* corner : {"00AA", "90XA", "09AX", "99XX"}) {
        Text locator = {lon_field, lat_field, corner[0], corner[1], corner[2], corner[3]};
        corners.push_back(point_of(locator));
      }
  return corners;
}

/// The bearings of every `stride`-th ordered pair of field corners against
/// MPFR's, each rounded by the rule; none may differ.
void expect_pairs_sound(std::size_t stride) {
  const std::vector<GeoPoint> corners = field_corners();
  const std::size_t n = corners.size();
  std::atomic<long> checked{0};
  std::atomic<long> unsound{0};
  std::atomic<long> near_half{0};
  std::mutex lock;
  double largest = 0;
  double largest_share = 0;
  trig_reference::in_parallel(
      n * n,
      [&](std::size_t i) {
        const Outcome outcome = compare(corners[i / n], corners[i % n]);
        ++checked;
        if (!outcome.sound) ++unsound;
        if (outcome.near_half) ++near_half;
        const std::lock_guard<std::mutex> hold(lock);
        largest = std::max(largest, outcome.difference);
        largest_share = std::max(largest_share, outcome.share_of_bound);
      },
      stride);
  std::printf("bearings of %ld pairs of field corners%s: largest difference from MPFR before rounding %.3g degrees, "
              "%.3g of its bound; %ld within the bound of a half degree\n",
              checked.load(), stride == 1 ? "" : " (every 61st)", largest, largest_share, near_half.load());
  EXPECT_EQ(unsound, 0);
}

// The quick suite takes every 61st of the 1.7 million pairs; the long run
// (ctest -L trig_long) every one. The bits are the same on every
// processor, so an emulator, where all would take hours, takes the share.
TEST(BearingReferenceTest, PairsOfFieldCorners) { expect_pairs_sound(61); }

TEST(TrigLongTest, BearingOfEveryPairOfFieldCorners) {
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "hours under an emulator: the quick share runs there";
  expect_pairs_sound(1);
}

}  // namespace
}  // namespace zelok
