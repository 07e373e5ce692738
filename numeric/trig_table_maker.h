#pragma once

// The tables and series coefficients of the sine, cosine and arctangent
// (numeric/trig_tables.h), made again with GNU MPFR at 300 bits: each the
// double-double nearest to its value, hi the double nearest to it and lo
// the double nearest to the rest. The program that writes trig_tables.h
// (make_trig_tables.cc) and the test that compares it entry by entry
// (trig_tables_test.cc) share them.

#include <string>
#include <vector>

#include "numeric/error_free.h"

namespace zelok::trig_tables {

/// One table or series as trig_tables.h names it, and its entries.
struct Table {
  std::string name;
  std::string comment;
  std::vector<error_free::DoubleDouble> entries;
};

/// Every table and series of trig_tables.h, in its order.
std::vector<Table> make_tables();

/// trig_tables.h as make_trig_tables.cc writes it.
std::string header_text(const std::vector<Table>& tables);

}  // namespace zelok::trig_tables
