#include "geo/locator.h"

#include <gtest/gtest.h>

#include <string>

#include "error/run_error.h"
#include "tests/run_error_code.h"

namespace zelok {
namespace {

using namespace std::string_literals;

TEST(LocatorTest, GivesTheCentreOfTheSubSquare) {
  struct Case {
    Text locator;
    Text raised;  // the caller's text afterwards
    double longitude_rad;
    double latitude_rad;
  };
  const Case cases[] = {
      {"JO62QM", "JO62QM", 0.23343778745424157, 0.9166614675578552},
      {"JN58TD", "JN58TD", 0.20289452554434081, 0.8403033127831032},
      {"AA00AA", "AA00AA", -3.140865433068129, -1.5704327165340646},
      {"RR99XX", "RR99XX", 3.140865433068129, 1.5704327165340646},
      {"jo62qm", "JO62QM", 0.23343778745424157, 0.9166614675578552},
      // Only the first six characters count, but the whole text is raised.
      {"jo62qmab", "JO62QMAB", 0.23343778745424157, 0.9166614675578552},
      // 340.125 and 170.0625 degrees: letters past R and X are not limited.
      {"ZZ99ZZ", "ZZ99ZZ", 5.936301118345713, 2.9681505591728565},
      // "@" is field -1: -94.97916666666667 degrees, from the line !-95!0.
      {"J@05AA", "J@05AA", 0.0007272205216643039, -1.657699179133781},
      // 0.041666666666666664 east, 0.020833333333333332 north: north-east of 0, 0.
      {"JJ00AA", "JJ00AA", 0.0007272205216643039, 0.00036361026083215193},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    Text text = c.locator;
    const GeoPoint point = locator_to_point(text);
    EXPECT_EQ(text, c.raised);
    EXPECT_EQ(point.longitude_rad, c.longitude_rad);
    EXPECT_EQ(point.latitude_rad, c.latitude_rad);
  }
}

// Every combination of letters A to Z and digits: each axis depends on its
// own three characters alone, grows from west to east and from south to
// north through the sub-squares of a square and through the squares, and
// does so whatever the other axis holds and in whichever order the locators
// come.
TEST(LocatorTest, EachAxisFollowsItsOwnCharacters) {
  GeoPoint last_square = {-10, -10};
  for (char field = 'A'; field <= 'Z'; ++field) {
    for (char square = '0'; square <= '9'; ++square) {
      GeoPoint last = {-10, -10};
      for (char subsquare = 'A'; subsquare <= 'Z'; ++subsquare) {
        // The other axis runs backwards, so that no two locators agree on it.
        const char other_field = static_cast<char>('Z' - (field - 'A'));
        const char other_subsquare = static_cast<char>('Z' - (subsquare - 'A'));
        Text by_longitude = {field, other_field, square, '9', subsquare, other_subsquare};
        Text by_latitude = {other_field, field, '0', square, other_subsquare, subsquare};
        Text lower = {static_cast<char>(field + 32), 'a', square, '0', static_cast<char>(subsquare + 32), 'a'};
        SCOPED_TRACE(by_longitude + " " + by_latitude);
        const GeoPoint a = locator_to_point(by_longitude);
        const GeoPoint b = locator_to_point(by_latitude);
        EXPECT_EQ(locator_to_point(lower).longitude_rad, a.longitude_rad);
        EXPECT_GT(a.longitude_rad, last.longitude_rad);
        EXPECT_GT(b.latitude_rad, last.latitude_rad);
        last = {b.latitude_rad, a.longitude_rad};
        if (subsquare == 'A') {
          EXPECT_GT(a.longitude_rad, last_square.longitude_rad);
          EXPECT_GT(b.latitude_rad, last_square.latitude_rad);
          last_square = last;
        }
      }
    }
  }
}

TEST(LocatorTest, ShortTextIsARunError) {
  Text text = "JO62Q";
  EXPECT_EQ(run_error_code([&] { locator_to_point(text); }), 5);
}

TEST(CoordsToLocatorTest, MakesTheLocatorOrRejectsTheLine) {
  struct Case {
    Text line;
    bool made;
    Text text;  // the locator, or what a rejected line leaves
  };
  const Case cases[] = {
      {"!52.5!13.4", true, "JO62QM"},
      {"!48.15!11.62", true, "JN58TD"},
      {"!51.5!-0.125", true, "IO91WM"},
      {"!0!0", true, "JJ00AA"},
      {"!-90!-180", true, "AA00AA"},
      {"!89.99!179.99", true, "RR99XX"},
      {"!90!180", true, "SS00AA"},
      {"!-95!0", true, "J@05AA"},
      {"!45!-100", true, "EN05AA"},
      // Edges held a hair below their decimal value fall west or south.
      {"!0!24", true, "KJ10XA"},
      {"!0!2", true, "JJ00XA"},
      {"!1!0", true, "JJ00AX"},
      {"!12!0", true, "JK01AX"},
      {"!-33.5!-70.25", true, "FF46UM"},
      // The shape of the line.
      {"!6!", false, "6!"},
      {"!", false, ""},
      {"!1!", false, "1!"},
      {"!60,25", false, "60,25"},
      {"!1!2", true, "JJ00XX"},
      {"!12!", true, "JK01AX"},
      {"!!25", true, "KJ20MA"},
      {"!1!2!3", true, "JJ00XX"},
      {"!-0!-0", true, "JJ00AA"},
      {"!48.1N!11.6E", true, "JN08AC"},  // 11.6E reads as 0
      // Field codes 0 and 255 are the last that make a locator.
      {"!0!-1480", true, "\0J00AA"s},
      {"!0!-1480.01", false, "0!-1480.01"},
      {"!0!3639.99", true, "\xffJ90XA"s},
      {"!0!3640", false, "0!3640"},
      {"!-740!0", true, "J\0" "00AA"s},
      {"!-741!0", false, "-741!0"},
      {"!1819.99!0", true, "J\xff" "09AX"s},
      {"!1820!0", false, "1820!0"},
      // Codes beyond a count, fields beyond a single, numbers beyond a double.
      {"!0!700000", false, "0!700000"},
      {"!1E300!0", false, "1E300!0"},
      {"!0!1E306", false, "0!1E306"},
      {"!0!-1E306", false, "0!-1E306"},
      {"!999999999999999999E306!0", false, "999999999999999999E306!0"},
      {"!0!-999999999999999999E306", false, "0!-999999999999999999E306"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Text text = c.line;
    EXPECT_EQ(coords_to_locator(text), c.made);
    EXPECT_EQ(text, c.text);
  }
}

TEST(LocatorTest, LocatorSyntax) {
  struct Case { Text text; bool valid; };
  const Case cases[] = {
      {"JO62QM", true}, {"AA00AA", true}, {"ZZ99ZZ", true},  // letters beyond R and X pass
      {"1O62QM", false}, {"JOA2QM", false}, {"JO6:QM", false}, {"JO62@M", false},
      {"J[62QM", false}, {"jo62qm", false},                   // checked after raising
      {"JO62Q", false}, {"JO62QMX", false}, {"", false}, {"JO62Q\xc4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_locator(c.text), c.valid);
  }
}

}  // namespace
}  // namespace zelok
