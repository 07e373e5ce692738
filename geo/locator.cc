#include "geo/locator.h"

#include <cmath>
#include <string_view>

#include "error/run_error.h"
#include "geo/pi.h"
#include "numeric/store.h"
#include "text/str_value.h"

namespace zelok {

namespace {

// The Maidenhead grid: a field is 20 degrees of longitude by 10 of latitude
// and holds 10 x 10 squares of 2 by 1 degrees, each of 24 x 24 sub-squares of
// 1/12 by 1/24 degree.
constexpr int field_lon_deg = 20;
constexpr int field_lat_deg = 10;
constexpr int square_lon_deg = 2;
constexpr int squares_per_field = 10;
constexpr int subsquares_per_square = 24;
constexpr int subsquares_per_lon_deg = 12;
constexpr int subsquares_per_lat_deg = 24;
constexpr int half_circle_deg = 180;
constexpr int quarter_circle_deg = 90;

constexpr int code_of_a = 65;     // "A": field and sub-square letters count from it
constexpr int code_of_zero = 48;  // "0": square digits count from it
constexpr int highest_code = 255;

Extended degrees_to_radians(double angle_deg) {
  return (angle_deg * Extended(pi_rad)) / half_circle_deg;
}

// The character at a position from 1, read in place; a text too short for
// it fails as taking the code of a missing character does.
std::string_view character_at(const Text& locator, int position) {
  if (static_cast<std::size_t>(position) > locator.size()) throw RunError(ErrorCode::illegal_function_call);
  return std::string_view(locator).substr(static_cast<std::size_t>(position) - 1, 1);
}

int letter_at(const Text& locator, int position) {
  return static_cast<unsigned char>(character_at(locator, position)[0]) - code_of_a;
}

// A digit reads as its value at once; any other character as str_value reads it.
Extended digit_at(const Text& locator, int position) {
  const std::string_view c = character_at(locator, position);
  if (c[0] >= '0' && c[0] <= '9') return c[0] - '0';
  return str_value(c);
}

/// Whether 65 + field, the code of a field letter, names a character.
bool is_field_code(Extended field) {
  const Extended code = code_of_a + field;
  return code >= 0 && code <= highest_code;
}

/// Whether a number read from a coordinate line can be stored as a double.
bool fits_double(Extended value) { return std::isfinite(static_cast<double>(value)); }

Text letter_of(Extended count_from_a) { return str_char(to_count(code_of_a + count_from_a)); }

Text digit_of(Extended digit) { return str_char(to_count(code_of_zero + digit)); }

/// The sub-square within the square `square` of a position in squares; the
/// product is not stored before the floor.
Extended subsquare_of(double squares, float square) {
  return num_floor(subsquares_per_square * (Extended(squares) - square));
}

/// One axis of the grid as a locator spells it: the field letter at
/// `first_position`, the square digit two places on, the sub-square letter
/// two places further.
struct Axis {
  int first_position;
  int field_deg;
  int origin_deg;  // the south or west edge of field "A"
  int square_deg;
  int subsquares_per_deg;
};

constexpr Axis longitude_axis{1, field_lon_deg, half_circle_deg, square_lon_deg, subsquares_per_lon_deg};
constexpr Axis latitude_axis{2, field_lat_deg, quarter_circle_deg, 1, subsquares_per_lat_deg};

// No range check: letters past "R" (or past "X" in the sub-square) and any
// other byte go through the same formulas. Coordinate lines outside the
// globe make such locators, and their replies rely on this.
double axis_rad(const Text& locator, const Axis& axis) {
  Extended deg = letter_at(locator, axis.first_position) * axis.field_deg - axis.origin_deg;
  deg += axis.square_deg * digit_at(locator, axis.first_position + 2);
  deg += Extended(letter_at(locator, axis.first_position + 4)) / axis.subsquares_per_deg;
  deg += Extended(1.0) / (2 * axis.subsquares_per_deg);  // to the centre of the sub-square
  return store_double(degrees_to_radians(store_double(deg)));
}

}  // namespace

GeoPoint locator_to_point(Text& locator) {
  raise_case(locator);
  GeoPoint point;
  point.longitude_rad = axis_rad(locator, longitude_axis);
  point.latitude_rad = axis_rad(locator, latitude_axis);
  return point;
}

bool coords_to_locator(Text& line) {
  line = str_mid(line, 2, max_text_length);
  const int first_bang = str_find(line, "!");
  if (str_len(line) < 3 || first_bang == 0) return false;

  const Extended latitude_read = str_value(str_left(line, first_bang));
  const Extended longitude_read = str_value(str_mid(line, first_bang + 1, max_text_length));
  // A coordinate that cannot become a locator rejects the line rather than
  // ending the run: a number beyond a double here, a field code outside
  // 0..255 (or beyond a single) below.
  if (!fits_double(latitude_read) || !fits_double(longitude_read)) return false;
  const double latitude_deg = store_double(latitude_read);
  const double longitude_deg = store_double(longitude_read);

  // east_fields and north_fields count fields east and north from the
  // south-west corner of the globe, east_squares and north_squares the
  // squares within the field. They are
  // stored as doubles, so an edge such as 24 degrees east (10.2 fields) is
  // held a hair below its decimal value and the point falls into the cell to
  // the west or south. That is deliberate: the locators that coordinate lines
  // have always produced stay the same.
  const double east_fields = store_double((Extended(half_circle_deg) + longitude_deg) / field_lon_deg);
  const double north_fields = store_double((Extended(quarter_circle_deg) + latitude_deg) / field_lat_deg);
  // No range check either: beyond the globe the field letters go on past "R"
  // and below "A" ("@" is the field south or west of "A"), as far as a
  // character code reaches.
  if (!is_field_code(num_floor(east_fields)) || !is_field_code(num_floor(north_fields))) return false;
  const float field_east = store_single(num_floor(east_fields));
  const float field_north = store_single(num_floor(north_fields));

  const double east_squares = store_double(squares_per_field * (Extended(east_fields) - field_east));
  const double north_squares = store_double(squares_per_field * (Extended(north_fields) - field_north));
  const float square_east = store_single(num_floor(east_squares));
  const float square_north = store_single(num_floor(north_squares));

  Text locator = str_concat(letter_of(field_east), letter_of(field_north));
  locator = str_concat(locator, digit_of(square_east));
  locator = str_concat(locator, digit_of(square_north));
  locator = str_concat(locator, letter_of(subsquare_of(east_squares, square_east)));
  locator = str_concat(locator, letter_of(subsquare_of(north_squares, square_north)));
  line = locator;
  return true;
}

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_locator(const Text& text) {
  // Letters beyond "R" (fields) and "X" (sub-squares) pass: the whole range
  // "A" to "Z" is accepted in every letter position.
  return text.size() == 6 && is_letter(text[0]) && is_letter(text[1]) && is_digit(text[2]) &&
         is_digit(text[3]) && is_letter(text[4]) && is_letter(text[5]);
}

}  // namespace zelok
