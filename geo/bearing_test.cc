#include "geo/bearing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "geo/bearing_cases.h"
#include "geo/distance.h"
#include "geo/locator.h"

namespace zelok {

namespace {

GeoPoint point_of(Text locator) { return locator_to_point(locator); }

Bearing bearing_between(const Text& from, const Text& to) {
  const GeoPoint a = point_of(from);
  const GeoPoint b = point_of(to);
  return initial_bearing(distance_origin(a.latitude_rad, a.longitude_rad), b.latitude_rad, b.longitude_rad);
}

TEST(BearingTest, BearingsOfLocatorPairs) {
  for (const bearing_cases::Case& c : bearing_cases::cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + ": " + c.what);
    const Bearing bearing = bearing_between(c.from, c.to);
    if (c.degrees == bearing_cases::undefined) {
      EXPECT_FALSE(bearing.defined);
    } else {
      EXPECT_TRUE(bearing.defined);
      EXPECT_EQ(bearing.degrees, c.degrees);
    }
  }
}

// One rule on the computed degrees: the nearest whole degree, a fraction of
// one half or more up, 360 written 0.
TEST(BearingTest, WholeDegreeRule) {
  struct Case {
    Extended degrees;
    int whole;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.4999999999999999999_ext, 0},
      {0.5, 1},
      {1.5, 2},
      {2.5, 3},  // not to even
      {89.49999999999999999_ext, 89},
      {89.5, 90},
      {179.99999999999999999_ext, 180},
      {359.4999999999999999_ext, 359},
      {359.5, 0},
      {359.99999999999999999_ext, 0},
      {360.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.degrees)));
    EXPECT_EQ(whole_degrees(c.degrees), c.whole);
  }
}

// The angle of the components in each octant and on each axis, zeros of
// either sign among them: the arctangent of two arguments.
TEST(BearingTest, AngleOfTheComponents) {
  struct Case {
    Extended east;
    Extended north;
    int whole;
  };
  const Case cases[] = {
      {0.0, 1.0, 0},     {-0.0, 1.0, 0},     {1.0, 1.0, 45},      {1.0, 0.0, 90},     {1.0, -0.0, 90},
      {1.0, -1.0, 135},  {0.0, -1.0, 180},   {-0.0, -1.0, 180},   {-1.0, -1.0, 225},  {-1.0, 0.0, 270},
      {-1.0, -0.0, 270}, {-1.0, 1.0, 315},   {-1e-30, 1.0, 0},    {1e-30, -1.0, 180}, {0.5, 0.8660254037844386, 30},
      {0.8660254037844386, -0.5, 120},       {-0.0087, 1.0, 0},  // 359.5015 degrees
      {-0.0088, 1.0, 359},                   // 359.4958 degrees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.east)) + " east, " + std::to_string(static_cast<double>(c.north)) +
                 " north");
    const Extended degrees = bearing_degrees({c.east, c.north});
    EXPECT_GE(degrees, Extended(0.0));
    EXPECT_LE(degrees, Extended(360.0));
    EXPECT_EQ(whole_degrees(degrees), c.whole);
  }
}

/// The locator of the sub-square centre in row `row` from the south (0 to
/// 4319) and column `column` from the west (0 to 4319), letters A to R.
Text locator_at(int row, int column) {
  return {static_cast<char>('A' + column / 240), static_cast<char>('A' + row / 240),
          static_cast<char>('0' + column / 24 % 10), static_cast<char>('0' + row / 24 % 10),
          static_cast<char>('A' + column % 24), static_cast<char>('A' + row % 24)};
}

Extended larger_component(const GeoPoint& from, const GeoPoint& to) {
  const BearingComponents c =
      bearing_components(distance_origin(from.latitude_rad, from.longitude_rad), to.latitude_rad, to.longitude_rad);
  return std::max(ext_fabs(c.east), ext_fabs(c.north));
}

// Every row of sub-square centres, each in a few columns: the target at
// the reference and at its antipode leave components far below the reach
// within which the bearing is undefined, and every neighbour of either, the
// nearest points with one heading, leaves them far above it. The least of
// these is the neighbour along a row beside a pole.
TEST(BearingTest, UndefinedOnlyAtThePointAndItsAntipode) {
  constexpr int rows = 4320;
  Extended largest_at_point = 0.0;
  Extended least_beside = 1.0;
  for (int row = 0; row < rows; ++row) {
    for (int column : {0, 1, 1079, 2159, 2160, 3000, 4319}) {
      const GeoPoint from = point_of(locator_at(row, column));
      const int antipode_row = rows - 1 - row;
      const int antipode_column = (column + 2160) % 4320;
      for (const auto& [r, c] : {std::pair{row, column}, std::pair{antipode_row, antipode_column}}) {
        const GeoPoint to = point_of(locator_at(r, c));
        ASSERT_FALSE(initial_bearing(distance_origin(from.latitude_rad, from.longitude_rad), to.latitude_rad,
                                     to.longitude_rad)
                         .defined)
            << locator_at(row, column) << " to " << locator_at(r, c);
        largest_at_point = std::max(largest_at_point, larger_component(from, to));
        for (const auto& [dr, dc] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          if (r + dr < 0 || r + dr >= rows) continue;
          const Text beside = locator_at(r + dr, (c + dc + 4320) % 4320);
          const GeoPoint next = point_of(beside);
          ASSERT_TRUE(initial_bearing(distance_origin(from.latitude_rad, from.longitude_rad), next.latitude_rad,
                                      next.longitude_rad)
                          .defined)
              << locator_at(row, column) << " to " << beside;
          least_beside = std::min(least_beside, larger_component(from, next));
        }
      }
    }
  }
  std::printf("bearing components: at most %.3g at the point and its antipode, at least %.3g beside them\n",
              static_cast<double>(largest_at_point), static_cast<double>(least_beside));
  EXPECT_LT(largest_at_point, Extended(0x1p-48));
  EXPECT_GT(least_beside, Extended(0x1p-22));
}

}  // namespace
}  // namespace zelok
