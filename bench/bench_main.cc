// Runs every benchmark, then prints the ratios of the locator pair
// benchmarks that the targets are stated in: of the medians when the
// benchmarks are repeated (--benchmark_repetitions=N), as the machine's
// load moves single runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

/// The console report, keeping the CPU time per iteration of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A single run's time, or with repetitions the median of them.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
        ns_[run.run_name.str()] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        ns_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
  }

  /// "a / b = r (target ...)", or why it cannot be given.
  void print_ratio(const std::string& a, const std::string& b, const char* target) const {
    const auto x = ns_.find(a);
    const auto y = ns_.find(b);
    if (x == ns_.end() || y == ns_.end()) {
      std::printf("%-24s / %-20s  not measured (skipped or filtered out)\n", a.c_str(), b.c_str());
      return;
    }
    std::printf("%-24s / %-20s = %6.3f   (%s)\n", a.c_str(), b.c_str(), x->second / y->second, target);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nLocator pair, CPU time ratios of this run:\n");
  reporter.print_ratio("pair/extended", "pair/plain_double", "target: at most 4");
  reporter.print_ratio("pair/extended", "pair/hamlib", "target: at most 0.25");
  reporter.print_ratio("pair/extended_fresh_origin", "pair/plain_double", "origin prepared for every pair");
  reporter.print_ratio("pair/extended_fresh_origin", "pair/hamlib", "origin prepared for every pair");
  std::printf("\nThe program's trigonometry against glibc's, CPU time ratios of this run:\n");
  reporter.print_ratio("pair/own_trigonometry", "pair/glibc_trigonometry", "target: at most 1.3");
  reporter.print_ratio("trig/atan", "trig/atanl", "the x87's FPATAN");
  reporter.print_ratio("trig/sin", "trig/sinl", "sub-square centres");
  reporter.print_ratio("trig/cos", "trig/cosl", "sub-square centres");
  reporter.print_ratio("trig/cos_of_difference", "trig/cosl_of_difference", "longitude differences");
  benchmark::Shutdown();
  return 0;
}
