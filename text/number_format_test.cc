#include "text/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/xorshift.h"

namespace zelok {
namespace {

struct Case {
  Extended value;
  Text mask;
  Text expected;
};

void expect_all(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c->value)) + " through \"" + c->mask + "\"");
    EXPECT_EQ(format_using(c->mask, c->value), c->expected);
  }
}

TEST(NumberFormatTest, FieldsRoundHalfAwayFromZeroOnSixteenDigits) {
  // Distances and totals; every distance is a whole number plus one half.
  const Case cases[] = {
      {0.4, "#####", "    0"},
      {0.5, "#####", "    1"},
      {3.5, "#####", "    4"},
      {12.5, "#####", "   13"},
      {12.5f, "#####", "   13"},
      {1234.5, "#####", " 1235"},
      {19997.5, "#####", "19998"},
      {99998.5, "#####", "99999"},
      {0, "#####", "    0"},
      {-0.0, "#####", "    0"},
      // Latitudes and longitudes.
      {12.5, "####.###", "  12.500"},
      {-12.5, "####.###", " -12.500"},
      {-180, "####.###", "-180.000"},
      {0.5, "####.###", "   0.500"},
      {0, "####.###", "   0.000"},
      {-0.0, "####.###", "   0.000"},
      {-0.0004, "####.###", "  -0.000"},
      {-0.0005, "####.###", "  -0.001"},
      {89.9999, "####.###", "  90.000"},
      {179.99999, "####.###", " 180.000"},
      {60.0625, "####.###", "  60.063"},
      {1234.5678, "####.###", "1234.568"},
      {-999.9994, "####.###", "-999.999"},
      // Stored just below the half, but 2.000500000000000 at 16 digits.
      {2.0005, "####.###", "   2.001"},
      // The single nearest 2.0005 is 2.000499963760376.
      {2.0005f, "####.###", "   2.000"},
      // An unrounded extended value reads 1.000499999999999 at 16 digits;
      // the double nearest to it reads 1.000500000000000.
      {0x8.010624dd2f197f6p-3_ext, "####.###", "   1.000"},
      {static_cast<double>(0x8.010624dd2f197f6p-3_ext), "####.###", "   1.001"},
      // Below 10^-4 the digits come from the C library's conversion.
      {-0.00004, "####.###", "  -0.000"},
      {0.00009999, "####.###", "   0.000"},
      {0.0001, "####.###", "   0.000"},
  };
  expect_all(std::begin(cases), std::end(cases));
}

TEST(NumberFormatTest, OverflowShowsTheUnroundedDecimal) {
  const Case cases[] = {
      {99999.5, "#####", "%99999.5 "},
      {123456, "#####", "%123456 "},
      {-999.9996, "####.###", "%-999.9996 "},
      {-1234.5, "####.###", "%-1234.5 "},
      {-1000, "####.###", "%-1000 "},
      {1234567890123456, "#####", "%1234567890123456 "},
      {1e16, "#####", "%1E+016 "},
      {-1.5e20, "####.###", "%-1.5E+020 "},
      // Exact ties at the 16th digit go to the even digit, the carry to 10^16.
      {12345678901234565.0_ext, "#####", "%1.234567890123456E+016 "},
      {9999999999999999.5_ext, "#####", "%1E+016 "},
      {1234567890123456.5_ext, "#####", "%1234567890123456 "},
      {1234567890123457.5_ext, "#####", "%1234567890123458 "},
      {1234567890123.4375_ext, "#####", "%1234567890123.438 "},
  };
  expect_all(std::begin(cases), std::end(cases));
}

// The 16 digits worked out in integers against the exact "%.15Le" printing, on
// magnitudes from 2^-40 to 2^70 with every significand bit random.
TEST(NumberFormatTest, SixteenDigitsAreThoseOfTheExactConversion) {
  Xorshift random{0x9E3779B97F4A7C15ULL};
  auto next = [&random] { return random.next(); };
  for (int i = 0; i < 200000; ++i) {
    // A significand with its leading bit, times 2^-104 to 2^6.
    const std::uint64_t significand = next() | (1ULL << 63);
    const int exponent = extended_exponent_bias - 41 + static_cast<int>(next() % 111);
    const Extended magnitude = extended_from_bits({significand, static_cast<std::uint16_t>(exponent)});
    char printed[48];
    ext_print_16_digits(printed, sizeof printed, magnitude);
    const Decimal d = decimal_of(magnitude);
    std::string digits;
    for (int k = 0; k < significant_digits; ++k) digits += static_cast<char>('0' + d.digits[k]);
    char made[48];
    std::snprintf(made, sizeof made, "%c.%se%+03d", digits[0], digits.c_str() + 1, d.exponent);
    ASSERT_STREQ(made, printed);
  }
}

}  // namespace
}  // namespace zelok
