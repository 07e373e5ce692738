#pragma once

#include "geo/distance.h"
#include "numeric/extended.h"

namespace zelok {

/// The initial great-circle bearing from one point to another, clockwise
/// from true north, as the distance line shows it.
struct Bearing {
  /// False where no heading is the heading: the target at the origin's own
  /// point, or at its antipode, where every great circle from the origin
  /// leads.
  bool defined = false;
  /// The whole degree, 0 to 359, where defined.
  int degrees = 0;
};

/// The two components of the heading: `east` = sin(lon2 - lon1) cos lat2
/// and `north` = cos lat1 sin lat2 - sin lat1 cos lat2 cos(lon2 - lon1),
/// evaluated in the extended format from the origin's sines and cosines.
/// Their squares sum to the square of the sine of the central angle.
struct BearingComponents {
  Extended east = 0.0;
  Extended north = 0.0;
};

BearingComponents bearing_components(const DistanceOrigin& from, double lat2_rad, double lon2_rad);

/// Whether the components are those of a target at the origin's point or
/// at its antipode (bearing.cc tells the bound).
bool is_undefined_bearing(const BearingComponents& components);

/// The angle of the components in degrees, from 0 to below 360 (360 itself
/// where a bearing just west of north rounds up to it), unrounded: the
/// arctangent of two arguments, built on the one-argument arctangent.
Extended bearing_degrees(const BearingComponents& components);

/// The nearest whole degree of a bearing from 0 to 360: a fraction of one
/// half or more goes up, and 360 is 0.
int whole_degrees(Extended degrees);

/// The bearing from `from` to the point at lat2_rad, lon2_rad, in radians:
/// the same points, in the same order, as the distance between them.
Bearing initial_bearing(const DistanceOrigin& from, double lat2_rad, double lon2_rad);

}  // namespace zelok
