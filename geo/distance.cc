#include "geo/distance.h"

#include "geo/pi.h"
#include "numeric/extended.h"
#include "numeric/store.h"

namespace zelok {

namespace {

/// Radius in km of the sphere the distances are measured on: the double
/// nearest 6365.111, a little below the mean radius of the earth.
constexpr double earth_radius_km = 6365.111;

/// Half of the 19997 km from which the fold-back takes an obtuse pair's
/// supplementary distance (pi x 6365.111 is 19996.59 km).
constexpr double quarter_circle_km = 9998.5;

/// Added to the whole kilometres, so that every distance ends in .5.
constexpr Extended half_km = 0.5;

}  // namespace

DistanceOrigin distance_origin(double latitude_rad, double longitude_rad) {
  return {latitude_rad, longitude_rad, ext_sin(latitude_rad), ext_cos(latitude_rad)};
}

double great_circle_cosine(const DistanceOrigin& from, double lat2_rad, double lon2_rad) {
  const Extended lon_difference_rad = Extended(from.longitude_rad) - lon2_rad;
  return store_double(from.sin_latitude * ext_sin(lat2_rad) +
                      (from.cos_latitude * ext_cos(lat2_rad)) * ext_cos(lon_difference_rad));
}

double great_circle_cosine(double lat1_rad, double lon1_rad, double lat2_rad, double lon2_rad) {
  return great_circle_cosine(distance_origin(lat1_rad, lon1_rad), lat2_rad, lon2_rad);
}

float qrb_km(const DistanceOrigin& from, double lat2_rad, double lon2_rad) {
  double cosine = great_circle_cosine(from, lat2_rad, lon2_rad);
  // Beyond a quarter circle the angle is taken from the supplementary one and
  // the distance folded back below; the arctangent only serves 0 < C <= 1.
  const bool obtuse = cosine < 0;
  if (obtuse) cosine = -cosine;

  // The arctangent form of the inverse cosine. The extended-precision sum
  // keeps the cosine within -1..1, so the square root never sees a negative.
  // At a cosine of exactly 0 the quotient would divide by zero; the angle is
  // then the quarter circle itself.
  const double angle_rad =
      cosine == 0 ? store_double(Extended(pi_rad) / 2)
                  : store_double(ext_atan(ext_sqrt(Extended(1.0) - Extended(cosine) * cosine) / cosine));

  double distance_km = store_double(num_floor(angle_rad * Extended(earth_radius_km)) + half_km);
  if (obtuse)
    distance_km = store_double((Extended(quarter_circle_km) - distance_km) + quarter_circle_km);
  return store_single(distance_km);
}

float qrb_km(double lat1_rad, double lon1_rad, double lat2_rad, double lon2_rad) {
  return qrb_km(distance_origin(lat1_rad, lon1_rad), lat2_rad, lon2_rad);
}

}  // namespace zelok
