// The fault plan, the counts and the call log of the system layer's test
// build, the same on every system; the system's error names and its ways to
// end a process and rename a file are in fault_seam_posix.cc and
// fault_seam_windows.cc.
#include "system/fault_seam.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace zelok::fault_seam {

namespace {

std::array<long, call_names.size()> counts{};
/// Each planned fault with its own count of the calls that it looks at.
struct Planned {
  Fault fault;
  long seen = 0;
};
std::vector<Planned> planned;
bool writing_calls_down = false;
std::vector<std::string> calls_written_down;
std::string counts_file;
std::string log_file;

void write_lines(const std::string& name, const std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(name.c_str(), "w");
  if (file == nullptr) return;
  for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

/// The counts, one "KIND COUNT" line per kind, and the call log, into
/// their files when they are named.
void write_files() {
  if (!counts_file.empty()) {
    std::vector<std::string> lines;
    for (std::size_t kind = 0; kind < call_names.size(); ++kind) {
      lines.push_back(std::string(call_names[kind]) + " " + std::to_string(counts[kind]));
    }
    write_lines(counts_file, lines);
  }
  if (!log_file.empty()) write_lines(log_file, calls_written_down);
}

/// The last part of a path: "zelok.out" of "/srv/qrb/zelok.out".
std::string_view file_part(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// A whole number of at least 1, all of `text`.
std::optional<long> count_from(const std::string& text) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 1) return std::nullopt;
  return number;
}

std::optional<Fault> fault_from(const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  Fault fault;
  std::string kind = text.substr(0, first);
  if (const auto at = kind.find('@'); at != std::string::npos) {
    fault.file = kind.substr(at + 1);
    kind.resize(at);
    if (fault.file.empty()) return std::nullopt;
  }
  const std::optional<Call> call = call_named(kind);
  if (!call) return std::nullopt;
  fault.call = *call;
  std::string when = text.substr(first + 1, second - first - 1);
  if (!when.empty() && when.back() == '+') {
    fault.last = every_call_on;
    when.pop_back();
  } else if (const auto dash = when.find('-'); dash != std::string::npos) {
    const std::optional<long> last = count_from(when.substr(dash + 1));
    if (!last) return std::nullopt;
    fault.last = *last;
    when.resize(dash);
  }
  const std::optional<long> nth = count_from(when);
  if (!nth || (fault.last > 0 && fault.last < *nth)) return std::nullopt;
  fault.nth = *nth;
  const std::string what = text.substr(second + 1);
  if (what == "kill") {
    fault.action = Action::kill;
  } else if (what.starts_with("rename=")) {
    const auto arrow = what.find('>');
    if (arrow == std::string::npos) return std::nullopt;
    fault.action = Action::rename;
    fault.from = what.substr(7, arrow - 7);
    fault.to = what.substr(arrow + 1);
    if (fault.from.empty() || fault.to.empty()) return std::nullopt;
  } else if (what.starts_with("remove=")) {
    fault.action = Action::remove;
    fault.from = what.substr(7);
    if (fault.from.empty()) return std::nullopt;
  } else {
    const std::optional<std::uint32_t> error = system_error_named(what);
    if (!error) return std::nullopt;
    fault.error = *error;
  }
  return fault;
}

/// True when `planned` acts at this call, which it has just seen.
bool acts_now(const Planned& planned) {
  const Fault& fault = planned.fault;
  if (planned.seen < fault.nth) return false;
  return fault.last == every_call_on || planned.seen <= std::max(fault.last, fault.nth);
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

std::optional<std::vector<Fault>> faults_from(const std::string& text) {
  std::vector<Fault> faults;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::optional<Fault> fault =
        fault_from(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!fault) return std::nullopt;
    faults.push_back(*fault);
    if (comma == std::string::npos) return faults;
    start = comma + 1;
  }
}

void plan(std::vector<Fault> faults) {
  clear();
  for (Fault& fault : faults) planned.push_back({std::move(fault), 0});
}

void clear() {
  planned.clear();
  counts.fill(0);
  calls_written_down.clear();
}

long calls(Call call) { return counts[static_cast<std::size_t>(call)]; }

const std::vector<std::string>& call_log() { return calls_written_down; }

void write_calls_down() { writing_calls_down = true; }

bool plan_from_environment() {
  const char* counts_name = std::getenv("ZELOK_FAULT_COUNTS");
  const char* log_name = std::getenv("ZELOK_FAULT_LOG");
  if (counts_name != nullptr) counts_file = counts_name;
  if (log_name != nullptr) log_file = log_name;
  if (!log_file.empty()) write_calls_down();
  if (!counts_file.empty() || !log_file.empty()) std::atexit(write_files);
  const char* text = std::getenv("ZELOK_FAULT");
  if (text == nullptr || *text == '\0') return true;
  std::optional<std::vector<Fault>> faults = faults_from(text);
  if (!faults) {
    std::fprintf(stderr,
                 "zelok_faulty: ZELOK_FAULT is KIND[@FILE]:WHEN:WHAT (write:3:ENOSPC), one or more separated "
                 "by commas, not \"%s\"\n",
                 text);
    return false;
  }
  for (Fault& fault : *faults) planned.push_back({std::move(fault), 0});
  return true;
}

bool fails(Call call, std::string_view name) {
  ++counts[static_cast<std::size_t>(call)];
  if (writing_calls_down) {
    std::string line = call_names[static_cast<std::size_t>(call)];
    if (!name.empty()) line.append(" ").append(name);
    calls_written_down.push_back(std::move(line));
  }
  std::optional<std::uint32_t> error;
  for (Planned& each : planned) {
    const Fault& fault = each.fault;
    if (fault.call != call || (!fault.file.empty() && file_part(name) != fault.file)) continue;
    ++each.seen;
    if (!acts_now(each)) continue;
    switch (fault.action) {
      case Action::fail: error = error.value_or(fault.error); break;
      case Action::kill:
        // The counts and the calls up to this one, which a kill leaves as
        // they were: what was done before the process ended.
        write_files();
        end_process_now();
      // A hook that the system refuses says so: the test staged nothing.
      case Action::rename:
        if (!rename_as_another_program(fault.from, fault.to)) {
          std::fprintf(stderr, "fault seam: the hook could not rename %s to %s\n", fault.from.c_str(),
                       fault.to.c_str());
        }
        break;
      case Action::remove:
        if (std::remove(fault.from.c_str()) != 0) {
          std::fprintf(stderr, "fault seam: the hook could not remove %s\n", fault.from.c_str());
        }
        break;
      case Action::hook:
        if (fault.hook) fault.hook();
        break;
    }
  }
  if (!error) return false;
  set_system_error(*error);
  return true;
}

}  // namespace zelok::fault_seam
