// What the end-to-end tests share: files read and written as bytes, the
// fixtures, and a private scratch directory in which the built server runs
// as a child process. ZELOK_BINARY names the server and ZELOK_FIXTURES the
// fixture directory; ZELOK_EMULATOR is the command, words apart by blanks,
// that runs a program built for another processor (empty for this one's).
// The build defines all three.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  std::string emulator = ZELOK_EMULATOR;
};

/// A private scratch directory, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zelok-e2e-XXXXXX").string();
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
      std::vector<std::string> words;
      for (std::size_t at = 0; at < options.emulator.size();) {
        const std::size_t end = std::min(options.emulator.find(' ', at), options.emulator.size());
        if (end > at) words.push_back(options.emulator.substr(at, end - at));
        at = end + 1;
      }
      words.push_back(options.binary);
      words.insert(words.end(), options.args.begin(), options.args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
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

}  // namespace zelok::end_to_end
