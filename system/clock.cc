#include "system/clock.h"

#include <cstdio>

namespace zelok {

namespace {

Text three_fields(const char* layout, int first, int second, int third) {
  char buffer[40];
  const int length = std::snprintf(buffer, sizeof buffer, layout, first, second, third);
  return Text(buffer, static_cast<std::size_t>(length));
}

}  // namespace

Text date_text(const std::tm& local) {
  return three_fields("%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

Text time_text(const std::tm& local) {
  return three_fields("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace zelok
