// What the end-to-end tests share: files read and written as bytes, the
// fixtures, and a private scratch directory in which the built server runs
// as a child process. ZELOK_BINARY names the server and ZELOK_FIXTURES the
// fixture directory; ZELOK_EMULATOR is the command, words apart by blanks,
// that runs a program built for another processor (empty for this one's).
// The build defines all three.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/temp_path.h"
#include "tests/test_system.h"

namespace zelok::end_to_end {

namespace fs = std::filesystem;

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string fixture(const std::string& name) {
  const auto bytes = read_file(fs::path(ZELOK_FIXTURES) / name);
  if (!bytes) ADD_FAILURE() << "missing fixture " << name;
  return bytes.value_or("");
}

/// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Standard error without the line that a run or --put-batch gives when it
/// has waited a few seconds for the directory's lock, which comes or not
/// as the machine is fast or slow.
inline std::string without_waiting_line(const std::string& error) {
  static const std::regex waiting("^zelok: waiting for the lock of [^\n]*, which another (run|cycle) holds\n");
  return std::regex_replace(error, waiting, "", std::regex_constants::format_first_only);
}

// The log request line ends with the date and time of the run.
inline std::string mask_clock(const std::string& log) {
  static const std::regex clock("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(log, clock, "MM-DD-YYYY HH:MM:SS\r\n");
}

struct RunResult {
  int status = -1;
  std::string standard_output;
  std::string standard_error;
  long peak_rss_kb = 0;  // with measure_peak: the server's own peak resident memory (-1: unread)
};

struct RunOptions {
  std::vector<std::string> args;
  /// Runs in the child before the server starts (POSIX only).
  test_system::ChildSetup in_child;
  std::string binary = ZELOK_BINARY;
  std::string emulator = ZELOK_EMULATOR;
  /// A run still going after this many seconds is killed (0: no limit).
  int seconds_at_most = 0;
  /// The file that is the run's standard input; "" for the test's own.
  std::string standard_input;
  /// The run's own peak resident memory measured (test_system::start_child).
  bool measure_peak = false;
};

/// A private scratch directory, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() : dir_(make_scratch_directory("zelok-e2e")) {}
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  RunResult run(const std::vector<std::string>& args = {}) const {
    RunOptions options;
    options.args = args;
    return run_with(options);
  }

  /// Runs the server in the directory. Its standard output and error go to
  /// files outside it, so that a directory it may not write to works too.
  RunResult run_with(const RunOptions& options) const { return finish(start(options)); }

  /// Options for a run as an unprivileged user, which permissions stop: as
  /// nobody when the tests run as root, whom they do not stop. The server
  /// runs from a copy inside the directory, so that such a user reaches it
  /// wherever the build lies; the copy is made here, while the directory
  /// can still be written.
  RunOptions unprivileged_run() const {
    RunOptions options;
    options.binary = (dir_ / "zelok").string();
    fs::copy_file(ZELOK_BINARY, options.binary);
    options.in_child = test_system::unprivileged_user();
    return options;
  }

  /// A server started in the directory and not yet waited for.
  struct Started {
    test_system::StartedChild child;
    fs::path out, err;
    int seconds_at_most = 0;
  };

  /// Starts the server in the directory and returns at once; several may
  /// run side by side, each with its own standard output and error.
  Started start(const RunOptions& options) const {
    Started started;
    started.seconds_at_most = options.seconds_at_most;
    const std::string stem = dir_.string() + "." + std::to_string(next_run_++);
    started.out = stem + ".stdout";
    started.err = stem + ".stderr";
    // The binary's path is made whole here: the child starts in the
    // scratch directory. Under an emulator, the emulator is the program and
    // the binary its first argument.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < options.emulator.size();) {
      const std::size_t end = std::min(options.emulator.find(' ', at), options.emulator.size());
      if (end > at) words.push_back(options.emulator.substr(at, end - at));
      at = end + 1;
    }
    words.push_back(fs::absolute(options.binary).string());
    words.insert(words.end(), options.args.begin(), options.args.end());
    const std::string program = words.front();
    words.erase(words.begin());
    started.child = test_system::start_child(program, words, dir_.string(), started.out.string(),
                                             started.err.string(), options.in_child, options.standard_input,
                                             options.measure_peak);
    return started;
  }

  /// Waits for a started server to end and collects what it left.
  RunResult finish(const Started& started) const {
    const test_system::ChildRun child = test_system::wait_child(started.child, started.seconds_at_most);
    RunResult run;
    run.status = child.status;
    run.standard_output = read_file(started.out).value_or("");
    run.standard_error = read_file(started.err).value_or("");
    run.peak_rss_kb = child.peak_rss_kb;
    fs::remove(started.out);
    fs::remove(started.err);
    return run;
  }

 private:
  fs::path dir_;
  mutable int next_run_ = 0;
};

}  // namespace zelok::end_to_end
