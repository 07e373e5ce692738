// What the end-to-end tests share: files read and written as bytes, the
// fixtures, and a private scratch directory in which the built server runs
// as a child process. ZELOK_BINARY names the server and ZELOK_FIXTURES the
// fixture directory; the build defines both.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  /// Runs in the child between fork and exec: limits, signals, identity.
  /// Returns false when the child cannot be set up.
  std::function<bool()> in_child;
  std::string binary = ZELOK_BINARY;
};

/// A private scratch directory, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = temp_pattern("zelok-e2e");
    dir_ = mkdtemp(pattern.data());
  }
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
    const pid_t pid = fork();
    if (pid == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
      if (options.in_child && !options.in_child()) _exit(126);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(options.binary.c_str())};
      for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(options.binary.c_str(), argv.data());
      _exit(127);
    }
    int wait_status = 0;
    struct rusage usage {};
    wait4(pid, &wait_status, 0, &usage);
    RunResult run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.standard_output = read_file(out).value_or("");
    run.standard_error = read_file(err).value_or("");
    run.peak_rss_kb = usage.ru_maxrss;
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
  options.in_child = [] {
    constexpr uid_t nobody = 65534;
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
  };
  return options;
}

}  // namespace zelok::end_to_end
