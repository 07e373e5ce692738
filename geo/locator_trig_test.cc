// The sine and cosine against GNU MPFR's correctly rounded ones at 64 bits
// with the extended exponent range, on every argument that the locators
// give them: every axis of a sub-square centre and every difference of two
// longitudes, each phase's error measured against its margin, and none left
// to the exact phase; the long run (TrigLongTest) on those of coordinate
// references. They sit in geo/, not beside numeric/trig.cc, because their
// arguments are the locators' own, made by locator_to_point; the
// trigonometry's tests on arguments of its own are numeric/trig_test.cc,
// and the reference and the measures tests/trig_reference.h.
#include "numeric/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "geo/locator.h"
#include "tests/shrunk_run.h"
#include "tests/trig_reference.h"

namespace zelok {
namespace {

using namespace trig_reference;

/// The quick suite measures every 61st of the 4.6 x 10^7 longitude
/// differences, about a minute of one core less; the long run
/// (TrigLongTest) every one of them. The bits are the same on every
/// processor, so an emulator, where every one would take hours, takes the
/// quick share too.
constexpr std::size_t quick_stride = 61;

/// No argument that a batch can ask for is left to the slow exact phase:
/// the accurate phase decides every sine and cosine of the locators' axes
/// and of their longitude differences, near the multiples of pi/2 too.
void expect_no_exact_phase(const Tally& t) { EXPECT_EQ(t.accurate_undecided, 0); }

/// The radians of one axis of a sub-square centre: `axis` 0 for the
/// longitude, 1 for the latitude; the field, square and sub-square as
/// character codes, any byte.
double axis_rad(int field_code, int square_code, int subsquare_code, int axis) {
  Text locator = "AA00AA";
  locator[static_cast<std::size_t>(axis)] = static_cast<char>(field_code);
  locator[static_cast<std::size_t>(axis + 2)] = static_cast<char>(square_code);
  locator[static_cast<std::size_t>(axis + 4)] = static_cast<char>(subsquare_code);
  const GeoPoint p = locator_to_point(locator);
  return axis == 0 ? p.longitude_rad : p.latitude_rad;
}

/// Every latitude or longitude of the sub-square centres of locators with
/// letters A to Z and digits 0 to 9 (the standard ones, A to R and A to X,
/// among them): 6760 each.
std::vector<double> letter_axes(int axis) {
  std::vector<double> angles;
  for (int field = 'A'; field <= 'Z'; ++field)
    for (int square = '0'; square <= '9'; ++square)
      for (int subsquare = 'A'; subsquare <= 'Z'; ++subsquare) angles.push_back(axis_rad(field, square, subsquare, axis));
  return angles;
}

/// The axes that coordinate lines make: coords_to_locator writes a field
/// letter of any code from 0 to 255 (positions outside the globe), a
/// square digit and one of 24 sub-square letters. `letter_fields` false
/// leaves out the fields A to Z, whose axes are among letter_axes.
std::vector<double> coordinate_axes(int axis, bool letter_fields = true) {
  std::vector<double> angles;
  for (int field = 0; field <= 255; ++field) {
    if (!letter_fields && field >= 'A' && field <= 'Z') continue;
    for (int square = '0'; square <= '9'; ++square)
      for (int subsquare = 'A'; subsquare < 'A' + 24; ++subsquare)
        angles.push_back(axis_rad(field, square, subsquare, axis));
  }
  return angles;
}

/// The letter axes are those that numeric/trig_test.cc forms from the grid
/// alone (subsquare_centre_axes), bit for bit: the arctangent's hard cases
/// there are the program's own arguments.
void expect_the_grid_axes(int axis) {
  const std::vector<double> from_locators = letter_axes(axis);
  const std::vector<double> from_grid = subsquare_centre_axes(axis);
  ASSERT_EQ(from_locators.size(), from_grid.size());
  int differing = 0;
  for (std::size_t i = 0; i < from_grid.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(from_locators[i]) == std::bit_cast<std::uint64_t>(from_grid[i])) continue;
    if (++differing <= 5)
      ADD_FAILURE() << "axis " << axis << ", centre " << i << ": " << from_locators[i] << " from the locator, "
                    << from_grid[i] << " from the grid";
  }
  EXPECT_EQ(differing, 0);
}

void check_axes(const std::vector<double>& angles, Tally& sine, Tally& cosine) {
  in_parallel(angles.size(), [&](std::size_t i) {
    check(Function::sine, bits_of(angles[i]), sine);
    check(Function::cosine, bits_of(angles[i]), cosine);
  });
}

/// The cosine of the difference of two longitudes, as distance.cc forms it;
/// the errors of the phases measured on every `measure_every`-th.
void check_differences(const std::vector<double>& from, const std::vector<double>& to, Tally& tally,
                       std::size_t measure_every, std::size_t stride) {
  in_parallel(from.size() * to.size(), [&](std::size_t i) {
    check(Function::cosine, bits_of(Extended(from[i / to.size()]) - to[i % to.size()]), tally,
          i % measure_every == 0);
  }, stride);
  report_count("longitude_differences", "longitude differences", tally.checked.load(),
               static_cast<long long>(from.size() * to.size()));
}

TEST(TrigTest, SineAndCosineOfEveryLocatorAxisAreCorrectlyRounded) {
  Tally sine;
  Tally cosine;
  check_axes(letter_axes(0), sine, cosine);
  check_axes(letter_axes(1), sine, cosine);
  report("sin of the axes", sine);
  report("cos of the axes", cosine);
  expect_sound(sine);
  expect_sound(cosine);
  expect_no_exact_phase(sine);
  expect_no_exact_phase(cosine);
  EXPECT_GT(sine.beyond_shrunk + cosine.beyond_shrunk, 0);
  expect_the_grid_axes(0);
  expect_the_grid_axes(1);
}

TEST(TrigTest, CosineOfLongitudeDifferencesIsCorrectlyRounded) {
  const std::vector<double> longitudes = letter_axes(0);
  Tally tally;
  check_differences(longitudes, longitudes, tally, 7, quick_stride);
  report("cos of every 61st longitude difference", tally);
  expect_sound(tally);
  expect_no_exact_phase(tally);
}

TEST(TrigLongTest, CosineOfEveryLongitudeDifferenceIsCorrectlyRounded) {
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "hours under an emulator: the quick share runs there";
  const std::vector<double> longitudes = letter_axes(0);
  Tally tally;
  check_differences(longitudes, longitudes, tally, 7, 1);
  report("cos of the longitude differences", tally);
  expect_sound(tally);
  expect_no_exact_phase(tally);
  EXPECT_GT(tally.beyond_shrunk, 0);
}

/// The long run, the trig stage of .ci/run (ctest -L trig_long): the axes
/// of coordinate references and the differences from their longitudes,
/// 3.7 x 10^8 of them; those from a longitude of the fields A to Z are the
/// letter longitudes' own, which the test before checks.
TEST(TrigLongTest, CosineOfEveryDifferenceFromACoordinateReferenceIsCorrectlyRounded) {
  Tally sine;
  Tally cosine;
  check_axes(coordinate_axes(0), sine, cosine);
  check_axes(coordinate_axes(1), sine, cosine);
  report("sin of the coordinate axes", sine);
  report("cos of the coordinate axes", cosine);
  Tally tally;
  check_differences(coordinate_axes(0, false), letter_axes(0), tally, 61, 1);
  report("cos of the differences from coordinate references", tally);
  expect_sound(sine);
  expect_sound(cosine);
  expect_sound(tally);
  expect_no_exact_phase(sine);
  expect_no_exact_phase(cosine);
  expect_no_exact_phase(tally);
}

}  // namespace
}  // namespace zelok
