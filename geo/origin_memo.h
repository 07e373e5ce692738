#pragma once

#include <bit>
#include <cstdint>

#include "geo/distance.h"
#include "geo/locator.h"

namespace zelok {

/// The origin of the distances from one point, worked out again only when
/// the point changes: the targets after a reference are all measured from
/// the same sine and cosine of its latitude, the very values that working
/// them out anew would give. Keyed on the whole point, the bits of both
/// coordinates: pair/extended against pair/extended_fresh_origin
/// (bench/pair_bench.cc), and whole runs with and without it
/// (bench/README.md).
class OriginMemo {
 public:
  const DistanceOrigin& origin_of(const GeoPoint& point) {
    // The origin holds the point it was made for: that is the key.
    if (!filled_ || !same_bits(origin_.latitude_rad, point.latitude_rad) ||
        !same_bits(origin_.longitude_rad, point.longitude_rad)) {
      origin_ = distance_origin(point.latitude_rad, point.longitude_rad);
      filled_ = true;
    }
    return origin_;
  }

 private:
  static bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  }

  bool filled_ = false;
  DistanceOrigin origin_;
};

}  // namespace zelok
