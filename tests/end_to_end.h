// What the end-to-end tests share: files read and written as bytes, the
// fixtures, and a private scratch directory in which the built server runs
// as a child process. ZELOK_BINARY names the server and ZELOK_FIXTURES the
// fixture directory; the build defines both.
#pragma once

#include <gtest/gtest.h>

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

// The log request line ends with the date and time of the run.
inline std::string mask_clock(const std::string& log) {
  static const std::regex clock("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(log, clock, "MM-DD-YYYY HH:MM:SS\r\n");
}

struct RunResult {
  int status = -1;
  std::string standard_output;
  std::string standard_error;
  long peak_rss_kb = 0;  // the child's peak resident set
};

struct RunOptions {
  std::vector<std::string> args;
  /// Runs in the child before the server starts (POSIX only).
  test_system::ChildSetup in_child;
  std::string binary = ZELOK_BINARY;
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
  RunResult run_with(const RunOptions& options) const {
    const fs::path out = dir_.string() + ".stdout", err = dir_.string() + ".stderr";
    // The binary's path is made whole here: the child starts in the
    // scratch directory.
    const test_system::ChildRun child =
        test_system::run_child(fs::absolute(options.binary).string(), options.args, dir_.string(),
                               out.string(), err.string(), options.in_child);
    RunResult run;
    run.status = child.status;
    run.standard_output = read_file(out).value_or("");
    run.standard_error = read_file(err).value_or("");
    run.peak_rss_kb = child.peak_rss_kb;
    fs::remove(out);
    fs::remove(err);
    return run;
  }

 private:
  fs::path dir_;
};

/// Options that run the server as a user whom file permissions stop, from a
/// copy of it inside the scratch directory, so that such a user reaches it
/// wherever the build lies. Root is not stopped by permissions, so as root
/// the child drops to the unprivileged user nobody first; any other user
/// runs as itself. The scratch directory must let that user in.
inline RunOptions unprivileged_run(const Scratch& scratch) {
  RunOptions options;
  options.binary = (scratch / "zelok").string();
  fs::copy_file(ZELOK_BINARY, options.binary);
  options.in_child = test_system::unprivileged_user();
  return options;
}

}  // namespace zelok::end_to_end
