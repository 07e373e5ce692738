/*
 * Prepares files for a server run, carries the run out and makes its output comparable. A run goes
 * through start, which launches the child with its output sent to files beside the scratch
 * directory, then finish, which waits, reads those files back and deletes them. Each Started
 * therefore goes to finish once. Text helpers cut or mask what differs between runs.
 */
#include "tests/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/temp_path.h"

namespace zelok::end_to_end {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string fixture(const std::string& name) {
  const auto bytes = read_file(fs::path(ZELOK_FIXTURES) / name);
  // ADD_FAILURE does not stop the test: the caller goes on with an empty string.
  if (!bytes) ADD_FAILURE() << "missing fixture " << name;
  return bytes.value_or("");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string without_waiting_line(const std::string& error) {
  static const std::regex waiting("^zelok: waiting for the lock of [^\n]*, which another (run|cycle) holds\n");
  return std::regex_replace(error, waiting, "", std::regex_constants::format_first_only);
}

// The log request line ends with the date and time of the run.
std::string mask_clock(const std::string& log) {
  // The line end is part of the pattern, so a date and time in mid-line stays.
  static const std::regex clock("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  return std::regex_replace(log, clock, "MM-DD-YYYY HH:MM:SS\r\n");
}

Scratch::Scratch() : dir_(make_scratch_directory("zelok-e2e")) {}

Scratch::~Scratch() {
  std::error_code ignored;
  // Removal fails in a directory its owner may not write to, so the owner's permissions are added
  // back first. The error_code overloads keep failures from throwing out of the destructor.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir_, ignored);
}

RunResult Scratch::run(const std::vector<std::string>& args) const {
  RunOptions options;
  options.args = args;
  return run_with(options);
}

RunOptions Scratch::unprivileged_run() const {
  RunOptions options;
  options.binary = (dir_ / "zelok").string();
  // copy_file throws when the target exists, so this can be called once per Scratch.
  fs::copy_file(ZELOK_BINARY, options.binary);
  options.in_child = test_system::unprivileged_user();
  return options;
}

Scratch::Started Scratch::start(const RunOptions& options) const {
  Started started;
  started.seconds_at_most = options.seconds_at_most;
  // The counter keeps runs apart: for /tmp/a the first two get /tmp/a.0 and /tmp/a.1, beside the
  // directory.
  const std::string stem = dir_.string() + "." + std::to_string(next_run_++);
  started.out = stem + ".stdout";
  started.err = stem + ".stderr";
  // The binary's path is made whole here: the child starts in the
  // scratch directory. Under an emulator, the emulator is the program and
  // the binary its first argument.
  std::vector<std::string> words;
  for (std::size_t at = 0; at < options.emulator.size();) {
    // After the last blank, find gives npos, which min turns into the size. For "emu -x" the words
    // end at 3 and 6, then `at` is 7 and the loop stops.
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

RunResult Scratch::finish(const Started& started) const {
  // Waiting comes first: until the child ends, its output files may be incomplete.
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

}  // namespace zelok::end_to_end
