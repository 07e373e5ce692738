// What the end-to-end tests share: files read and written as bytes, the
// fixtures, and a private scratch directory in which the built server runs
// as a child process. ZELOK_BINARY names the server and ZELOK_FIXTURES the
// fixture directory; ZELOK_EMULATOR is the command, words apart by blanks,
// that runs a program built for another processor (empty for this one's).
// The build defines all three.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/test_system.h"

namespace zelok::end_to_end {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);
/// The bytes of the fixture `name`; a failure of the test when it is missing.
std::string fixture(const std::string& name);
/// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& dir);
/// `log` with the date and time of each log request line masked.
std::string mask_clock(const std::string& log);
/// Standard error without the line that a run or --put-batch gives when it
/// has waited a few seconds for the directory's lock, which comes or not
/// as the machine is fast or slow.
std::string without_waiting_line(const std::string& error);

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
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  RunResult run(const std::vector<std::string>& args = {}) const;

  /// Runs the server in the directory. Its standard output and error go to
  /// files outside it, so that a directory it may not write to works too.
  RunResult run_with(const RunOptions& options) const { return finish(start(options)); }

  /// Options for a run as an unprivileged user, which permissions stop: as
  /// nobody when the tests run as root, whom they do not stop. The server
  /// runs from a copy inside the directory, so that such a user reaches it
  /// wherever the build lies; the copy is made here, while the directory
  /// can still be written.
  RunOptions unprivileged_run() const;

  /// A server started in the directory and not yet waited for.
  struct Started {
    test_system::StartedChild child;
    fs::path out, err;
    int seconds_at_most = 0;
  };

  /// Starts the server in the directory and returns at once; several may
  /// run side by side, each with its own standard output and error.
  Started start(const RunOptions& options) const;

  /// Waits for a started server to end and collects what it left.
  RunResult finish(const Started& started) const;

 private:
  fs::path dir_;
  mutable int next_run_ = 0;
};

}  // namespace zelok::end_to_end
