// What the libFuzzer harnesses share: a directory of the fuzzing process's
// own, so that the files a harness writes meet no other process's files;
// and the way a harness reports a finding.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/extended.h"

namespace zelok::fuzz {

/// Ends the process so that libFuzzer reports the input as a finding.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "zelok fuzz finding: %s\n", what.c_str());
  std::abort();
}

struct PrivateDirectory {
  std::string path;
  std::vector<std::string> names;  ///< the files in it, removed with it at exit
};

inline PrivateDirectory& private_directory() {
  static PrivateDirectory directory;
  return directory;
}

inline void remove_private_directory() {
  const PrivateDirectory& directory = private_directory();
  for (const std::string& name : directory.names) ::unlink((directory.path + "/" + name).c_str());
  ::rmdir(directory.path.c_str());
}

/// Where the directory goes: $TMPDIR when set, else a memory file system
/// when there is one. Runs end by flushing their files to stable storage,
/// which costs nothing there and milliseconds per input on a disk.
inline std::string scratch_base() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  struct stat status;
  if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return "/tmp";
}

/// Makes the directory, to be removed with the files `names` at exit, and
/// gives its path.
inline const std::string& make_private_directory(const char* harness, std::vector<std::string> names) {
  std::string pattern = scratch_base() + "/" + harness + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("zelok fuzz: private directory");
    std::abort();
  }
  private_directory() = {pattern, std::move(names)};
  std::atexit(remove_private_directory);
  return private_directory().path;
}

/// The process works in `path` while this lives, and goes back after. The
/// fuzzer's own files (the corpus, new inputs) keep the directory they were
/// named in.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || ::chdir(path.c_str()) != 0) finding("cannot enter " + path);
  }
  ~WorkingDirectory() {
    if (::fchdir(previous_) != 0) finding("cannot go back to the fuzzer's directory");
    ::close(previous_);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  int previous_;
};

/// A crash inside a run comes while the process works in its private
/// directory; libFuzzer then writes the input that caused it where its
/// artifact prefix says, by default the current directory. This makes the
/// prefix absolute, the directory the fuzzer was started in unless the
/// command line names another, so that no finding is written out of sight.
/// For LLVMFuzzerInitialize, which may change the arguments.
inline void keep_findings_in_start_directory(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  char start[4096];
  if (::getcwd(start, sizeof start) == nullptr) finding("no start directory");
  const std::string prefix_flag = "-artifact_prefix=";
  bool given = false;
  arguments.assign(*argv, *argv + *argc);
  for (std::string& argument : arguments) {
    if (argument.rfind(prefix_flag, 0) != 0) continue;
    given = true;
    const std::string prefix = argument.substr(prefix_flag.size());
    if (prefix.empty() || prefix[0] != '/') argument = prefix_flag + start + "/" + prefix;
  }
  if (!given) arguments.push_back(prefix_flag + start + "/");
  pointers.clear();
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
}

}  // namespace zelok::fuzz
