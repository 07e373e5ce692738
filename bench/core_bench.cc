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
#include "geo/bearing.h"
#include "geo/distance.h"
#include "geo/locator.h"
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

// What --bearings adds to each distance line: the bearing from the same
// origin, to the same targets.
void BM_initial_bearing_from_origin(benchmark::State& state) {
  const DistanceOrigin origin = distance_origin(0.9166614675578552, 0.23343778745424157);  // JO62QM
  std::vector<GeoPoint> to = points_of(random_locators(1024, 6));
  cycle_through(state, to,
                [&origin](GeoPoint p) { return initial_bearing(origin, p.latitude_rad, p.longitude_rad).degrees; });
}
BENCHMARK(BM_initial_bearing_from_origin);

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

/// A scratch exchange directory in /tmp, the working directory while it
/// lives; removed with its files at its end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/zelok-bench-run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::getcwd(before_, sizeof before_) == nullptr || ::chdir(pattern) != 0) {
      std::perror("zelok_bench: scratch directory");
      std::exit(1);
    }
    name_ = pattern;
  }
  ~ScratchDirectory() {
    for (const char* file : {request_file_name, reply_file_name, log_file_name}) ::unlink(file);
    if (::chdir(before_) != 0 || ::rmdir(name_.c_str()) != 0) std::perror("zelok_bench: scratch directory");
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  char before_[4096];
  std::string name_;
};

/// Writes `bytes` to the file `name` of the working directory, afresh.
void put_file(const char* name, const std::string& bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror("zelok_bench: batch");
    std::exit(1);
  }
  ::close(fd);
}

// The whole work of a distance line as a run does it: each body line read
// and logged, its target located, its distance line written piece by piece
// and its distance added to the total. Whole runs through run_server, in a
// scratch exchange directory, of one request of one reference and 4,096
// target lines; per_line is a run's time over its lines, its opening,
// flushes and delete shared among them. BM_distance_line_with_bearings is
// the same with --bearings, each line's bearing worked out and written too;
// BM_distance_line_system_calls makes the same calls of a line and nothing
// else.
void distance_lines(benchmark::State& state, ReplyForm form) {
  constexpr std::size_t lines = 4096;
  const std::string batch = "SP QRB < QX2DEF\r\nQX3BBS\r\n*JO62QM\r\n" + target_lines(lines) + "/EX\r\n";
  const ScratchDirectory directory;
  for (auto _ : state) {
    state.PauseTiming();
    put_file(request_file_name, batch);
    ::unlink(log_file_name);  // the log stays small
    state.ResumeTiming();
    if (run_server(default_own_call, false, form) != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_distance_line(benchmark::State& state) { distance_lines(state, {}); }
BENCHMARK(BM_distance_line)->Unit(benchmark::kMillisecond);

void BM_distance_line_with_bearings(benchmark::State& state) { distance_lines(state, {.bearings = true}); }
BENCHMARK(BM_distance_line_with_bearings)->Unit(benchmark::kMillisecond);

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
