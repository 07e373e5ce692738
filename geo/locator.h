#pragma once

#include "text/text.h"

namespace zelok {

/// A position in radians, north and east positive.
struct GeoPoint {
  double latitude_rad = 0.0;
  double longitude_rad = 0.0;
};

/// Two letters, two digits, two letters, upper case: the locator syntax.
bool is_valid_locator(const Text& text);

/// The centre of the sub-square of a six-character locator. `locator` is
/// raised to upper case in place; characters after the sixth are ignored.
GeoPoint locator_to_point(Text& locator);

/// "!" latitude "!" longitude, in degrees, to the locator of the sub-square
/// that holds it. On success `line` becomes the locator and the result is
/// true; on rejection `line` keeps the text after the leading "!".
bool coords_to_locator(Text& line);

}  // namespace zelok
