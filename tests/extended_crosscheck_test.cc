// The emulated extended type against the x87 hardware it emulates, bit for
// bit: built only where both exist (the emulated build on x86-64). Every
// operation and conversion the program uses runs on millions of operands,
// random ones and the edges of the format: signs, zeros, subnormals, the
// largest and smallest values, and halfway cases.

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "numeric/extended.h"
#include "numeric/store.h"
#include "tests/hardware_value.h"
#include "tests/xorshift.h"
#include "text/text.h"

namespace zelok {
namespace {

static_assert(ZELOK_EXTENDED_EMULATED, "checks the emulation against the hardware");

constexpr int operand_count = 2'000'000;
constexpr int trig_operand_count = 400'000;

long double hardware(Extended x) { return hardware_value(x); }

ExtendedBits bits_of(long double h) { return x87_bits(h); }

bool same(Extended e, long double h) {
  const ExtendedBits a = extended_bits(e);
  const ExtendedBits b = bits_of(h);
  if (std::isnan(h)) return e.is_nan();  // the hardware's NaN carries no meaning here
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

std::string show(ExtendedBits b) {
  char text[48];
  std::snprintf(text, sizeof text, "%04x:%016llx", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return text;
}

using Random = Xorshift;

Extended from(std::uint64_t significand, int exponent, bool negative) {
  return extended_from_bits({significand, static_cast<std::uint16_t>((negative ? extended_sign_bit : 0) | exponent)});
}

/// The edges of the format, each with both signs.
const std::array<ExtendedBits, 14> edges = {{
    {0, 0},                                        // zero
    {1, 0},                                        // the smallest subnormal
    {~std::uint64_t{0} >> 1, 0},                   // the largest subnormal
    {std::uint64_t{1} << 63, 1},                   // the smallest normal
    {~std::uint64_t{0}, 0x7FFE},                   // the largest finite
    {std::uint64_t{1} << 63, 0x7FFF},              // infinity
    {std::uint64_t{1} << 63, 16383},               // 1
    {~std::uint64_t{0}, 16382},                    // the largest below 1
    {std::uint64_t{1} << 63, 16383 + 63},          // 2^63
    {~std::uint64_t{0}, 16383 + 62},               // 2^63 - 1
    {std::uint64_t{3} << 62, 16383 - 1},           // 0.75
    {std::uint64_t{1} << 63, 16383 + 1023},        // 2^1023, near the double's top
    {std::uint64_t{1} << 63, 16383 - 1074},        // the smallest double
    {std::uint64_t{1} << 63, 16383 - 149},         // the smallest single
}};

/// Operands of every kind; `near` is the other operand of a pair, for the
/// kinds that meet it closely (cancellations and halfway sums).
Extended operand(Random& r, Extended near) {
  const bool negative = (r.next() & 1) != 0;
  const std::uint64_t top = std::uint64_t{1} << 63;
  switch (r.below(8)) {
    case 0: {  // anywhere in the range
      return from(r.next() | top, 1 + r.below(0x7FFE), negative);
    }
    case 1: {  // the magnitudes of the program, and beyond a double by a little
      return from(r.next() | top, extended_exponent_bias - 80 + r.below(160), negative);
    }
    case 2: {  // subnormals
      return from(r.next() >> (1 + r.below(63)), 0, negative);
    }
    case 3: {  // the edges
      const ExtendedBits e = edges[static_cast<std::size_t>(r.below(static_cast<int>(edges.size())))];
      return from(e.significand, e.sign_exponent, negative);
    }
    case 4: {  // few significant bits: exact products, ties in sums and quotients
      const std::uint64_t bits = (r.next() | top) & ~(~std::uint64_t{0} >> r.below(64));
      return from(bits | top, extended_exponent_bias - 70 + r.below(140), negative);
    }
    case 5: {  // half a unit of `near` or a little more or less: ties
      const ExtendedBits b = extended_bits(near);
      const int exponent = b.sign_exponent & extended_exponent_mask;
      const int below = exponent - 64 + r.below(3) - 1;
      if (below < 1 || exponent == extended_exponent_mask) return from(top, 1 + r.below(100), negative);
      return from(top | ((r.next() & 1) != 0 ? 0 : (r.next() >> 40)), below, negative);
    }
    case 6: {  // the neighbourhood of `near`: cancellation
      const ExtendedBits b = extended_bits(near);
      return from(b.significand ^ (r.next() >> (r.below(64) | 1)), b.sign_exponent & extended_exponent_mask, negative);
    }
    default: {  // doubles and whole numbers, as the program forms them
      if ((r.next() & 1) != 0) return Extended(std::bit_cast<double>(r.next()));
      return Extended(static_cast<long long>(r.next() >> r.below(64)) * (negative ? -1 : 1));
    }
  }
}

/// Runs `check` on `count` pairs of operands; it gives an empty text where
/// the emulation agrees with the hardware, else what differs. The first five
/// differences fail the test.
template <typename Check>
void on_operand_pairs(int count, Check check) {
  Random r;
  Extended previous = 1.0;
  int mismatches = 0;
  for (int i = 0; i < count && mismatches < 5; ++i) {
    const Extended a = operand(r, previous);
    const Extended b = operand(r, a);
    previous = b;
    const std::string difference = check(a, b, r);
    if (!difference.empty()) {
      ++mismatches;
      ADD_FAILURE() << difference;
    }
  }
}

struct Binary {
  const char* name;
  std::function<Extended(Extended, Extended)> emulated;
  std::function<long double(long double, long double)> hardware;
};

TEST(ExtendedCrossCheckTest, ArithmeticIsTheHardwaresBitForBit) {
  const Binary operations[] = {
      {"+", [](Extended a, Extended b) { return a + b; }, [](long double a, long double b) { return a + b; }},
      {"-", [](Extended a, Extended b) { return a - b; }, [](long double a, long double b) { return a - b; }},
      {"*", [](Extended a, Extended b) { return a * b; }, [](long double a, long double b) { return a * b; }},
      {"/", [](Extended a, Extended b) { return a / b; }, [](long double a, long double b) { return a / b; }},
  };
  for (const Binary& op : operations) {
    on_operand_pairs(operand_count, [&op](Extended a, Extended b, Random&) {
      const Extended result = op.emulated(a, b);
      const long double expected = op.hardware(hardware(a), hardware(b));
      if (same(result, expected)) return std::string();
      return show(extended_bits(a)) + ' ' + op.name + ' ' + show(extended_bits(b)) + " = " +
             show(extended_bits(result)) + ", the hardware gives " + show(bits_of(expected));
    });
  }
}

TEST(ExtendedCrossCheckTest, SquareRootsRoundingsAndComparisonsAreTheHardwares) {
  on_operand_pairs(operand_count, [](Extended a, Extended b, Random&) {
    const long double ha = hardware(a);
    const long double hb = hardware(b);
    const Extended magnitude = ext_fabs(a);
    const bool ok = same(ext_sqrt(magnitude), sqrtl(hardware(magnitude))) &&
                    same(ext_nearbyint(a), std::nearbyint(ha)) && same(-a, -ha) &&
                    same(ext_fabs(a), fabsl(ha)) && ext_signbit(a) == std::signbit(ha) &&
                    ext_isfinite(a) == std::isfinite(ha) && (a < b) == (ha < hb) && (a <= b) == (ha <= hb) &&
                    (a > b) == (ha > hb) && (a >= b) == (ha >= hb) && (a == b) == (ha == hb);
    return ok ? std::string() : "operands " + show(extended_bits(a)) + " and " + show(extended_bits(b));
  });
}

TEST(ExtendedCrossCheckTest, ConversionsAreTheHardwares) {
  on_operand_pairs(operand_count, [](Extended a, Extended, Random& r) {
    const long double ha = hardware(a);
    const double d = static_cast<double>(a);
    const float f = static_cast<float>(a);
    const double hd = static_cast<double>(ha);
    const float hf = static_cast<float>(ha);
    bool ok = (std::isnan(hd) ? std::isnan(d) : std::bit_cast<std::uint64_t>(d) == std::bit_cast<std::uint64_t>(hd)) &&
              (std::isnan(hf) ? std::isnan(f) : std::bit_cast<std::uint32_t>(f) == std::bit_cast<std::uint32_t>(hf));
    // Widening: doubles and singles, whole numbers of 16 and 64 bits.
    const std::uint64_t word = r.next();
    const double any_double = std::bit_cast<double>(word);
    const float any_single = std::bit_cast<float>(static_cast<std::uint32_t>(word));
    const auto count = static_cast<std::int16_t>(word >> 48);
    const auto whole = static_cast<long long>(word) >> r.below(64);
    ok = ok && same(Extended(any_double), static_cast<long double>(any_double)) &&
         same(Extended(any_single), static_cast<long double>(any_single)) &&
         same(Extended(static_cast<int>(count)), static_cast<long double>(count)) &&
         same(Extended(whole), static_cast<long double>(whole)) &&
         same(Extended(word), static_cast<long double>(word));
    // Narrowing to whole numbers, within the range of the result.
    if (fabsl(ha) < 0x1p63L) ok = ok && static_cast<long long>(a) == static_cast<long long>(ha);
    if (fabsl(ha) < 32768.0L) ok = ok && static_cast<int>(a) == static_cast<int>(ha);
    ok = ok && same(num_floor(a), std::isfinite(ha) ? floorl(ha) : ha);
    return ok ? std::string() : "operand " + show(extended_bits(a)) + " or word " + std::to_string(word);
  });
}

TEST(ExtendedCrossCheckTest, DecimalTextIsTheHardwares) {
  Random r;
  Extended previous = 1.0;
  int mismatches = 0;
  for (int i = 0; i < operand_count / 4 && mismatches < 5; ++i) {
    // Reading: up to 18 digits times a power of ten, as str_value writes
    // them, and ties and extremes among them.
    char numeral[64];
    const std::uint64_t digits = r.next() % 1'000'000'000'000'000'000ULL >> r.below(60);
    const int exponent = r.below(10) == 0 ? r.below(9930) - 4965 : r.below(700) - 350;
    std::snprintf(numeral, sizeof numeral, "%llue%d", static_cast<unsigned long long>(digits), exponent);
    const bool read_ok = same(ext_from_text(numeral), std::strtold(numeral, nullptr));
    // Printing with 16 digits.
    const Extended a = operand(r, previous);
    previous = a;
    char printed[64] = "";
    char expected[64] = "";
    if (ext_isfinite(a)) {
      ext_print_16_digits(printed, sizeof printed, a);
      std::snprintf(expected, sizeof expected, "%.15Le", hardware(a));
    }
    if (!read_ok || std::strcmp(printed, expected) != 0) {
      ++mismatches;
      ADD_FAILURE() << numeral << " read, or " << show(extended_bits(a)) << " printed " << printed << " against "
                    << expected;
    }
  }
  // Ties at the 16th digit go to the even digit.
  const Extended ties[] = {12345678901234565.0_ext, 12345678901234575.0_ext, 10000000000000005.0_ext};
  for (const Extended& tie : ties) {
    char printed[64];
    char expected[64];
    ext_print_16_digits(printed, sizeof printed, tie);
    std::snprintf(expected, sizeof expected, "%.15Le", hardware(tie));
    EXPECT_STREQ(printed, expected);
  }
}

/// How many units in the last place of the smaller magnitude lie between
/// two finite values; their difference is exact when they are close.
long double ulps_apart(long double a, long double b) {
  if (std::signbit(a) != std::signbit(b) && a != b) return INFINITY;
  const long double smaller = fabsl(a) < fabsl(b) ? fabsl(a) : fabsl(b);
  const long double unit = smaller < LDBL_MIN ? LDBL_TRUE_MIN : ldexpl(1.0L, ilogbl(smaller) - 63);
  return fabsl(a - b) / unit;
}

struct Trig {
  const char* name;
  Extended (*emulated)(Extended);
  long double (*hardware)(long double);
  double range;  // operands up to this magnitude; 0 for any
};

TEST(ExtendedCrossCheckTest, TrigonometryIsWithinOneUnitOfTheHardwares) {
  const Trig functions[] = {
      {"sin", ext_sin, sinl, 8}, {"sin", ext_sin, sinl, 128}, {"cos", ext_cos, cosl, 8},
      {"cos", ext_cos, cosl, 128}, {"atan", ext_atan, atanl, 0},
  };
  Random r;
  for (const Trig& f : functions) {
    int differing = 0;
    int beyond_one_ulp = 0;
    for (int i = 0; i < trig_operand_count; ++i) {
      Extended x = operand(r, 1.0);
      if (f.range > 0) {
        // Uniform over the range, with every significand bit random.
        x = Extended(f.range) * (Extended(static_cast<long long>(r.next() >> 1)) / Extended(0x1p63)) *
            ((r.next() & 1) != 0 ? 1 : -1);
      }
      if (!ext_isfinite(x)) continue;
      const Extended emulated = f.emulated(x);
      const long double expected = f.hardware(hardware(x));
      if (same(emulated, expected)) continue;
      ++differing;
      if (!(ulps_apart(hardware(emulated), expected) <= 1)) {
        const ExtendedBits e = extended_bits(emulated);
        const ExtendedBits h = bits_of(expected);
        if (++beyond_one_ulp <= 5)
          ADD_FAILURE() << f.name << ' ' << show(extended_bits(x)) << ": " << show(e) << " against " << show(h);
      }
    }
    std::printf("%s over %s: %d of %d differ from the hardware's by one unit in the last place\n", f.name,
                f.range > 0 ? ("|x| <= " + std::to_string(static_cast<int>(f.range))).c_str() : "the whole range",
                differing, trig_operand_count);
    EXPECT_EQ(beyond_one_ulp, 0) << f.name;
  }
}

}  // namespace
}  // namespace zelok
