// Writes numeric/trig_tables.h on standard output:
//   build/ci/zelok_make_trig_tables >numeric/trig_tables.h
#include <cstdio>

#include "numeric/trig_table_maker.h"

int main() {
  const std::string text = zelok::trig_tables::header_text(zelok::trig_tables::make_tables());
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
