// The sine, cosine and arctangent against GNU MPFR's correctly rounded ones
// at 64 bits with the extended exponent range, on arguments of their own: a
// table of hard cases for the arctangent (the quotients that pairs of
// sub-square centres give among them, the centres formed from the grid
// alone), random arguments phase by phase, and the special values. And the
// proof that these tests would see a fast phase whose margin is below its
// error: with the margin shrunk, they find wrong roundings. The sines and
// cosines of every argument that the locators give are tested in
// geo/locator_trig_test.cc; the reference and the measures are
// tests/trig_reference.h.
#include "numeric/trig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/extended_mpfr.h"
#include "tests/trig_reference.h"
#include "tests/xorshift.h"

namespace zelok {
namespace {

using mpfr_extended::apply;
using namespace trig_reference;

ExtendedBits with(std::uint64_t significand, int exponent, bool negative = false) {
  return {significand, static_cast<std::uint16_t>((exponent + extended_exponent_bias) | (negative ? extended_sign_bit : 0))};
}

ExtendedBits with_sign_bit(ExtendedBits x) {
  x.sign_exponent ^= extended_sign_bit;
  return x;
}

/// x moved by n units in the last place, within its binade.
ExtendedBits moved(ExtendedBits x, int n) {
  x.significand += static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
  return x;
}

/// A real number rounded to the format by MPFR.
ExtendedBits rounded(mpfr_t value) {
  mpfr_extended::use_extended_range();
  mpfr_extended::Number result;
  return result.round_to_bits(mpfr_set(result.get(), value, MPFR_RNDN));
}

/// The hard cases of the arctangent, each with its neighbours.
std::vector<ExtendedBits> arctangent_cases() {
  std::vector<ExtendedBits> cases;
  auto with_neighbours = [&](ExtendedBits x, int reach) {
    for (int n = -reach; n <= reach; ++n) {
      const ExtendedBits y = moved(x, n);
      if ((y.significand >> 63) != 0) {
        cases.push_back(y);
        cases.push_back(with_sign_bit(y));
      }
    }
  };
  mpfr_t v;
  mpfr_init2(v, 256);
  // The table's steps k/64 and half-steps, and their inverses.
  for (int k = 1; k <= 128; ++k) {
    mpfr_set_ui(v, static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_div_ui(v, v, 128, MPFR_RNDN);
    with_neighbours(rounded(v), 3);
    mpfr_ui_div(v, 1, v, MPFR_RNDN);
    with_neighbours(rounded(v), 3);
  }
  // Around 1, 2^-33 (below which atan x rounds to x), 2^+-400 (the reach
  // of the double-double phases) and the far ends of the format.
  for (int e : {0, -33, -32, -34, 400, 401, -400, -401, 16383, -16381}) {
    with_neighbours(with(std::uint64_t{1} << 63, e), 4);
    with_neighbours(with(~std::uint64_t{0}, e - 1), 4);
  }
  // Where the correction -x^3/3 of a small x sits at half an ulp of x:
  // x^2/3 = 2^-64 or 2^-65, x = sqrt(3) 2^-32 or sqrt(3/2) 2^-32.
  for (int shift : {64, 65, 66, 63}) {
    mpfr_set_ui(v, 3, MPFR_RNDN);
    mpfr_div_2ui(v, v, static_cast<unsigned long>(shift), MPFR_RNDN);
    mpfr_sqrt(v, v, MPFR_RNDN);
    with_neighbours(rounded(v), 8);
  }
  // Where pi/2 - 1/x sits at a midpoint of the numbers next to pi/2:
  // x = 1 / (pi/2 - midpoint).
  for (int j = 0; j < 40; ++j) {
    mpfr_t mid;
    mpfr_init2(mid, 256);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_div_2ui(v, v, 1, MPFR_RNDN);
    const ExtendedBits near = rounded(v);
    mpfr_set_ui(mid, near.significand >> 32, MPFR_RNDN);
    mpfr_mul_2ui(mid, mid, 32, MPFR_RNDN);
    mpfr_add_ui(mid, mid, near.significand & 0xFFFFFFFFU, MPFR_RNDN);
    mpfr_sub_ui(mid, mid, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_sub_d(mid, mid, 0.5, MPFR_RNDN);
    mpfr_div_2ui(mid, mid, 63, MPFR_RNDN);
    mpfr_sub(v, v, mid, MPFR_RNDN);
    if (mpfr_sgn(v) > 0) {
      mpfr_ui_div(v, 1, v, MPFR_RNDN);
      with_neighbours(rounded(v), 2);
    }
    mpfr_clear(mid);
  }
  mpfr_clear(v);
  // A hard case that a batch can ask for: the angle of the pair
  // !1440.562500!-458.208333 and II52VW, within 2^-103 of a midpoint.
  cases.push_back(with(0xcf1d681fbe430a71ULL, 9));
  // Random significands at every magnitude the phases take, and beyond.
  Xorshift random{0x9E3779B97F4A7C15ULL};
  for (int i = 0; i < 20000; ++i) {
    const int e = i % 10 == 0 ? static_cast<int>(random.next() % 900) - 450 : static_cast<int>(random.next() % 70) - 35;
    cases.push_back(with(random.next() | (std::uint64_t{1} << 63), e, i % 2 != 0));
  }
  // The program's own: sqrt(1 - C^2) / C of the cosines of random pairs of
  // sub-square centres, as distance.cc forms it.
  const std::vector<double> longitudes = subsquare_centre_axes(0);
  const std::vector<double> latitudes = subsquare_centre_axes(1);
  for (int i = 0; i < 20000; ++i) {
    const auto pick = [&](const std::vector<double>& a) { return a[random.next() % a.size()]; };
    const double lat1 = pick(latitudes), lon1 = pick(longitudes), lat2 = pick(latitudes), lon2 = pick(longitudes);
    double c = static_cast<double>(ext_sin(lat1) * ext_sin(lat2) +
                                   (ext_cos(lat1) * ext_cos(lat2)) * ext_cos(Extended(lon1) - lon2));
    if (c < 0) c = -c;
    if (c == 0) continue;
    cases.push_back(bits_of(ext_sqrt(Extended(1.0) - Extended(c) * c) / c));
  }
  return cases;
}

TEST(TrigTest, ArctangentOfHardCasesIsCorrectlyRounded) {
  const std::vector<ExtendedBits> cases = arctangent_cases();
  Tally tally;
  in_parallel(cases.size(), [&](std::size_t i) { check(Function::arctangent, cases[i], tally); });
  report("atan of the hard cases", tally);
  expect_sound(tally);
  EXPECT_GT(tally.beyond_shrunk, 0);
}

/// Each phase on its own, where it decides, and the exact phase always,
/// agree with MPFR; the special values are those of the functions.
TEST(TrigTest, EveryPhaseIsCorrectlyRoundedWhereItDecides) {
  Xorshift random{0x2545F4914F6CDD1DULL};
  int wrong = 0;
  for (int i = 0; i < 3000; ++i) {
    const Function f = static_cast<Function>(i % 3);
    const int e = f == Function::arctangent ? static_cast<int>(random.next() % 80) - 40 : static_cast<int>(random.next() % 44) - 32;
    const ExtendedBits x = with(random.next() | (std::uint64_t{1} << 63), e, i % 2 != 0);
    const ExtendedBits exact = reference(f, x);
    ExtendedBits result;
    for (trig::DoubleDoublePhase p : {trig::DoubleDoublePhase::fast, trig::DoubleDoublePhase::accurate})
      if (phase(f, p, x, result) && !same(result, exact)) ++wrong;
    if (i % 10 == 0) {
      const ExtendedBits last = f == Function::sine     ? trig::exact_sine(x)
                                : f == Function::cosine ? trig::exact_cosine(x)
                                                        : trig::exact_arctangent(x);
      if (!same(last, exact)) {
        ++wrong;
        ADD_FAILURE() << name(f) << ' ' << show(x) << ": the exact phase gives " << show(last);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Far beyond the double-double phases' reach: the exact phase alone.
  for (int e : {12, 13, 64, 100, 1000, 16383}) {
    const ExtendedBits x = with(0xc90fdaa22168c234ULL ^ (random.next() >> 20), e);
    EXPECT_TRUE(same(trig::sine(x), apply(mpfr_sin, x))) << show(x);
    EXPECT_TRUE(same(trig::cosine(x), apply(mpfr_cos, x))) << show(x);
  }
}

TEST(TrigTest, SpecialValues) {
  const ExtendedBits zero{0, 0};
  const ExtendedBits negative_zero{0, extended_sign_bit};
  const ExtendedBits infinity{std::uint64_t{1} << 63, extended_exponent_mask};
  const ExtendedBits smallest{1, 0};
  EXPECT_TRUE(same(trig::sine(zero), zero));
  EXPECT_TRUE(same(trig::sine(negative_zero), negative_zero));
  EXPECT_TRUE(same(trig::cosine(negative_zero), with(std::uint64_t{1} << 63, 0)));
  EXPECT_TRUE(same(trig::arctangent(zero), zero));
  EXPECT_TRUE(same(trig::arctangent(negative_zero), negative_zero));
  EXPECT_TRUE(same(trig::arctangent(smallest), smallest));
  EXPECT_TRUE(same(trig::sine(smallest), smallest));
  EXPECT_TRUE(same(trig::arctangent(infinity), apply(mpfr_atan, infinity)));
  EXPECT_TRUE(same(trig::arctangent(with_sign_bit(infinity)), apply(mpfr_atan, with_sign_bit(infinity))));
  EXPECT_FALSE(ext_isfinite(extended_from_bits(trig::sine(infinity))));
  EXPECT_FALSE(ext_isfinite(extended_from_bits(trig::cosine(infinity))));
  // pi as the program forms it, 4 atan(1), stored as a double.
  EXPECT_EQ(static_cast<double>(Extended(4.0) * ext_atan(Extended(1.0))), 0x1.921fb54442d18p+1);
}

}  // namespace
}  // namespace zelok
