#pragma once

// One measured run of a program on a fresh batch, shared by the whole-run
// measuring tools of bench/.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/peak_memory_linux.h"

namespace zelok::bench {

/// What the kernel accounts for one child, and its wall time. Not its peak
/// memory: a spawned child shares its parent's memory until it starts the
/// program, and the kernel's peak of the child counts that too.
struct ChildRun {
  double wall_s = 0;
  double user_s = 0;
  double system_s = 0;
};

inline double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

[[noreturn]] inline void child_failed(const char* program, const std::filesystem::path& dir) {
  std::fprintf(stderr, "%s failed in %s\n", program, dir.c_str());
  std::exit(1);
}

/// A fresh copy of dir/batch.in as zelok.in, no log, and the files of the
/// run before written back, so that their write-back does not fall into the
/// next run.
inline void prepare_batch(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::copy_file(dir / "batch.in", dir / "zelok.in", fs::copy_options::overwrite_existing);
  fs::remove(dir / "zelok.log");
  ::sync();
}

/// Runs `argv` (argv[0] a path) in `dir` on a fresh batch; ends this
/// process with status 1 when the program cannot be started or does not
/// exit with 0.
inline ChildRun run_child(const std::filesystem::path& dir, char* const* argv) {
  prepare_batch(dir);
  const auto start = std::chrono::steady_clock::now();
  // Spawned without a copy of this process, whose pages would otherwise
  // count in the child's peak.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    child_failed(argv[0], dir);
  ChildRun run;
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.user_s = seconds(usage.ru_utime);
  run.system_s = seconds(usage.ru_stime);
  return run;
}

/// The peak resident memory in KB of the program's own memory alone, as the
/// tests measure it (tests/peak_memory_linux.h). Tracing costs time, so this
/// run is not timed.
inline long own_peak_kb(const std::filesystem::path& dir, char* const* argv) {
  prepare_batch(dir);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) == 0 && peak_memory::trace_me()) ::execv(argv[0], argv);
    ::_exit(127);
  }
  if (child < 0) child_failed(argv[0], dir);
  peak_memory::TracedChild traced(child);
  int status = 0;
  do {
    if (::waitpid(child, &status, 0) != child) child_failed(argv[0], dir);
  } while (!traced.ended(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || traced.peak_kb() < 0) child_failed(argv[0], dir);
  return traced.peak_kb();
}

}  // namespace zelok::bench
