#include "server/check.h"

#include <gtest/gtest.h>

#include <string>

namespace zelok {
namespace {

// The check's line on the service's bearings, from the service's
// environment as systemd gives it: on only for yes, the unit's one word
// for them; the last word for the variable counts.
TEST(CheckTest, BearingsOfTheServiceFromItsEnvironment) {
  struct Case {
    const char* what;
    const char* environment;
    bool problem;
    std::string line;
  };
  const std::string off =
      "zelok.service: bearings off (Environment=ZELOK_BEARINGS=yes beside the call sign turns them on)";
  const std::string on = "zelok.service: bearings on (ZELOK_BEARINGS=yes)";
  const Case cases[] = {
      {"no environment", "", false, off},
      {"the call sign alone", "ZELOK_CALL=QX1ABC", false, off},
      {"yes", "ZELOK_CALL=QX1ABC ZELOK_BEARINGS=yes", false, on},
      {"yes first", "ZELOK_BEARINGS=yes ZELOK_CALL=QX1ABC", false, on},
      {"no", "ZELOK_BEARINGS=no", false, off},
      {"empty", "ZELOK_BEARINGS=", false, off},
      {"yes, then no", "ZELOK_BEARINGS=yes ZELOK_BEARINGS=no", false, off},
      {"another variable's name ending in it", "MY_ZELOK_BEARINGS=yes", false, off},
      {"a word the unit does not take", "ZELOK_BEARINGS=Yes", true,
       "zelok.service: ZELOK_BEARINGS=Yes is neither yes nor no, and gives no bearings (set ZELOK_BEARINGS=yes or "
       "no)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);

    const BearingsReport report = bearings_report(c.environment);

    EXPECT_EQ(report.problem, c.problem);
    EXPECT_EQ(report.line, c.line);
  }
}

}  // namespace
}  // namespace zelok
