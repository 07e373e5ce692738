// The hot operations of a run, one benchmark each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_loop.h"
#include "geo/distance.h"
#include "geo/locator.h"
#include "server/body_line.h"
#include "server/run_server.h"
#include "server/run_state.h"
#include "system/line_file.h"
#include "text/number_format.h"
#include "text/str_value.h"
#include "text/text.h"

namespace zelok::bench {
namespace {

/// A file of request lines in /tmp, removed at the end of the program.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes) {
    char pattern[] = "/tmp/zelok-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror("zelok_bench: scratch file");
      std::exit(1);
    }
    ::close(fd);
    name_ = pattern;
  }
  ~ScratchFile() { ::unlink(name_.c_str()); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// Target lines as users send them: locators, some in lower case or with a
/// blank, now and then a line of free text.
std::string target_lines(std::size_t count) {
  std::string bytes;
  Random r;
  const std::vector<std::string> locators = random_locators(count, 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = locators[i];
    if (r.below(10) == 0)
      for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (r.below(20) == 0) line.insert(3, " ");
    bytes += line + "\r\n";
  }
  return bytes;
}

void BM_locator_to_point(benchmark::State& state) {
  std::vector<std::string> locators = random_locators(1024);
  cycle_through(state, locators, [](Text& locator) { return locator_to_point(locator); });
}
BENCHMARK(BM_locator_to_point);

void BM_qrb_km(benchmark::State& state) {
  const std::vector<GeoPoint> from = points_of(random_locators(1024, 5));
  const std::vector<GeoPoint> to = points_of(random_locators(1024, 6));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qrb_km(from[i].latitude_rad, from[i].longitude_rad, to[i].latitude_rad, to[i].longitude_rad));
    i = (i + 1) % from.size();
  }
}
BENCHMARK(BM_qrb_km);

// The server's case: one reference, prepared once, and many targets.
void BM_qrb_km_from_origin(benchmark::State& state) {
  const DistanceOrigin origin = distance_origin(0.9166614675578552, 0.23343778745424157);  // JO62QM
  std::vector<GeoPoint> to = points_of(random_locators(1024, 6));
  cycle_through(state, to, [&origin](GeoPoint p) { return qrb_km(origin, p.latitude_rad, p.longitude_rad); });
}
BENCHMARK(BM_qrb_km_from_origin);

template <typename Number>
void format_each(benchmark::State& state, const Text& mask, std::vector<Number>& numbers) {
  cycle_through(state, numbers, [&mask](Number number) { return format_using(mask, number); });
}

void BM_format_using_degrees(benchmark::State& state) {
  // The reference line's figures: degrees in the extended format, unrounded.
  std::vector<Extended> degrees;
  for (const GeoPoint& p : points_of(random_locators(1024, 7))) {
    degrees.push_back((Extended(360.0) * p.latitude_rad) / (Extended(2.0) * 3.1415927));
    degrees.push_back((Extended(360.0) * p.longitude_rad) / (Extended(2.0) * 3.1415927));
  }
  format_each(state, "####.###", degrees);
}
BENCHMARK(BM_format_using_degrees);

void BM_format_using_km(benchmark::State& state) {
  // Distances: singles that are a whole number plus one half.
  std::vector<float> km;
  Random r;
  for (int i = 0; i < 1024; ++i) km.push_back(static_cast<float>(r.below(19997)) + 0.5f);
  format_each(state, "#####", km);
}
BENCHMARK(BM_format_using_km);

void BM_str_value(benchmark::State& state) {
  // The numbers of coordinate lines, as they come after the "!".
  std::vector<Text> texts = {"52.5!13.4", "13.4", "48.15!11.62", "11.62", "-33.5!-70.25",
                             "-70.25", "51.5", "-0.125", "48.1N!11.6E", "0"};
  cycle_through(state, texts, [](const Text& text) { return str_value(text); });
}
BENCHMARK(BM_str_value);

