// The built server on a generated hostile request file of a million lines
// (a tenth of that where an emulator runs the server) and of a hundredth
// of that: it runs to the end, answers every request with a whole
// reply, and its peak memory does not grow with the length of the batch.
// The dry run gives the same reply to the shorter one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/end_to_end.h"
#include "tests/hostile_requests.h"
#include "tests/reply_shape.h"
#include "tests/shrunk_run.h"

namespace {

using namespace zelok::end_to_end;

/// The server's own peak resident memory, as the benchmarks measure it, may
/// differ by this much between a short and a long batch: the noise of the
/// system's own accounting, not a line's worth.
constexpr long flat_memory_kb = 1024;

/// The long batch's lines: a million natively; a tenth under an emulator,
/// which runs the server tens of times slower, and the tests say so.
constexpr std::size_t native_lines = 1000000;
constexpr std::size_t long_lines = ZELOK_UNDER_EMULATOR ? native_lines / 10 : native_lines;

void report_lines(const char* key, std::size_t lines, std::size_t native) {
  zelok::report_count(key, "lines", static_cast<long long>(lines), static_cast<long long>(native));
}

struct Soak {
  zelok::HostileBatch batch;
  long peak_rss_kb = 0;
};

Soak run_hostile_batch(std::size_t line_count) {
  SCOPED_TRACE(std::to_string(line_count) + " lines");
  Scratch scratch;
  Soak soak;
  {
    std::ofstream requests(scratch / "zelok.in", std::ios::binary);
    soak.batch = zelok::write_hostile_requests(requests, line_count);
  }
  EXPECT_GE(soak.batch.lines, line_count);
  RunOptions options;
  options.args = {"QX1ABC"};
  options.measure_peak = true;

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  const zelok::ReplyShape shape = zelok::read_reply_shape(read_file(scratch / "zelok.out").value_or(""));
  EXPECT_EQ(shape.fault, "");
  EXPECT_EQ(shape.replies, soak.batch.requests);
  EXPECT_TRUE(read_file(scratch / "zelok.log").value_or("").ends_with("\r\n"));
  soak.peak_rss_kb = run.peak_rss_kb;
  return soak;
}

TEST(SoakTest, HostileBatchIsAnsweredWholeInFlatMemory) {
  report_lines("long_batch_lines", long_lines, native_lines);
  const Soak short_batch = run_hostile_batch(long_lines / 100);
  const Soak long_batch = run_hostile_batch(long_lines);

  EXPECT_GT(long_batch.batch.requests, 50 * short_batch.batch.requests);
  if (short_batch.peak_rss_kb < 0 || long_batch.peak_rss_kb < 0)
    GTEST_SKIP() << "the server's own peak memory could not be read: no child may be traced here, or the "
                    "system gave none";
  EXPECT_LE(std::labs(long_batch.peak_rss_kb - short_batch.peak_rss_kb), flat_memory_kb)
      << "peak resident memory: " << short_batch.peak_rss_kb << " kB for " << long_lines / 100 << " lines, "
      << long_batch.peak_rss_kb << " kB for " << long_lines << " lines";
  RecordProperty("peak_rss_kb_short_batch", std::to_string(short_batch.peak_rss_kb));
  RecordProperty("peak_rss_kb_long_batch", std::to_string(long_batch.peak_rss_kb));
}

TEST(SoakTest, DryRunOfTheHostileBatchGivesTheRunsReply) {
  Scratch scratch;
  {
    std::ofstream requests(scratch / "zelok.in", std::ios::binary);
    zelok::write_hostile_requests(requests, long_lines / 100);
  }
  report_lines("batch_lines", long_lines / 100, native_lines / 100);
  fs::copy_file(scratch / "zelok.in", scratch / "batch");
  RunOptions dry;
  dry.args = {"--dry-run", "QX1ABC"};
  dry.standard_input = (scratch / "batch").string();

  const RunResult dry_run = scratch.run_with(dry);
  ASSERT_EQ(scratch.run({"QX1ABC"}).status, 0);

  EXPECT_EQ(dry_run.status, 0);
  EXPECT_TRUE(dry_run.standard_output == read_file(scratch / "zelok.out").value_or("<none>"))
      << "the dry run's reply differs from the run's";
}

}  // namespace
