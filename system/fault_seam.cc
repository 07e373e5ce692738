// The fault plan and the counts of the system layer's test build, the same
// on every system; the system's error names are in fault_seam_posix.cc and
// fault_seam_windows.cc.
#include "system/fault_seam.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelok::fault_seam {

namespace {

std::array<long, call_names.size()> counts{};
std::optional<Fault> planned;
std::string counts_file;

/// The counts, one "KIND COUNT" line per kind, into `counts_file`.
void write_counts() {
  std::FILE* file = std::fopen(counts_file.c_str(), "w");
  if (file == nullptr) return;
  for (std::size_t kind = 0; kind < call_names.size(); ++kind) {
    std::fprintf(file, "%s %ld\n", call_names[kind], counts[kind]);
  }
  std::fclose(file);
}

}  // namespace

std::optional<Call> call_named(const std::string& name) {
  for (std::size_t kind = 0; kind < call_names.size(); ++kind) {
    if (name == call_names[kind]) return static_cast<Call>(kind);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> system_error_named(const std::string& name) {
  for (const NamedError& named : named_system_errors()) {
    if (name == named.name) return named.error;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  if (name.empty() || *end != '\0' || number == 0) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<Fault> fault_from(const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::optional<Call> call = call_named(text.substr(0, first));
  const std::string nth = text.substr(first + 1, second - first - 1);
  const bool kill = text.substr(second + 1) == "kill";
  const std::optional<std::uint32_t> error = kill ? 0 : system_error_named(text.substr(second + 1));
  char* end = nullptr;
  const long number = std::strtol(nth.c_str(), &end, 10);
  if (!call || !error || nth.empty() || *end != '\0' || number < 1) return std::nullopt;
  return Fault{*call, number, *error, kill};
}

void plan(const Fault& fault) {
  clear();
  planned = fault;
}

void clear() {
  planned.reset();
  counts.fill(0);
}

long calls(Call call) { return counts[static_cast<std::size_t>(call)]; }

bool plan_from_environment() {
  if (const char* name = std::getenv("ZELOK_FAULT_COUNTS"); name != nullptr && *name != '\0') {
    counts_file = name;
    std::atexit(write_counts);
  }
  const char* text = std::getenv("ZELOK_FAULT");
  if (text == nullptr || *text == '\0') return true;
  const std::optional<Fault> fault = fault_from(text);
  if (!fault) {
    std::fprintf(stderr, "zelok_faulty: ZELOK_FAULT is KIND:N:ERROR (write:3:ENOSPC), not \"%s\"\n", text);
    return false;
  }
  planned = fault;
  return true;
}

bool fails(Call call) {
  const long count = ++counts[static_cast<std::size_t>(call)];
  if (!planned || planned->call != call || planned->nth != count) return false;
  if (planned->kill) {
    // The counts up to this call, which a kill leaves as they were: what
    // was done before the process ended.
    if (!counts_file.empty()) write_counts();
    end_process_now();
  }
  set_system_error(planned->error);
  return true;
}

}  // namespace zelok::fault_seam
