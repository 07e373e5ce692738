#include "geo/distance.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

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

/// The sine and cosine of one angle (numeric/trig.h).
struct SineCosine {
  Extended sin = 0.0;
  Extended cos = 1.0;
};

SineCosine sine_cosine(double angle_rad) { return {ext_sin(angle_rad), ext_cos(angle_rad)}; }

/// A kept sine and cosine of one angle, all zero until the angle is first
/// met: the memos below are zero-initialised static storage, whose pages the
/// system maps only when a slot on them is first written, so that a memo
/// costs a small batch only the few pages its targets touch.
struct SineCosineSlot {
  bool filled;
  std::uint64_t key;  // the bits of the angle it was worked out for
  Extended sin;
  Extended cos;
};

// Sub-square centres from locators of letters A to Z span 6240 steps in
// either direction; they all have slots of their own.
constexpr unsigned long slot_count = 8192;
using SineCosineSlots = std::array<SineCosineSlot, slot_count>;

/// Sines and cosines of the angles that a batch meets again and again: the
/// latitudes or the longitudes of sub-square centres, a fixed step apart.
/// An angle's slot is its number of steps; the slot keeps the angle it was
/// worked out for, and an angle that finds it taken by another is worked out
/// anew. Either way the values are the very bits of sine and cosine. The
/// server has one thread. It pays on large batches: memo/sine_cosine_kept
/// against memo/sine_cosine_anew (bench/memo_bench.cc), and whole runs with
/// and without it (bench/README.md).
SineCosine kept_sine_cosine(SineCosineSlots& slots, double steps_per_rad, double angle_rad) {
  // The slot needs no extended precision: the key decides what it holds.
  const double steps = angle_rad * steps_per_rad;
  if (!(std::fabs(steps) < slot_count)) return sine_cosine(angle_rad);
  // Shifted by whole slots first, so that the cut to a whole number is a floor.
  SineCosineSlot& slot = slots[static_cast<unsigned long>(steps + slot_count) % slot_count];
  const std::uint64_t key = std::bit_cast<std::uint64_t>(angle_rad);
  if (!slot.filled || slot.key != key) {
    const SineCosine value = sine_cosine(angle_rad);
    slot = {true, key, value.sin, value.cos};
  }
  return {slot.sin, slot.cos};
}

constinit SineCosineSlots latitude_slots{};
constinit SineCosineSlots longitude_slots{};

/// The distances measured so far, up to distances_before_memos.
constinit unsigned long distances_measured = 0;

bool memos_started() { return distances_measured >= distances_before_memos; }

/// Sub-squares are 1/24 degree high and 1/12 degree wide.
SineCosine latitude_sine_cosine(double latitude_rad) {
  return kept_sine_cosine(latitude_slots, 24 * 180 / std::numbers::pi, latitude_rad);
}

SineCosine longitude_sine_cosine(double longitude_rad) {
  return kept_sine_cosine(longitude_slots, 12 * 180 / std::numbers::pi, longitude_rad);
}

/// How far the cosine of the longitude difference taken by the difference
/// formula, cos a cos b + sin a sin b, can carry the extended sum of the law
/// of cosines from the one taken with the cosine of the difference: 2^-58.
/// Units below are 2^-63, the ulp of the extended numbers from 1/2 to 1.
/// The sines and cosines are correctly rounded (numeric/trig.h): within
/// half an ulp, 1/2 unit, since they are at most 1 in magnitude.
/// - The difference formula: the four rounded factors carry the two
///   products by (|cos a| + |cos b| + |sin a| + |sin b|) / 2 <= sqrt 2, 1.42
///   units; the two products and their sum round by 1/2, 1/2 and 1 (a sum
///   at 1): within 3.42 units of cos(a - b).
/// - The cosine of the difference: the difference, below 8 in magnitude,
///   rounds by 2 units, which pass through the cosine's derivative of at most
///   1, and the cosine itself rounds by 1/2: within 2.5 units.
/// - The sums: the same sines and cosines of the latitudes on both ways, the
///   two cosines apart by 5.92 units at most; times the product of the
///   latitudes' cosines (at most 1) and plus their sines' product, rounded by
///   1/2 and 1 on each way: 3 units.
/// In all, 8.92 units against the margin's 32. Over every pair of longitudes
/// of locators A to Z the two cosines differ by 1.5 units at most.
///
/// The shortcut pays once the memos are started: shortcut/difference_formula
/// against shortcut/cosine_of_difference (bench/memo_bench.cc), and whole
/// runs with and without it (bench/README.md).
constexpr Extended difference_formula_margin = 0x1p-58;
constexpr Extended difference_formula_reach_rad = 8.0;

}  // namespace

DistanceOrigin distance_origin(double latitude_rad, double longitude_rad) {
  const bool kept = memos_started();
  const SineCosine latitude = kept ? latitude_sine_cosine(latitude_rad) : sine_cosine(latitude_rad);
  const SineCosine longitude = kept ? longitude_sine_cosine(longitude_rad) : sine_cosine(longitude_rad);
  return {latitude_rad, longitude_rad, latitude.sin, latitude.cos, longitude.sin, longitude.cos};
}

double great_circle_cosine(const DistanceOrigin& from, double lat2_rad, double lon2_rad) {
  const bool kept = memos_started();
  if (!kept) ++distances_measured;
  const SineCosine lat2 = kept ? latitude_sine_cosine(lat2_rad) : sine_cosine(lat2_rad);
  const Extended sines = from.sin_latitude * lat2.sin;
  const Extended cosines = from.cos_latitude * lat2.cos;
  const Extended lon_difference_rad = Extended(from.longitude_rad) - lon2_rad;
  // The cosine of the longitude difference is the costly part, and the difference
  // formula needs no new cosine at all. Its sum is taken whenever everything
  // within the margin around it is stored as the same double, so that the
  // sum with its cosine would be too; otherwise that cosine decides.
  if (kept && ext_fabs(lon_difference_rad) < difference_formula_reach_rad) {
    const SineCosine lon2 = longitude_sine_cosine(lon2_rad);
    const Extended cos_difference = from.cos_longitude * lon2.cos + from.sin_longitude * lon2.sin;
    const Extended sum = sines + cosines * cos_difference;
    const double low = static_cast<double>(sum - difference_formula_margin);
    const double high = static_cast<double>(sum + difference_formula_margin);
    if (std::bit_cast<std::uint64_t>(low) == std::bit_cast<std::uint64_t>(high)) return low;
  }
  return store_double(sines + cosines * ext_cos(lon_difference_rad));
}

double great_circle_cosine(double lat1_rad, double lon1_rad, double lat2_rad, double lon2_rad) {
  const Extended lon_difference_rad = Extended(lon1_rad) - lon2_rad;
  return store_double(ext_sin(lat1_rad) * ext_sin(lat2_rad) +
                      (ext_cos(lat1_rad) * ext_cos(lat2_rad)) * ext_cos(lon_difference_rad));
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
