#include "server/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/temp_path.h"

namespace zelok {
namespace {

// The check's line on the service's bearings, from drop-ins as systemctl
// edit leaves them: on only for yes, the unit's one word for them.
TEST(CheckTest, BearingsOfTheServiceFromItsDropIn) {
  struct Case {
    const char* what;
    const char* drop_in;  // nullptr: no drop-in at all
    bool problem;
    std::string line;     // DROPIN stands for the drop-in's name
  };
  const std::string off = "zelok.service: bearings off (Environment=ZELOK_BEARINGS=yes in DROPIN turns them on)";
  const std::string on = "zelok.service: bearings on (ZELOK_BEARINGS=yes in DROPIN)";
  const Case cases[] = {
      {"no drop-in", nullptr, false, off},
      {"the call sign alone", "[Service]\r\nEnvironment=ZELOK_CALL=QX1ABC\r\n", false, off},
      {"yes", "[Service]\nEnvironment=ZELOK_CALL=QX1ABC\nEnvironment=ZELOK_BEARINGS=yes\n", false, on},
      {"yes beside the call sign", "[Service]\nEnvironment=ZELOK_CALL=QX1ABC ZELOK_BEARINGS=yes\n", false, on},
      {"yes in quotes", "[Service]\nEnvironment=\"ZELOK_BEARINGS=yes\"\n", false, on},
      {"no", "[Service]\nEnvironment=ZELOK_BEARINGS=no\n", false, off},
      {"empty", "[Service]\nEnvironment=ZELOK_BEARINGS=\n", false, off},
      {"yes, then no", "Environment=ZELOK_BEARINGS=yes\nEnvironment=ZELOK_BEARINGS=no\n", false, off},
      {"commented out", "[Service]\n# Environment=ZELOK_BEARINGS=yes\n", false, off},
      {"another variable's name ending in it", "Environment=MY_ZELOK_BEARINGS=yes\n", false, off},
      {"a word the unit does not take", "[Service]\nEnvironment=ZELOK_BEARINGS=Yes\n", true,
       "zelok.service: ZELOK_BEARINGS=Yes in DROPIN is neither yes nor no, and gives no bearings (set "
       "ZELOK_BEARINGS=yes or no)"},
  };
  const std::filesystem::path dir = make_scratch_directory("zelok-check");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path drop_in = dir / "override.conf";
    std::filesystem::remove(drop_in);
    if (c.drop_in != nullptr) std::ofstream(drop_in, std::ios::binary) << c.drop_in;
    std::string expected = c.line;
    expected.replace(expected.find("DROPIN"), 6, drop_in.string());

    const BearingsReport report = bearings_report(drop_in.string());

    EXPECT_EQ(report.problem, c.problem);
    EXPECT_EQ(report.line, expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelok
