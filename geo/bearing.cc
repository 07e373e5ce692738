#include "geo/bearing.h"

#include "numeric/extended.h"
#include "numeric/store.h"

namespace zelok {

namespace {

/// Degrees in a radian, 180 / pi in the extended format: pi is four times
/// the correctly rounded arctangent of 1, the extended number nearest to it
/// (the product with 4 is exact), and the quotient rounds once.
const Extended& degrees_per_radian() {
  static const Extended value = Extended(180.0) / (Extended(4.0) * ext_atan(Extended(1.0)));
  return value;
}

/// Below this in magnitude, both components are taken for zero: the target
/// is at the origin's point or at its antipode, and the bearing is
/// undefined. Every point that a request can give is a sub-square centre
/// (a reference by latitude and longitude becomes its sub-square's locator
/// first), or the run's start at latitude 0, longitude 0. The components'
/// magnitude is the sine of the central angle, and two such points that are
/// not one point or antipodes are at least 1/24 degree of latitude or 1/12
/// degree of longitude from it; the nearest are two neighbours in the row
/// next to a pole, 1/48 degree from it: 2 sin(1/96 deg) sin(1/24 deg) =
/// 5.3e-7, above 2^-21. At one point or its antipode, the same points and
/// those of locators beyond the globe (a latitude of 100 degrees is that of
/// 80 on the other side), the components are what the rounding of the
/// radians, below 10 in magnitude, and of the extended steps leave: below
/// 2^-48. The threshold is far from both.
constexpr Extended undefined_reach = 0x1p-32;

}  // namespace

BearingComponents bearing_components(const DistanceOrigin& from, double lat2_rad, double lon2_rad) {
  const Extended lon_difference_rad = Extended(lon2_rad) - from.longitude_rad;
  const Extended sin_lat2 = ext_sin(lat2_rad);
  const Extended cos_lat2 = ext_cos(lat2_rad);
  const Extended east = ext_sin(lon_difference_rad) * cos_lat2;
  const Extended north = from.cos_latitude * sin_lat2 - (from.sin_latitude * cos_lat2) * ext_cos(lon_difference_rad);
  return {east, north};
}

bool is_undefined_bearing(const BearingComponents& components) {
  return ext_fabs(components.east) < undefined_reach && ext_fabs(components.north) < undefined_reach;
}

// The arctangent of two arguments from that of one, always of a quotient
// of at most 1 in magnitude: within 45 degrees of north or south the
// arctangent of east / north, elsewhere 90 degrees less that of
// north / east; the whole degrees added (90, 180, 360) are exact.
//
// How far it lies from the true bearing of the same two points (units of
// 2^-64 below): the sines and cosines are correctly rounded, within 1/2
// unit since they are at most 1; the longitude difference, below 16 in
// magnitude, rounds by 8 units, which pass into its sine and cosine.
// Each component is then within 13 units of its value (the products round
// by 1/2 unit each, the difference by 1), below 2^-60, and an
// error e in the components turns their angle by at most
// sqrt 2 e / r radians, r being their magnitude, the sine of the central
// angle. The quotient, the arctangent, the product with the degrees per
// radian and the sums round by 1/2 unit of their own sizes: below 2^-54
// degrees. In all, within 2^-54 + 81 x 2^-60 / r degrees: below 2^-47 for
// pairs a degree or more from one point and from its antipode, below
// 2^-32 at the least r of 5.3e-7 (above). So a bearing whose true value
// lies further than that from a half degree rounds as the true value does;
// geo/bearing_test.cc measures the error against GNU MPFR.
Extended bearing_degrees(const BearingComponents& components) {
  const Extended east = components.east;
  const Extended north = components.north;
  if (ext_fabs(east) <= ext_fabs(north)) {
    if (north == 0) return 0;  // east is 0 too: no direction, and no quotient
    const Extended angle = ext_atan(east / north) * degrees_per_radian();
    if (north > 0) return angle < 0 ? angle + 360 : angle;
    // Southward: the arctangent plus or minus 180 degrees, one bearing.
    return angle + 180;
  }
  const Extended angle = ext_atan(north / east) * degrees_per_radian();
  return east > 0 ? Extended(90) - angle : Extended(270) - angle;
}

int whole_degrees(Extended degrees) {
  // The floor and the fraction are exact: the floor of a number from 1 on
  // is at least half of it, so their difference is exact too.
  Extended whole = num_floor(degrees);
  if (degrees - whole >= Extended(0.5)) whole += 1;
  const int result = static_cast<int>(whole);
  return result == 360 ? 0 : result;
}

Bearing initial_bearing(const DistanceOrigin& from, double lat2_rad, double lon2_rad) {
  const BearingComponents components = bearing_components(from, lat2_rad, lon2_rad);
  if (is_undefined_bearing(components)) return {};
  return {true, whole_degrees(bearing_degrees(components))};
}

}  // namespace zelok
