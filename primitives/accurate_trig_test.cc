#include "primitives/accurate_trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace zelok {
namespace {

std::string hex(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// The exact sine and cosine, rounded to the nearest long double, worked out
// with whole numbers of 500 bits (pi by Machin's formula, the Taylor series
// of the rest): near multiples of pi/2, where the rest is all cancellation,
// at the C library's worst cases and at the edge of the reduction.
TEST(AccurateTrigTest, CorrectlyRoundedValues) {
  struct Case {
    double angle_rad;
    long double sin;
    long double cos;
  };
  const Case cases[] = {
      {0x1.921fb54442d18p+1, 0x8d313198a2e03707p-116L, -0x8000000000000000p-63L},  // pi
      {0x1.921fb54442d18p+0, 0x8000000000000000p-63L, 0x8d313198a2e03707p-117L},   // pi/2
      {0x1.4f8b588e368f1p-17, 0xa7c5ac470f4512ebp-80L, 0xffffffffc906404cp-64L},
      {0x1p-1, 0xf57743a2582f7f44p-65L, 0xe0a94032dbea7ceep-64L},
      {0x1.999999999999ap+1, -0xef19b9cf416990cap-68L, -0xff903f15ce5dacb9p-64L},  // 3.2
      {-0x1.88607fee7c20dp+1, -0x9bccc320dd89e79fp-67L, -0xff42165e7666ee7bp-64L},
      {0x1.92de97f4c8cecp+0, 0xffffb8d55fea97cdp-64L, -0xbee29ed5c5111400p-72L},
      {0x1.1c78dfc643bcap+1, 0xcb8aef63ad15211bp-64L, -0x9b432222bd7a6122p-64L},
      {0x1.59p+6, -0xfd5b984046c683ddp-64L, -0x92bdffbbbc9c91aep-66L},   // 86.25
      {-0x1.f4p+6, 0x9db4d3d93a64e620p-64L, 0xc9a7a8843e7c26d1p-64L},    // -125
      {0x1.dcd65p+29, 0x8bbc65741e34d872p-64L, 0xd67fc639b2119c0fp-64L},  // 1e9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.angle_rad));
    EXPECT_EQ(hex(accurate_sin(c.angle_rad)), hex(c.sin));
    EXPECT_EQ(hex(accurate_cos(c.angle_rad)), hex(c.cos));
    EXPECT_EQ(hex(accurate_sin(-c.angle_rad)), hex(-c.sin));
    EXPECT_EQ(hex(accurate_cos(-c.angle_rad)), hex(c.cos));
  }
}

TEST(AccurateTrigTest, ZeroAndWhatIsNotFinite) {
  EXPECT_EQ(hex(accurate_sin(0.0L)), hex(0.0L));
  EXPECT_EQ(hex(accurate_sin(-0.0L)), hex(-0.0L));
  EXPECT_EQ(accurate_cos(0.0L), 1.0L);
  EXPECT_EQ(accurate_cos(-0.0L), 1.0L);
  for (long double angle : {std::numeric_limits<long double>::infinity(),
                            -std::numeric_limits<long double>::infinity(),
                            std::numeric_limits<long double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(accurate_sin(angle)));
    EXPECT_TRUE(std::isnan(accurate_cos(angle)));
  }
}

/// How many units in the last place `a` lies from `b`.
long ulps_apart(long double a, long double b) {
  if (a == b) return 0;
  const long double unit = std::fabs(std::nextafter(a, b) - a);
  return std::lround(std::fabs(a - b) / unit);
}

// glibc's sinl and cosl, with which the figures were proven, are within an
// ulp of the exact values; the accurate ones are within half an ulp and a
// hair. Over two million angles of the program's range the two never lie
// more than 1 ulp apart; how often they differ at all is recorded.
TEST(AccurateTrigTest, WithinAnUlpOfGlibc) {
  // The build says whether the C library is glibc (ZELOK_GLIBC_REFERENCE).
  if (!ZELOK_GLIBC_REFERENCE) GTEST_SKIP() << "the reference is glibc's sinl and cosl; this C library is another";
  struct Case {
    const char* name;
    double reach_rad;  // angles uniform in -reach..reach
  };
  // Latitudes and longitudes of the globe, and differences of locators'
  // angles far beyond it (field letters up to byte 255).
  const Case cases[] = {{"3.2", 3.2}, {"200", 200.0}};
  constexpr long count = 1'000'000;
  std::mt19937_64 random(20261222);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_real_distribution<double> angles(-c.reach_rad, c.reach_rad);
    long sin_differing = 0, cos_differing = 0, most_ulps = 0;
    for (long i = 0; i < count; ++i) {
      const double angle = angles(random);
      const long sin_ulps = ulps_apart(accurate_sin(angle), sinl(angle));
      const long cos_ulps = ulps_apart(accurate_cos(angle), cosl(angle));
      sin_differing += sin_ulps != 0;
      cos_differing += cos_ulps != 0;
      most_ulps = std::max({most_ulps, sin_ulps, cos_ulps});
    }
    EXPECT_LE(most_ulps, 1);
    const std::string range = std::string("reach_") + c.name + "_rad_";
    RecordProperty(range + "sin_differing_of_1000000", std::to_string(sin_differing));
    RecordProperty(range + "cos_differing_of_1000000", std::to_string(cos_differing));
    RecordProperty(range + "most_ulps", std::to_string(most_ulps));
    std::printf("|angle| < %s rad: sin differs from sinl in %ld, cos from cosl in %ld of %ld; at most %ld ulp\n",
                c.name, sin_differing, cos_differing, count, most_ulps);
  }
}

}  // namespace
}  // namespace zelok
