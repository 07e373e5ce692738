// The tables of numeric/trig_tables.h made again with GNU MPFR, entry by
// entry: each the double-double nearest to its value.
#include "numeric/trig_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>

#include "numeric/trig_table_maker.h"

namespace zelok {
namespace {

using error_free::DoubleDouble;

struct KeptTable {
  const char* name;
  const DoubleDouble* entries;
  std::size_t size;
};

template <std::size_t n>
KeptTable kept(const char* name, const DoubleDouble (&entries)[n]) {
  return {name, entries, n};
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(TrigTablesTest, EveryEntryIsMadeAgainBitForBit) {
  const KeptTable tables[] = {
      kept("quarter_sine_table", trig_tables::quarter_sine_table), kept("cosine_series", trig_tables::cosine_series),
      kept("sine_series", trig_tables::sine_series),               kept("arctangent_table", trig_tables::arctangent_table),
      kept("coarctangent_table", trig_tables::coarctangent_table), kept("arctangent_series", trig_tables::arctangent_series),
  };
  const std::vector<trig_tables::Table> made = trig_tables::make_tables();
  ASSERT_EQ(made.size(), std::size(tables));
  for (std::size_t t = 0; t < made.size(); ++t) {
    SCOPED_TRACE(tables[t].name);
    EXPECT_EQ(made[t].name, tables[t].name);
    ASSERT_EQ(made[t].entries.size(), tables[t].size);
    for (std::size_t k = 0; k < tables[t].size; ++k) {
      EXPECT_EQ(bits(made[t].entries[k].hi), bits(tables[t].entries[k].hi)) << "entry " << k;
      EXPECT_EQ(bits(made[t].entries[k].lo), bits(tables[t].entries[k].lo)) << "entry " << k;
    }
  }
}

}  // namespace
}  // namespace zelok
