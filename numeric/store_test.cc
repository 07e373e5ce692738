#include "numeric/store.h"

#include <gtest/gtest.h>

#include "tests/run_error_code.h"

namespace zelok {
namespace {

TEST(StoreTest, FloorGoesDownward) {
  EXPECT_EQ(num_floor(-0.5_ext), -1.0_ext);
  EXPECT_EQ(num_floor(2.5_ext), 2.0_ext);
  EXPECT_EQ(num_floor(-2.0_ext), -2.0_ext);
}

// The edges of the floor's integer conversion: signed zeros, the last
// fractions below 2^63, and whole values beyond it.
TEST(StoreTest, FloorIsExactAtItsEdges) {
  struct Case {
    Extended x;
    Extended floor;
  };
  const Case cases[] = {
      {0.0_ext, 0.0_ext},
      {-0.0_ext, -0.0_ext},
      {0.25_ext, 0.0_ext},
      {-0.25_ext, -1.0_ext},
      {0x1p62_ext + 0.5_ext, 0x1p62_ext},
      {-0x1p62_ext - 0.5_ext, -0x1p62_ext - 1},
      {0x1p63_ext - 1, 0x1p63_ext - 1},
      {-0x1p63_ext, -0x1p63_ext},
      {0x1p63_ext, 0x1p63_ext},
      {-0x1p64_ext, -0x1p64_ext},
      {1e300_ext, 1e300_ext},
      {-1e-4000_ext, -1.0_ext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.x));
    const Extended floor = num_floor(c.x);
    EXPECT_EQ(floor, c.floor);
    EXPECT_EQ(ext_signbit(floor), ext_signbit(c.floor));
  }
}

TEST(StoreTest, CountsRoundToEvenAndStayIn16Bits) {
  EXPECT_EQ(to_count(2.5_ext), 2);
  EXPECT_EQ(to_count(3.5_ext), 4);
  EXPECT_EQ(to_count(-32768.4_ext), -32768);
  EXPECT_EQ(to_count(32766.5_ext), 32766);
  EXPECT_EQ(run_error_code([] { to_count(32767.5_ext); }), 6);
  EXPECT_EQ(run_error_code([] { to_count(-32768.6_ext); }), 6);
}

TEST(StoreTest, StoresFailBeyondTheirFormat) {
  EXPECT_EQ(store_double(1e308_ext), 1e308);
  EXPECT_EQ(store_single(3e38_ext), 3e38f);
  EXPECT_EQ(run_error_code([] { store_double(1e309_ext); }), 6);
  EXPECT_EQ(run_error_code([] { store_single(1e39_ext); }), 6);
  EXPECT_EQ(run_error_code([] { store_single(-1e39_ext); }), 6);
}

}  // namespace
}  // namespace zelok
