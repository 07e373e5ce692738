/*
 * Checks the text operations and the number reader mostly through tables of inputs and expected
 * results, each row traced so that a failure shows its text. Argument errors are checked by
 * passing a lambda to run_error_code and comparing the number it returns. Numeric results are
 * compared in the extended format, or after store_double where the limits of a double matter.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "error/run_error.h"
#include "numeric/store.h"
#include "tests/run_error_code.h"
#include "text/str_value.h"

namespace zelok {
namespace {

using namespace std::string_literals;

TEST(TextTest, CompareIsByUnsignedBytes) {
  struct Case { Text a; Text b; int expected; };
  // The s suffix keeps the bytes after an embedded zero; as a plain literal, "A\0B" would shrink
  // to "A" and the row would test nothing about zeros.
  const Case cases[] = {
      {"", "", 0},     {"", "A", -1},   {"AB", "ABC", -1}, {"B", "ABC", 1},
      {"a", "Z", 1},   {"\x84", "Z", 1}, {"A\0B"s, "A\0C"s, -1}, {"ABC", "ABC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(str_compare(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign, which covers the length tie-break from both
    // sides.
    EXPECT_EQ(str_compare(c.b, c.a), -c.expected);
  }
}

TEST(TextTest, ConcatenationStopsAtTheLongestText) {
  const Text longest(max_text_length, 'x');
  // A sum of exactly 32767 bytes still passes; one more byte raises the error below.
  EXPECT_EQ(str_concat(longest, ""), longest);
  EXPECT_EQ(str_concat("", ""), "");
  EXPECT_EQ(str_concat("A\0"s, "B"), "A\0B"s);
  EXPECT_EQ(run_error_code([&] { str_concat(longest, "y"); }), 15);
}

TEST(TextTest, PartsOfATextAtTheirEdges) {
  EXPECT_EQ(str_left("ABC", 0), "");
  EXPECT_EQ(str_left("ABC", 5), "ABC");
  EXPECT_EQ(str_mid("ABC", 3, 1), "C");
  // Start 4 is one past the end of three bytes and yields an empty text, while start 0 is an
  // error.
  EXPECT_EQ(str_mid("ABC", 4, 1), "");
  EXPECT_EQ(str_mid("ABC", 2, 5), "BC");
  EXPECT_EQ(str_mid("ABC", 1, 0), "");
  EXPECT_EQ(str_mid("", 1, 1), "");
  EXPECT_EQ(str_len("A\0B"s), 3);

  EXPECT_EQ(run_error_code([] { str_left("ABC", -1); }), 5);
  EXPECT_EQ(run_error_code([] { str_mid("ABC", 0, 1); }), 5);
  EXPECT_EQ(run_error_code([] { str_mid("ABC", 1, -1); }), 5);
}

TEST(TextTest, FindAlwaysStartsAtTheFirstPosition) {
  struct Case { Text s; Text p; int expected; };
  const Case cases[] = {
      {"", "", 0}, {"", "A", 0}, {"ABC", "", 1}, {"AB", "ABC", 0}, {"ABAB", "B", 2},
      {"abc", "B", 0}, {"ABAB", "AB", 1}, {"XX!YY!", "!", 3}, {"A\0B"s, "\0"s, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.p);
    EXPECT_EQ(str_find(c.s, c.p), c.expected);
  }
}

TEST(TextTest, StripSpacesRemovesBlanksOnly) {
  struct Case { Text text; Text expected; bool anything_left; };
  const Case cases[] = {
      {"", "", false},
      {"   ", "", false},
      {"A", "A", true},
      {" J O 6 2 ", "JO62", true},
      {"\tA\r", "\tA\r", true},  // only 20h is a blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // strip_spaces edits its argument and the table is const, so each row works on a copy.
    Text text = c.text;
    EXPECT_EQ(strip_spaces(text), c.anything_left);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(TextTest, UpperCaseRaisesOnlyAsciiLetters) {
  // 60h and 7Bh are the neighbours of a and z, so an off-by-one in either bound of the range shows
  // here.
  Text text = "\x40\x60\x61\x7a\x7b\x84";
  raise_case(text);
  EXPECT_EQ(text, "\x40\x60\x41\x5a\x7b\x84");
  text.clear();
  raise_case(text);
  EXPECT_EQ(text, "");
}

TEST(TextTest, CodesAndCharacters) {
  EXPECT_EQ(str_char(0), "\0"s);
  EXPECT_EQ(str_char(255), "\xff");
  EXPECT_EQ(run_error_code([] { str_char(256); }), 5);
  EXPECT_EQ(run_error_code([] { str_char(-1); }), 5);
}

TEST(TextTest, ValueReadsTheNumberAtTheStart) {
  struct Case { Text text; Extended expected; };
  // Leading zeros and trailing fraction zeros count toward the 18 digits, so "0000000000000000001"
  // gives 0. In "&HFFFF" the value 65535 exceeds 32767 and becomes 65535 - 65536 = -1. "&B102"
  // stops at the 2, having read binary 10.
  const Case cases[] = {
      {"60.5!", 60.5_ext},
      {"60.5N", 60.5_ext},
      {"24.9E", 0.0_ext},  // an exponent letter without digits loses the whole number
      {"25E", 0.0_ext},
      {"7D", 0.0_ext},
      {"2.5E1", 25.0_ext},
      {"2.5e+1", 25.0_ext},
      {"7D2", 700.0_ext},
      {"7d-0", 7.0_ext},
      {"15E-1", 1.5_ext},
      {"-.5", -0.5_ext},
      {"+ 5", 0.0_ext},
      {"1 2", 1.0_ext},
      {"   42", 42.0_ext},
      {"\t\n42", 42.0_ext},
      {"\r42", 0.0_ext},
      {"1.2.3", 12.0_ext / 10.0_ext},
      {"60,5", 60.0_ext},
      {"N60", 0.0_ext},
      {"", 0.0_ext},
      {".", 0.0_ext},
      {"-", 0.0_ext},
      {"5.", 5.0_ext},
      {"123456789012345678", 123456789012345678.0_ext},
      {"1234567890.12345678", 123456789012345678.0_ext / 100000000.0_ext},
      {"1234567890123456789", 0.0_ext},
      {"0000000000000000001", 0.0_ext},
      {"1.000000000000000000", 0.0_ext},
      {"1E307", 0.0_ext},
      {"1E-307", 0.0_ext},
      {"1E325", 0.0_ext},
      {"1E999", 0.0_ext},
      {"&HFF", 255.0_ext},
      {"&hff", 255.0_ext},
      {"&HFFFF", -1.0_ext},
      {"&H8000", -32768.0_ext},
      {"&H10000", 0.0_ext},
      {"&17", 15.0_ext},
      {"&O17", 15.0_ext},
      {"&Q17", 15.0_ext},
      {"&B101", 5.0_ext},
      {"&B102", 2.0_ext},
      {"&H", 0.0_ext},
      {"&8", 0.0_ext},
      {"&H1G", 1.0_ext},
      {"-&H10", 0.0_ext},
      {"  &HzZ", 0.0_ext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str_value(c.text), c.expected);
  }
  // -0 equals 0 under ==, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(ext_signbit(str_value("-0")));
}

TEST(TextTest, ValueScalesWithOneRoundingUpToTheExponentLimits) {
  // p = exponent - digits after the point, limited to -306..306.
  EXPECT_EQ(store_double(str_value("1E306")), 1e306);
  // The limit applies to p, not to the written exponent: here p = 307 - 1 = 306 passes, while
  // "1E307" in the table above has p = 307 and gives 0.
  EXPECT_EQ(store_double(str_value("0.1E307")), 1e306);
  EXPECT_EQ(store_double(str_value("10E306")), 1e307);
  EXPECT_EQ(store_double(str_value("1E-306")), 1e-306);
  EXPECT_EQ(store_double(str_value("1.5E-305")), 1.5e-305);
  // Sixteen fraction digits make p = 308 - 16 = 292, well inside the limit but past the exact
  // powers, so this goes through the decimal conversion.
  EXPECT_EQ(store_double(str_value("1.7976931348623157E308")), DBL_MAX);
  // All 18 digits are kept and p = -1 - 1 = -2, so the expected value is the same single division
  // by 100.
  EXPECT_EQ(str_value("12345678901234567.8E-1"), 123456789012345678.0_ext / 100.0_ext);
  // Beyond a double, representable in the extended format: a store fails.
  EXPECT_EQ(run_error_code([] { store_double(str_value("999999999999999999E306")); }), 6);
}

}  // namespace
}  // namespace zelok
