#pragma once

// The sine, cosine and arctangent of the extended format, correctly rounded
// (to nearest, ties to even) on every processor and in both arithmetics:
// the program's own, in binary64 double-double arithmetic and whole
// numbers, with no library. Each function runs in up to three phases:
// - the fast one, a short double-double evaluation whose error is bounded
//   in trig.cc, taken when everything within that bound of its value rounds
//   to the same extended number (a rounding test in Ziv's manner);
// - the accurate one, a longer double-double evaluation within about
//   2^-98 of the value, on a finer reduction of the sine and cosine's
//   argument, behind its own rounding test;
// - the exact one (trig_exact.cc), with whole numbers of growing length
//   until the rounding is decided, which it always is: the sine, cosine and
//   arctangent of a nonzero rational are transcendental, never a midpoint.
// The phases are open here for the tests and benchmarks.

#include "numeric/extended.h"

namespace zelok::trig {

ExtendedBits sine(ExtendedBits x);
ExtendedBits cosine(ExtendedBits x);
ExtendedBits arctangent(ExtendedBits x);

/// Where a phase takes its argument: the sine and cosine's double-double
/// phases from 2^-32 to 2^12 in magnitude; the arctangent's from 2^-33 to
/// 2^400. Below, the functions decide at once; above, the exact phase does.
bool in_double_double_reach_of_sine_cosine(ExtendedBits x);
bool in_double_double_reach_of_arctangent(ExtendedBits x);

/// The two phases of the three that evaluate in double-double arithmetic;
/// the exact one is exact_sine, exact_cosine and exact_arctangent below.
enum class DoubleDoublePhase { fast, accurate };

/// A double-double phase's value before its rounding, hi + lo, and the
/// margin of its rounding test: the proven bound on its error.
struct PhaseValue {
  double hi = 0;
  double lo = 0;
  double margin = 0;
};

/// One double-double phase on an argument in its reach.
PhaseValue sine_value(DoubleDoublePhase phase, ExtendedBits x);
PhaseValue cosine_value(DoubleDoublePhase phase, ExtendedBits x);
PhaseValue arctangent_value(DoubleDoublePhase phase, ExtendedBits x);

/// The same phase with its rounding test: false where that does not decide.
bool sine_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result);
bool cosine_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result);
bool arctangent_phase(DoubleDoublePhase phase, ExtendedBits x, ExtendedBits& result);

/// The exact phase, for any finite x of at least 2^-32 in magnitude (2^-33
/// for the arctangent); it always decides.
ExtendedBits exact_sine(ExtendedBits x);
ExtendedBits exact_cosine(ExtendedBits x);
ExtendedBits exact_arctangent(ExtendedBits x);

}  // namespace zelok::trig
