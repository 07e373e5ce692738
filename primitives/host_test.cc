#include "primitives/host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "primitives/line_file.h"
#include "tests/temp_path.h"

namespace zelok {
namespace {

TEST(HostTest, CommandTailJoinsTheArgumentsAfterTheName) {
  struct Case {
    std::vector<const char*> argv;
    Text expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"zelok"}, ""},
      {{"zelok", "  QX1ABC  "}, "QX1ABC  "},
      {{"zelok", "", "", "QX1ABC", "", ""}, "QX1ABC  "},  // the same line split into words
      {{"zelok", "   "}, ""},
      {{"zelok", " ", " "}, ""},
      {{"zelok", "QX1ABC", "de", "DL0XY"}, "QX1ABC de DL0XY"},
      {{"zelok", "\tqx1abc\t"}, "\tqx1abc\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(command_tail(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
}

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

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

TEST(HostTest, DateAndTimeOfTheLocalClock) {
  // The clock may move on between the readings: the result is one of them.
  const std::tm before = local_now();
  const Text date = date_text();
  const Text time = time_text();
  const std::tm after = local_now();
  EXPECT_TRUE(date == date_text(before) || date == date_text(after)) << date;
  EXPECT_TRUE(time == time_text(before) || time == time_text(after)) << time;
}

/// Points a standard descriptor at a scratch file while it lives.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    std::string pattern = temp_pattern("zelok-capture");
    file_ = ::mkstemp(pattern.data());
    name_ = pattern;
    saved_ = ::dup(fd_);
    ::dup2(file_, fd_);
  }
  ~Capture() {
    restore();
    ::close(file_);
    ::unlink(name_.c_str());
  }
  std::string text() {
    restore();
    std::string bytes;
    char block[256];
    ::lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file_, block, sizeof block)) > 0;) bytes.append(block, n);
    return bytes;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int file_;
  int saved_;
  std::string name_;
};

TEST(HostTest, ErrorTrapClosesFilesAndNamesTheError) {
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
    std::string pattern = temp_pattern("zelok-trap");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const Text reply = Text(pattern) + "/zelok.out";
    auto out = open_line_file(reply, OpenMode::write);
    write_text(*out, "SP ");  // a line cut short by the failure
    Capture standard_output(STDOUT_FILENO);
    Capture standard_error(STDERR_FILENO);
    const int status = error_trap(c.error);
    const std::string shown = standard_error.text();
    EXPECT_EQ(standard_output.text(), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(shown, c.line);
    EXPECT_FALSE(out->is_open());
    std::ifstream stored(reply, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "SP ");
    ::unlink(reply.c_str());
    ::rmdir(pattern.c_str());
  }
}

TEST(HostTest, OutOfMemoryTrapNeedsNoRunError) {
  Capture standard_error(STDERR_FILENO);
  EXPECT_EQ(out_of_memory_trap(), 1);
  EXPECT_EQ(standard_error.text(), "zelok: run error 14 (out of string space): no memory left\n");
}

}  // namespace
}  // namespace zelok
