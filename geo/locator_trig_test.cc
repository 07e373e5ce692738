// The sine, cosine and arctangent against GNU MPFR's correctly rounded ones
// at 64 bits with the extended exponent range: on every argument that the
// locators give the sine and cosine, on a table of hard cases for the
// arctangent, and phase by phase. And the proof that these tests would see
// a fast phase whose margin is below its error: with the margin shrunk,
// they find wrong roundings.
// They sit in geo/, not beside numeric/trig.cc, because their arguments
// are the locators' own, made by locator_to_point.
#include "numeric/trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geo/locator.h"
#include "numeric/extended_mpfr.h"
#include "tests/shrunk_run.h"
#include "tests/xorshift.h"

namespace zelok {
namespace {

using mpfr_extended::apply;

bool same(ExtendedBits a, ExtendedBits b) { return a.significand == b.significand && a.sign_exponent == b.sign_exponent; }

std::string show(ExtendedBits b) {
  char text[48];
  std::snprintf(text, sizeof text, "%04x:%016llx", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return text;
}

ExtendedBits bits_of(Extended x) { return extended_bits(x); }
ExtendedBits bits_of(double x) { return extended_bits(Extended(x)); }

/// Under an emulator the 4.6 x 10^7 longitude differences would take
/// hours: every 61st there, and the tests say so. The bits are the same on
/// every processor.
const std::size_t difference_stride = std::string(ZELOK_EMULATOR).empty() ? 1 : 61;

/// Runs check(i) for i below n, every stride-th, on a few threads (MPFR
/// keeps its exponent range per thread, and use_extended_range sets it).
void in_parallel(std::size_t n, const std::function<void(std::size_t)>& check, std::size_t stride = 1) {
  const unsigned threads = std::max(1U, std::min(6U, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      constexpr std::size_t chunk = 4096;
      for (std::size_t start; (start = next.fetch_add(chunk)) < n;)
        for (std::size_t i = start; i < std::min(n, start + chunk); ++i)
          if (i % stride == 0) check(i);
      // MPFR keeps constants per thread; they go with the thread.
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  }
  for (std::thread& t : pool) t.join();
}

/// Counts of arguments, wrong results and results of a phase on its own.
struct Tally {
  std::atomic<long> checked{0};
  std::atomic<long> wrong{0};
  std::atomic<long> fast_undecided{0};
  std::atomic<long> accurate_undecided{0};  // left to the exact phase
  std::atomic<long> measured{0};
  std::atomic<long> beyond_margin{0};  // a phase's error above its margin
  std::atomic<long> beyond_shrunk{0};  // the fast phase's error above its margin shrunk
  std::atomic<int> reported{0};
  std::mutex lock;
  double largest_share[2] = {0, 0};  // error / margin, fast and accurate
};

/// The fast phase's margin shrunk to a 16th: the tests must see errors
/// beyond it, or they could not tell a sound margin from one set too small.
constexpr double shrunk_margin = 1.0 / 16;

enum class Function { sine, cosine, arctangent };

ExtendedBits of(Function f, ExtendedBits x) {
  switch (f) {
    case Function::sine: return trig::sine(x);
    case Function::cosine: return trig::cosine(x);
    case Function::arctangent: return trig::arctangent(x);
  }
  return x;
}

ExtendedBits reference(Function f, ExtendedBits x) {
  switch (f) {
    case Function::sine: return apply(mpfr_sin, x);
    case Function::cosine: return apply(mpfr_cos, x);
    case Function::arctangent: return apply(mpfr_atan, x);
  }
  return x;
}

bool phase(Function f, trig::DoubleDoublePhase p, ExtendedBits x, ExtendedBits& result) {
  switch (f) {
    case Function::sine: return trig::sine_phase(p, x, result);
    case Function::cosine: return trig::cosine_phase(p, x, result);
    case Function::arctangent: return trig::arctangent_phase(p, x, result);
  }
  return false;
}

trig::PhaseValue value(Function f, trig::DoubleDoublePhase p, ExtendedBits x) {
  switch (f) {
    case Function::sine: return trig::sine_value(p, x);
    case Function::cosine: return trig::cosine_value(p, x);
    case Function::arctangent: return trig::arctangent_value(p, x);
  }
  return {};
}

/// A phase's error, |value - f(x)| by MPFR at 320 bits, as a share of its
/// margin.
double share_of_margin(Function f, trig::DoubleDoublePhase p, ExtendedBits x) {
  const trig::PhaseValue v = value(f, p, x);
  mpfr_extended::use_extended_range();
  mpfr_extended::Number argument(x);
  mpfr_t exact;
  mpfr_t approximation;
  mpfr_init2(exact, 320);
  mpfr_init2(approximation, 320);
  switch (f) {
    case Function::sine: mpfr_sin(exact, argument.get(), MPFR_RNDN); break;
    case Function::cosine: mpfr_cos(exact, argument.get(), MPFR_RNDN); break;
    case Function::arctangent: mpfr_atan(exact, argument.get(), MPFR_RNDN); break;
  }
  mpfr_set_d(approximation, v.hi, MPFR_RNDN);
  mpfr_add_d(approximation, approximation, v.lo, MPFR_RNDN);
  mpfr_sub(approximation, approximation, exact, MPFR_RNDN);
  const double error = std::fabs(mpfr_get_d(approximation, MPFR_RNDN));
  mpfr_clear(exact);
  mpfr_clear(approximation);
  return error / v.margin;
}

bool in_reach(Function f, ExtendedBits x) {
  return f == Function::arctangent ? trig::in_double_double_reach_of_arctangent(x)
                                   : trig::in_double_double_reach_of_sine_cosine(x);
}

const char* name(Function f) {
  return f == Function::sine ? "sin" : f == Function::cosine ? "cos" : "atan";
}

/// f(x) against MPFR; where `measure`, each phase's error against its margin.
void check(Function f, ExtendedBits x, Tally& tally, bool measure = true) {
  ++tally.checked;
  const ExtendedBits exact = reference(f, x);
  const ExtendedBits got = of(f, x);
  if (!same(got, exact)) {
    ++tally.wrong;
    if (++tally.reported <= 5)
      ADD_FAILURE() << name(f) << ' ' << show(x) << ": " << show(got) << " against MPFR's " << show(exact);
  }
  if (!in_reach(f, x)) return;
  ExtendedBits decided;
  if (!phase(f, trig::DoubleDoublePhase::fast, x, decided)) {
    ++tally.fast_undecided;
    if (!phase(f, trig::DoubleDoublePhase::accurate, x, decided)) ++tally.accurate_undecided;
  }
  if (!measure) return;
  ++tally.measured;
  double shares[2];
  for (int p = 0; p < 2; ++p) {
    shares[p] = share_of_margin(f, static_cast<trig::DoubleDoublePhase>(p), x);
    if (!(shares[p] <= 1)) {
      ++tally.beyond_margin;
      if (++tally.reported <= 5)
        ADD_FAILURE() << name(f) << ' ' << show(x) << ": phase " << p << " errs by " << shares[p] << " of its margin";
    }
  }
  if (shares[0] > shrunk_margin) ++tally.beyond_shrunk;
  const std::lock_guard<std::mutex> hold(tally.lock);
  for (int p = 0; p < 2; ++p) tally.largest_share[p] = std::max(tally.largest_share[p], shares[p]);
}

void report(const char* what, const Tally& t) {
  std::printf("%s: %ld arguments, %ld wrong, %ld left by the fast phase, %ld by the accurate one; of %ld measured, "
              "the largest errors are %.3g (fast) and %.3g (accurate) of the margins, %ld beyond a 16th of the fast "
              "one\n",
              what, t.checked.load(), t.wrong.load(), t.fast_undecided.load(), t.accurate_undecided.load(),
              t.measured.load(), t.largest_share[0], t.largest_share[1], t.beyond_shrunk.load());
}

void expect_sound(const Tally& t) {
  EXPECT_EQ(t.wrong, 0);
  EXPECT_EQ(t.beyond_margin, 0);
}

/// No argument that a batch can ask for is left to the slow exact phase:
/// the accurate phase decides every sine and cosine of the locators' axes
/// and of their longitude differences, near the multiples of pi/2 too.
void expect_no_exact_phase(const Tally& t) { EXPECT_EQ(t.accurate_undecided, 0); }

/// The radians of one axis of a sub-square centre: `axis` 0 for the
/// longitude, 1 for the latitude; the field, square and sub-square as
/// character codes, any byte.
double axis_rad(int field_code, int square_code, int subsquare_code, int axis) {
  Text locator = "AA00AA";
  locator[static_cast<std::size_t>(axis)] = static_cast<char>(field_code);
  locator[static_cast<std::size_t>(axis + 2)] = static_cast<char>(square_code);
  locator[static_cast<std::size_t>(axis + 4)] = static_cast<char>(subsquare_code);
  const GeoPoint p = locator_to_point(locator);
  return axis == 0 ? p.longitude_rad : p.latitude_rad;
}

/// Every latitude or longitude of the sub-square centres of locators with
/// letters A to Z and digits 0 to 9 (the standard ones, A to R and A to X,
/// among them): 6760 each.
std::vector<double> letter_axes(int axis) {
  std::vector<double> angles;
  for (int field = 'A'; field <= 'Z'; ++field)
    for (int square = '0'; square <= '9'; ++square)
      for (int subsquare = 'A'; subsquare <= 'Z'; ++subsquare) angles.push_back(axis_rad(field, square, subsquare, axis));
  return angles;
}

/// The axes that coordinate lines make: coords_to_locator writes a field
/// letter of any code from 0 to 255 (positions outside the globe), a
/// square digit and one of 24 sub-square letters. `letter_fields` false
/// leaves out the fields A to Z, whose axes are among letter_axes.
std::vector<double> coordinate_axes(int axis, bool letter_fields = true) {
  std::vector<double> angles;
  for (int field = 0; field <= 255; ++field) {
    if (!letter_fields && field >= 'A' && field <= 'Z') continue;
    for (int square = '0'; square <= '9'; ++square)
      for (int subsquare = 'A'; subsquare < 'A' + 24; ++subsquare)
        angles.push_back(axis_rad(field, square, subsquare, axis));
  }
  return angles;
}

void check_axes(const std::vector<double>& angles, Tally& sine, Tally& cosine) {
  in_parallel(angles.size(), [&](std::size_t i) {
    check(Function::sine, bits_of(angles[i]), sine);
    check(Function::cosine, bits_of(angles[i]), cosine);
  });
}

/// The cosine of the difference of two longitudes, as distance.cc forms it;
/// the errors of the phases measured on every `measure_every`-th.
void check_differences(const std::vector<double>& from, const std::vector<double>& to, Tally& tally,
                       std::size_t measure_every) {
  in_parallel(from.size() * to.size(), [&](std::size_t i) {
    check(Function::cosine, bits_of(Extended(from[i / to.size()]) - to[i % to.size()]), tally,
          i % measure_every == 0);
  }, difference_stride);
  report_count("longitude_differences", "longitude differences", tally.checked.load(),
               static_cast<long long>(from.size() * to.size()));
}

TEST(TrigTest, SineAndCosineOfEveryLocatorAxisAreCorrectlyRounded) {
  Tally sine;
  Tally cosine;
  check_axes(letter_axes(0), sine, cosine);
  check_axes(letter_axes(1), sine, cosine);
  report("sin of the axes", sine);
  report("cos of the axes", cosine);
  expect_sound(sine);
  expect_sound(cosine);
  expect_no_exact_phase(sine);
  expect_no_exact_phase(cosine);
  EXPECT_GT(sine.beyond_shrunk + cosine.beyond_shrunk, 0);
}

TEST(TrigTest, CosineOfEveryLongitudeDifferenceIsCorrectlyRounded) {
  const std::vector<double> longitudes = letter_axes(0);
  Tally tally;
  check_differences(longitudes, longitudes, tally, 7);
  report("cos of the longitude differences", tally);
  expect_sound(tally);
  expect_no_exact_phase(tally);
  EXPECT_GT(tally.beyond_shrunk, 0);
}

/// The long run, the trig stage of .ci/run (ctest -L trig_long): the axes
/// of coordinate references and the differences from their longitudes,
/// 3.7 x 10^8 of them; those from a longitude of the fields A to Z are the
/// letter longitudes' own, which CosineOfEveryLongitudeDifference checks.
TEST(TrigLongTest, CosineOfEveryDifferenceFromACoordinateReferenceIsCorrectlyRounded) {
  Tally sine;
  Tally cosine;
  check_axes(coordinate_axes(0), sine, cosine);
  check_axes(coordinate_axes(1), sine, cosine);
  report("sin of the coordinate axes", sine);
  report("cos of the coordinate axes", cosine);
  Tally tally;
  check_differences(coordinate_axes(0, false), letter_axes(0), tally, 61);
  report("cos of the differences from coordinate references", tally);
  expect_sound(sine);
  expect_sound(cosine);
  expect_sound(tally);
  expect_no_exact_phase(sine);
  expect_no_exact_phase(cosine);
  expect_no_exact_phase(tally);
}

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
  // sub-square centres.
  const std::vector<double> longitudes = letter_axes(0);
  const std::vector<double> latitudes = letter_axes(1);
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
