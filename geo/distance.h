#pragma once

#include "numeric/extended.h"

namespace zelok {

/// A position from which distances are measured, with the sine and cosine
/// of its latitude worked out once for every distance from it: the very
/// values that computing them anew would give.
struct DistanceOrigin {
  double latitude_rad = 0.0;
  double longitude_rad = 0.0;
  Extended sin_latitude = 0.0;
  Extended cos_latitude = 1.0;
};

DistanceOrigin distance_origin(double latitude_rad, double longitude_rad);

/// Cosine of the central angle between two positions in radians, by the
/// spherical law of cosines, stored as a double.
double great_circle_cosine(double lat1_rad, double lon1_rad, double lat2_rad, double lon2_rad);
/// The same from a prepared first position; the same bits.
double great_circle_cosine(const DistanceOrigin& from, double lat2_rad, double lon2_rad);

/// Great-circle distance in km between two positions in radians, cut to whole
/// kilometres plus 0.5: 0.5 to 19996.5.
float qrb_km(double lat1_rad, double lon1_rad, double lat2_rad, double lon2_rad);
/// The same from a prepared first position; the same result.
float qrb_km(const DistanceOrigin& from, double lat2_rad, double lon2_rad);

}  // namespace zelok
