#include "system/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/line_file.h"
#include "tests/temp_path.h"
#include "tests/test_system.h"

namespace zelok {
namespace {

TEST(HostTest, DateAndTimeTexts) {
  struct Case {
    int year, month, day, hour, minute, second;
    Text date;
    Text time;
  };
  const Case cases[] = {
      {1999, 12, 31, 23, 59, 59, "12-31-1999", "23:59:59"},
      {1994, 3, 7, 9, 5, 2, "03-07-1994", "09:05:02"},
      {2000, 1, 1, 0, 0, 0, "01-01-2000", "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(date_text(local), c.date);
    EXPECT_EQ(time_text(local), c.time);
  }
}

/// Points standard output (1) or error (2) at a scratch file while it lives.
class Capture {
 public:
  explicit Capture(int stream)
      : dir_(make_scratch_directory("zelok-capture")), redirect_(stream, dir_ + "/captured") {}
  ~Capture() {
    redirect_.restore();
    std::filesystem::remove_all(dir_);
  }
  std::string text() {
    redirect_.restore();
    std::ifstream in(dir_ + "/captured", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string dir_;
  test_system::StreamRedirect redirect_;
};

TEST(HostTest, ErrorTrapNamesTheError) {
  struct Case {
    RunError error;
    std::string line;
  };
  const Case cases[] = {
      {RunError(ErrorCode::file_not_found, FileStep::open, "zelok.in", "No such file or directory"),
       "zelok: run error 53 (file not found): cannot open zelok.in: No such file or directory\n"},
      {RunError(ErrorCode::internal_error, "cannot read the clock"),
       "zelok: run error 51 (internal error): cannot read the clock\n"},
      {RunError(ErrorCode::division_by_zero), "zelok: run error 11 (division by zero)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string pattern = make_scratch_directory("zelok-trap");
    const Text reply = Text(pattern) + "/zelok.out";
    auto out = open_line_file(reply, OpenMode::write);
    write_text(*out, "SP ");  // a line cut short by the failure
    out.reset();              // its owner closes it as the run unwinds
    Capture standard_output(1);
    Capture standard_error(2);
    const int status = error_trap(c.error);
    const std::string shown = standard_error.text();
    EXPECT_EQ(standard_output.text(), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(shown, c.line);
    std::ifstream stored(reply, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "SP ");
    stored.close();
    std::filesystem::remove_all(pattern);
  }
}

TEST(HostTest, OutOfMemoryTrapNeedsNoRunError) {
  Capture standard_error(2);
  EXPECT_EQ(out_of_memory_trap(), 1);
  EXPECT_EQ(standard_error.text(), "zelok: run error 14 (out of string space): no memory left\n");
}

}  // namespace
}  // namespace zelok