void BM_read_line(benchmark::State& state) {
  const ScratchFile file(target_lines(1 << 16));
  auto input = open_line_file(file.name(), OpenMode::read);
  for (auto _ : state) {
    if (at_end(*input)) {
      state.PauseTiming();
      input.reset();
      input = open_line_file(file.name(), OpenMode::read);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(read_line(*input));
  }
}
BENCHMARK(BM_read_line);

/// The reply file and the log of a benchmark: regular files in /tmp, as a
/// line file must be, emptied whenever the request file starts over so
/// that they stay small.
struct Sinks {
  ScratchFile reply{""};
  ScratchFile log{""};
};

/// Opens `run`'s three files afresh: the requests from their start, the
/// reply file and the log empty.
void open_run_files(RunState& run, const ScratchFile& requests, const Sinks& sinks) {
  run.reader.file.reset();
  run.writer.reply.reset();
  run.writer.log.reset();
  if (::truncate(sinks.log.name().c_str(), 0) != 0) std::perror("zelok_bench: log");
  run.reader.file = open_line_file(requests.name(), OpenMode::read);
  run.writer.reply = open_line_file(sinks.reply.name(), OpenMode::write);
  run.writer.log = open_line_file(sinks.log.name(), OpenMode::append);
  run.reader.log = run.writer.log.get();
}

/// A run state in the middle of a block: a reference is set, the request
/// file holds target lines.
RunState state_inside_a_block(const ScratchFile& file, const Sinks& sinks) {
  RunState run;
  open_run_files(run, file, sinks);
  Text reference = "JO62QM";
  run.reader.reference_point = locator_to_point(reference);
  run.reader.phase = ReadPhase::body;
  run.reader.line_kind = LineKind::target;
  run.block.reference_text = reference;
  return run;
}

// The whole work of one distance line: the body line read and logged, the
// target located, the distance line written piece by piece and the distance
// added to the total. BM_distance_line_system_calls makes the same calls
// and nothing else.
void BM_distance_line(benchmark::State& state) {
  const ScratchFile file(target_lines(1 << 16));
  const Sinks sinks;
  RunState run = state_inside_a_block(file, sinks);
  for (auto _ : state) {
    if (at_end(*run.reader.file)) {
      state.PauseTiming();
      open_run_files(run, file, sinks);
      state.ResumeTiming();
    }
    read_body_line(run.reader);
    if (run.reader.line_kind == LineKind::target) answer_body_line(run);
  }
}
BENCHMARK(BM_distance_line);

// The floor of BM_distance_line: the same writes to a regular file (eight
// pieces of the distance line with its end, the log body line and its
// end) and the line's share of the 128-byte reads, with no work around
// them.
void BM_distance_line_system_calls(benchmark::State& state) {
  const ScratchFile file(target_lines(1 << 16));
  const ScratchFile sink_file("");
  const int input = ::open(file.name().c_str(), O_RDONLY);
  const int sink = ::open(sink_file.name().c_str(), O_WRONLY);
  const char* const pieces[] = {" QRB  ", "JO62QM", " > ", "JN58TD", "  ", " 501", " km", "\r\n",
                                "JN58TD", "\r\n"};
  char block[LineFile::block_size];
  long long line = 0;
  for (auto _ : state) {
    for (const char* piece : pieces) benchmark::DoNotOptimize(::write(sink, piece, std::char_traits<char>::length(piece)));
    // Eight bytes a line: a block every sixteen lines.
    if (++line % (LineFile::block_size / 8) == 0 && ::read(input, block, sizeof block) == 0) {
      state.PauseTiming();
      ::lseek(input, 0, SEEK_SET);
      if (::ftruncate(sink, 0) != 0 || ::lseek(sink, 0, SEEK_SET) != 0) std::perror("zelok_bench: sink");
      state.ResumeTiming();
    }
  }
  ::close(input);
  ::close(sink);
}
BENCHMARK(BM_distance_line_system_calls);

}  // namespace
}  // namespace zelok::bench
