// The sine, cosine and arctangent checked against GNU MPFR's correctly
// rounded ones at 64 bits with the extended exponent range: the reference,
// the comparison, the threads that share the arguments out, and each
// double-double phase's error measured against its margin. The tests of
// numeric/trig_test.cc (the trigonometry's own arguments) and of
// geo/locator_trig_test.cc (the locators') share them; so do the
// sub-square centres, which both take as arguments.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "numeric/extended_mpfr.h"
#include "numeric/store.h"
#include "numeric/trig.h"

namespace zelok::trig_reference {

inline bool same(ExtendedBits a, ExtendedBits b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

inline std::string show(ExtendedBits b) {
  char text[48];
  std::snprintf(text, sizeof text, "%04x:%016llx", b.sign_exponent, static_cast<unsigned long long>(b.significand));
  return text;
}

inline ExtendedBits bits_of(Extended x) { return extended_bits(x); }
inline ExtendedBits bits_of(double x) { return extended_bits(Extended(x)); }

/// Runs check(i) for i below n, every stride-th, on a few threads (MPFR
/// keeps its exponent range per thread, and use_extended_range sets it).
inline void in_parallel(std::size_t n, const std::function<void(std::size_t)>& check, std::size_t stride = 1) {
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
inline constexpr double shrunk_margin = 1.0 / 16;

enum class Function { sine, cosine, arctangent };

inline ExtendedBits of(Function f, ExtendedBits x) {
  switch (f) {
    case Function::sine: return trig::sine(x);
    case Function::cosine: return trig::cosine(x);
    case Function::arctangent: return trig::arctangent(x);
  }
  return x;
}

inline ExtendedBits reference(Function f, ExtendedBits x) {
  switch (f) {
    case Function::sine: return mpfr_extended::apply(mpfr_sin, x);
    case Function::cosine: return mpfr_extended::apply(mpfr_cos, x);
    case Function::arctangent: return mpfr_extended::apply(mpfr_atan, x);
  }
  return x;
}

inline bool phase(Function f, trig::DoubleDoublePhase p, ExtendedBits x, ExtendedBits& result) {
  switch (f) {
    case Function::sine: return trig::sine_phase(p, x, result);
    case Function::cosine: return trig::cosine_phase(p, x, result);
    case Function::arctangent: return trig::arctangent_phase(p, x, result);
  }
  return false;
}

inline trig::PhaseValue value(Function f, trig::DoubleDoublePhase p, ExtendedBits x) {
  switch (f) {
    case Function::sine: return trig::sine_value(p, x);
    case Function::cosine: return trig::cosine_value(p, x);
    case Function::arctangent: return trig::arctangent_value(p, x);
  }
  return {};
}

/// A phase's error, |value - f(x)| by MPFR at 320 bits, as a share of its
/// margin.
inline double share_of_margin(Function f, trig::DoubleDoublePhase p, ExtendedBits x) {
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

inline bool in_reach(Function f, ExtendedBits x) {
  return f == Function::arctangent ? trig::in_double_double_reach_of_arctangent(x)
                                   : trig::in_double_double_reach_of_sine_cosine(x);
}

inline const char* name(Function f) {
  return f == Function::sine ? "sin" : f == Function::cosine ? "cos" : "atan";
}

/// f(x) against MPFR; where `measure`, each phase's error against its margin.
inline void check(Function f, ExtendedBits x, Tally& tally, bool measure = true) {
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

inline void report(const char* what, const Tally& t) {
  std::printf("%s: %ld arguments, %ld wrong, %ld left by the fast phase, %ld by the accurate one; of %ld measured, "
              "the largest errors are %.3g (fast) and %.3g (accurate) of the margins, %ld beyond a 16th of the fast "
              "one\n",
              what, t.checked.load(), t.wrong.load(), t.fast_undecided.load(), t.accurate_undecided.load(),
              t.measured.load(), t.largest_share[0], t.largest_share[1], t.beyond_shrunk.load());
}

inline void expect_sound(const Tally& t) {
  EXPECT_EQ(t.wrong, 0);
  EXPECT_EQ(t.beyond_margin, 0);
}

/// One axis of the centre of a sub-square, in radians, formed as
/// locator_to_point forms it (geo/locator.cc) from the grid alone, for the
/// tests below geo/: `axis` 0 for the longitude, 1 for the latitude; the
/// field, square and sub-square counted from "A", "0" and "A".
/// geo/locator_trig_test.cc checks every one of subsquare_centre_axes
/// against locator_to_point.
inline double subsquare_centre_rad(int field, int square, int subsquare, int axis) {
  // A field is 20 by 10 degrees, from 180 west and 90 south; a square 2 by
  // 1; a sub-square 1/12 by 1/24.
  const int field_deg = axis == 0 ? 20 : 10;
  const int origin_deg = axis == 0 ? 180 : 90;
  const int square_deg = axis == 0 ? 2 : 1;
  const int subsquares_per_deg = axis == 0 ? 12 : 24;
  Extended deg = field * field_deg - origin_deg;
  deg += square_deg * Extended(square);
  deg += Extended(subsquare) / subsquares_per_deg;
  deg += Extended(1.0) / (2 * subsquares_per_deg);
  // pi as the program forms it, 4 atan(1), stored as a double.
  static const double pi_rad = store_double(Extended(4.0) * ext_atan(Extended(1.0)));
  return store_double((store_double(deg) * Extended(pi_rad)) / 180);
}

/// Every latitude or longitude of the sub-square centres of locators with
/// letters A to Z and digits 0 to 9 (the standard ones, A to R and A to X,
/// among them): 6760 each, in the order of the letters and digits.
inline std::vector<double> subsquare_centre_axes(int axis) {
  std::vector<double> angles;
  for (int field = 0; field < 26; ++field)
    for (int square = 0; square < 10; ++square)
      for (int subsquare = 0; subsquare < 26; ++subsquare)
        angles.push_back(subsquare_centre_rad(field, square, subsquare, axis));
  return angles;
}

}  // namespace zelok::trig_reference
