#include "system/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zelok {
namespace {

TEST(ClockTest, DateAndTimeTexts) {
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

}  // namespace
}  // namespace zelok
