#include "system/trap.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(TrapTest, ErrorTrapNamesTheError) {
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

TEST(TrapTest, MarkedLinesAreErrorsForTheJournal) {
  mark_trap_lines_as_errors();
  Capture standard_error(2);
  EXPECT_EQ(error_trap(RunError(ErrorCode::division_by_zero)), 1);
  EXPECT_EQ(out_of_memory_trap(), 1);
  mark_trap_lines_as_errors(false);
  EXPECT_EQ(standard_error.text(),
            "<3>zelok: run error 11 (division by zero)\n"
            "<3>zelok: run error 14 (out of string space): no memory left\n");
}

TEST(TrapTest, OutOfMemoryTrapNeedsNoRunError) {
  Capture standard_error(2);
  EXPECT_EQ(out_of_memory_trap(), 1);
  EXPECT_EQ(standard_error.text(), "zelok: run error 14 (out of string space): no memory left\n");
}

}  // namespace
}  // namespace zelok
