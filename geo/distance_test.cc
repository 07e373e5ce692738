#include "geo/distance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#include <optional>

#include "geo/locator.h"
#include "tests/xorshift.h"

namespace zelok {

namespace {

GeoPoint point_of(Text locator) { return locator_to_point(locator); }

TEST(QrbTest, DistanceBetweenSubSquareCentres) {
  struct Case {
    Text first;
    Text second;
    std::optional<double> cosine;  // its magnitude, where the figure is known
    bool obtuse;
    float km;
  };
  const Case cases[] = {
      {"JO62QM", "JO62QM", 1, false, 0.5f},
      {"JO62QM", "JO63QM", 0.9998476951563913, false, 111.5f},
      {"JO62QM", "JP62QM", 0.984807753012208, false, 1110.5f},
      {"JO62QM", "JN58TD", 0.996896772234213, false, 501.5f},
      {"JN58TD", "FN31PR", 0.5449457388104313, false, 6329.5f},
      {"JJ00AA", "NJ50AA", 1.3221241591405908e-07, false, 9998.5f},  // short of a quarter circle
      {"JJ00AA", "NI59AX", std::nullopt, true, 9998.5f},               // just beyond it
      {"JJ00AA", "OJ00AA", 0.17364802249606937, true, 11109.5f},
      {"JJ00AA", "PJ00AA", 0.499999801681376, true, 13331.5f},
      {"JO62QM", "RE78IR", 0.956728278847504, true, 18117.5f},
      {"AA00AA", "RR99XX", 0.999999735575308, true, 19992.5f},
      {"JJ00AA", "AI09AX", 1, true, 19996.5f},  // exact antipodes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " to " + c.second);
    const GeoPoint a = point_of(c.first);
    const GeoPoint b = point_of(c.second);
    const double cosine =
        great_circle_cosine(a.latitude_rad, a.longitude_rad, b.latitude_rad, b.longitude_rad);
    if (c.cosine) {
      EXPECT_EQ(std::fabs(cosine), *c.cosine);
    }
    EXPECT_EQ(cosine < 0, c.obtuse);
    EXPECT_EQ(qrb_km(a.latitude_rad, a.longitude_rad, b.latitude_rad, b.longitude_rad), c.km);
    EXPECT_EQ(qrb_km(b.latitude_rad, b.longitude_rad, a.latitude_rad, a.longitude_rad), c.km);
  }
}

// Two points on the parallel 0.213417 rad north, 1.6177799967192661 rad
// apart: cos d = -tan^2 0.213417 to within 2e-21, and the extended sum cancels
// to exactly 0. The quarter circle then comes out as 9998.5 without dividing
// by zero.
TEST(QrbTest, ExactQuarterCircle) {
  const double latitude_rad = 0.213417;
  const double longitude_rad = 1.6177799967192661;
  ASSERT_EQ(great_circle_cosine(latitude_rad, 0, latitude_rad, longitude_rad), 0.0);
  EXPECT_EQ(qrb_km(latitude_rad, 0, latitude_rad, longitude_rad), 9998.5f);
  EXPECT_EQ(qrb_km(latitude_rad, longitude_rad, latitude_rad, 0), 9998.5f);
}

// A prepared origin gives the very bits of the law of cosines worked out
// anew: for references in and far beyond the globe, every kind of target
// locator, the pairs around the quarter circle and the antipodes, and angles
// that are no sub-square centre, two of them taking turns in one memo slot.
TEST(QrbTest, PreparedOriginGivesTheSameBits) {
  std::vector<GeoPoint> references;
  for (const char* locator : {"JO62QM", "JJ00AA", "AA00AA", "RR99XX", "ZZ99ZZ", "J@05AA", "AI09AX"})
    references.push_back(point_of(locator));
  references.push_back({0.213417, 1.6177799967192661});
  references.push_back({-1.2, 60.5});  // a longitude of about 3466 degrees
  references.push_back({0.7, -25.0});

  std::vector<GeoPoint> targets;
  Xorshift random{0x243F6A8885A308D3ULL};
  auto below = [&random](int n) { return random.below(n); };
  for (int i = 0; i < 20000; ++i) {
    Text locator = {static_cast<char>('A' + below(26)), static_cast<char>('A' + below(26)),
                    static_cast<char>('0' + below(10)), static_cast<char>('0' + below(10)),
                    static_cast<char>('A' + below(26)), static_cast<char>('A' + below(26))};
    targets.push_back(point_of(locator));
  }
  for (const char* locator : {"NJ50AA", "NI59AX", "OJ00AA", "AI09AX", "JJ00AA", "JO62QM"})
    targets.push_back(point_of(locator));
  for (int i = 0; i < 200; ++i) {
    const double latitude_rad = 0.5 + i * 1e-15;
    targets.push_back({latitude_rad, -latitude_rad});
    targets.push_back({latitude_rad + 1e-12, -latitude_rad - 1e-12});
  }

  for (const GeoPoint& from : references) {
    const DistanceOrigin origin = distance_origin(from.latitude_rad, from.longitude_rad);
    for (const GeoPoint& to : targets) {
      const double direct = great_circle_cosine(from.latitude_rad, from.longitude_rad, to.latitude_rad, to.longitude_rad);
      const double prepared = great_circle_cosine(origin, to.latitude_rad, to.longitude_rad);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(prepared), std::bit_cast<std::uint64_t>(direct))
          << from.latitude_rad << " " << from.longitude_rad << " to " << to.latitude_rad << " " << to.longitude_rad;
    }
  }
}

}  // namespace
}  // namespace zelok
