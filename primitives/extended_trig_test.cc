// The arctangent's double-double path against MPFR's own correctly rounded
// arctangent: the same bits wherever it decides, on operands of every
// magnitude it takes and at the table's steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "primitives/extended_mpfr.h"
#include "tests/xorshift.h"

namespace zelok {
namespace {

TEST(ExtendedTrigTest, FastArctangentIsMpfrsCorrectlyRounded) {
  Xorshift random{0x9E3779B97F4A7C15ULL};
  auto next = [&random] { return random.next(); };
  int decided = 0;
  int mismatches = 0;
  constexpr int operand_count = 300'000;
  for (int i = 0; i < operand_count && mismatches < 5; ++i) {
    // Mostly the quotients of the distance formula, 2^-30 to 2^30; some
    // far beyond; and the steps of the table k/64, exactly and just above.
    const int spread = i % 8 == 0 ? 800 : 60;
    std::uint64_t significand = next() | (std::uint64_t{1} << 63);
    int exponent = extended_exponent_bias - spread / 2 + static_cast<int>(next() % static_cast<std::uint64_t>(spread + 1));
    if (i % 16 == 1) {
      const Extended step = Extended(static_cast<int>(next() % 64) + 1) / 64;
      const ExtendedBits b = extended_bits(step);
      significand = b.significand + next() % 3;
      exponent = b.sign_exponent;
    }
    const ExtendedBits x{significand, static_cast<std::uint16_t>(exponent | (i % 2 != 0 ? extended_sign_bit : 0))};
    ExtendedBits fast;
    if (!mpfr_extended::fast_arctangent(x, fast)) continue;
    ++decided;
    const ExtendedBits exact = mpfr_extended::apply(mpfr_atan, x);
    if (fast.significand != exact.significand || fast.sign_exponent != exact.sign_exponent) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "atan of " << x.sign_exponent << ':' << x.significand << ": " << fast.sign_exponent
                    << ':' << fast.significand << " against MPFR's " << exact.sign_exponent << ':' << exact.significand;
    }
  }
  std::printf("the double-double arctangent decided %d of %d operands\n", decided, operand_count);
  EXPECT_GT(decided, operand_count - operand_count / 1000);
}

}  // namespace
}  // namespace zelok
