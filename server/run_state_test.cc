/*
 * Checks set-aside names in both directions: every name must give its number, and each name that
 * has one must be built again from it exactly. The names with 0 are near misses: a leading zero, a
 * sign, a missing dot, too many digits.
 */
#include "server/run_state.h"

#include <gtest/gtest.h>

namespace zelok {
namespace {

TEST(RunStateTest, SetAsideNamesAndTheirNumbers) {
  struct Case {
    const char* name;
    long long number;  // 0: not a set-aside name
  };
  const Case cases[] = {
      {"zelok.in.refused", 1},
      {"zelok.in.refused.2", 2},
      {"zelok.in.refused.101", 101},
      {"zelok.in.refused.123456789012", 123456789012LL},
      {"zelok.in.refused.1", 0},
      {"zelok.in.refused.0", 0},
      {"zelok.in.refused.02", 0},
      {"zelok.in.refused.", 0},
      {"zelok.in.refused.2x", 0},
      {"zelok.in.refused.-2", 0},
      {"zelok.in.refused2", 0},
      {"zelok.in", 0},
      {"zelok.in.refused.1234567890123456789", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_aside_number(c.name), c.number);
    if (c.number != 0) {
      EXPECT_EQ(set_aside_name(c.number), c.name);
    }
  }
}

}  // namespace
}  // namespace zelok
