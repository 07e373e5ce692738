// coords_to_locator on "!" and arbitrary bytes, as a coordinate line
// reaches it. No line may end the run: it is turned into six characters or
// rejected with the text after its "!". A position on the globe becomes the
// locator of a sub-square whose centre lies within half a sub-square of it:
// inside it, or on its edge where the point falls into the cell beside it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "error/run_error.h"
#include "fuzz/harness.h"
#include "geo/locator.h"
#include "text/str_value.h"
#include "text/text.h"

namespace {

using zelok::Text;
using zelok::fuzz::finding;

// A sub-square is 1/12 degree of longitude by 1/24 degree of latitude.
constexpr long double half_subsquare_lon_deg = 1.0L / 24;
constexpr long double half_subsquare_lat_deg = 1.0L / 48;
/// Room for the rounding of doubles a few units from an edge.
constexpr long double slack_deg = 1e-9L;

long double degrees(double angle_rad) { return angle_rad * 180.0L / 3.14159265358979323846264L; }

bool on_globe(double latitude_deg, double longitude_deg) {
  return latitude_deg >= -90 && latitude_deg < 90 && longitude_deg >= -180 && longitude_deg < 180;
}

void check_locator(const Text& coordinates, const Text& locator) {
  if (locator.size() != 6) finding("a locator of " + std::to_string(locator.size()) + " characters");
  const std::size_t bang = coordinates.find('!');
  if (coordinates.size() < 3 || bang == Text::npos) finding("a line without two numbers was accepted");
  const double latitude_deg = static_cast<double>(zelok::str_value(coordinates.substr(0, bang)));
  const double longitude_deg = static_cast<double>(zelok::str_value(coordinates.substr(bang + 1)));
  if (!on_globe(latitude_deg, longitude_deg)) return;

  Text decoded = locator;
  const zelok::GeoPoint centre = zelok::locator_to_point(decoded);
  if (std::fabs(degrees(centre.latitude_rad) - latitude_deg) > half_subsquare_lat_deg + slack_deg ||
      std::fabs(degrees(centre.longitude_rad) - longitude_deg) > half_subsquare_lon_deg + slack_deg)
    finding("locator " + locator + " is not the sub-square of the position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= static_cast<std::size_t>(zelok::max_text_length)) return 0;
  const Text coordinates(reinterpret_cast<const char*>(data), size);
  Text line = "!" + coordinates;
  try {
    if (zelok::coords_to_locator(line)) {
      check_locator(coordinates, line);
    } else if (line != coordinates) {
      finding("a rejected line that is not the text after its \"!\"");
    }
  } catch (const zelok::RunError& error) {
    finding(std::string("a coordinate line ended the run: ") + error.what());
  }
  return 0;
}
