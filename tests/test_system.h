// What the tests ask of the operating system beyond the program's own
// layer: starting the server as a child process, pointing a standard stream
// at a file, and the few things only some systems can do. One
// implementation file per system (test_system_posix.cc,
// test_system_windows.cc); the build chooses it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelok::test_system {

/// True on a POSIX system, false on Windows.
bool posix_system();

/// Why this system cannot run a test that needs POSIX (another user, a
/// file-size limit, devices such as /dev/full); empty on a POSIX system.
std::string posix_only_reason();

/// True when file permissions do not stop this process: root, or Wine run
/// by root, which maps a read-only file to permissions that root ignores.
bool permissions_do_not_stop_me();

/// Set-up of a child between its start and the server's: limits, signals,
/// identity. Returns false when the child cannot be set up. POSIX only.
using ChildSetup = std::function<bool()>;

/// A child set-up that limits the size of every file it writes to `bytes`,
/// with the signal that the limit raises as a shell leaves it (it kills).
ChildSetup file_size_limit(std::uint64_t bytes);
/// A child set-up that limits its address space to `bytes`.
ChildSetup address_space_limit(std::uint64_t bytes);
/// A child set-up whose standard error is a pipe that nobody reads any
/// more, with the signal that a write to it raises as a shell leaves it.
ChildSetup closed_standard_error();
/// A child set-up that runs as the unprivileged user nobody when this
/// process is root, and as itself otherwise.
ChildSetup unprivileged_user();
/// A child set-up that sees the directory `dir` as a read-only file system:
/// a read-only bind mount in a mount namespace of the child's own, so that
/// nothing changes for any other process. Needs root; false where it cannot
/// be made.
ChildSetup read_only_file_system(const std::string& dir);

struct ChildRun {
  int status = -1;        // exit status; 128 + the signal for a killed child
  /// The program's own peak resident memory in KiB, for a child started to
  /// measure it; -1 where it could not be read, 0 when not asked for.
  long peak_rss_kb = 0;
};

/// A child started and not yet waited for: its process id, or its Windows
/// process handle; -1 when it could not be started.
struct StartedChild {
  std::intptr_t process = -1;
  bool measure_peak = false;
};

/// Starts `binary` (a path, or a bare name looked up on the PATH) with
/// `args` in the directory `dir`, its standard output
/// and error written to the files `out` and `err`, and returns at once.
/// Its standard input is the file `in`, or this process's own for "".
/// With `measure_peak`, its wait gives the program's own peak resident
/// memory, the one measure of it that the tests and the benchmarks take
/// (on Linux its VmHWM as it ends, the child traced to stop it there; on
/// Windows its peak working set); such a child is not paused.
StartedChild start_child(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, const std::string& out, const std::string& err,
                         const ChildSetup& setup, const std::string& in = "", bool measure_peak = false);
/// Waits for a started child to end; one that has not ended after
/// `seconds_at_most` seconds (0 for no limit) is killed, as by `kill_child`.
ChildRun wait_child(const StartedChild& child, int seconds_at_most = 0);
/// Ends a started child at once, as SIGKILL does: its status is then
/// `killed_status`.
void kill_child(const StartedChild& child);
inline constexpr int killed_status = 128 + 9;

/// Sets the environment variable `name` of this process, and so of every
/// child started after, to `value`; "" removes it.
void set_environment(const std::string& name, const std::string& value);

/// True when the lock of the exchange directory `dir` (os::lock_directory)
/// could be taken now, tried without waiting from a handle of its own and
/// given back at once.
bool directory_lock_free(const std::string& dir);

/// Makes a FIFO named `name`; false where the system cannot.
bool make_fifo(const std::string& name);
/// Makes a character device node named `name`, the one /dev/full is;
/// false where this user or the system may not.
bool make_full_device(const std::string& name);

/// Stops a started child where it is, as SIGSTOP does, and returns once it
/// has stopped; false when it could not be stopped (it has ended). POSIX only.
bool pause_child(const StartedChild& child);
/// Lets a stopped child go on.
void resume_child(const StartedChild& child);

/// Runs `binary` as `start_child` does and waits for it.
inline ChildRun run_child(const std::string& binary, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& out, const std::string& err,
                          const ChildSetup& setup) {
  return wait_child(start_child(binary, args, dir, out, err, setup));
}

/// Holds the file `name` open for writing without sharing it, as another
/// program may, while it lives (Windows; a POSIX system has no such hold).
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const std::string& name);
  ~ExclusiveHold();
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

/// Points standard output (1) or standard error (2), for the C runtime and
/// the system alike, at the file `name` while it lives.
class StreamRedirect {
 public:
  StreamRedirect(int stream, const std::string& name);
  ~StreamRedirect() { restore(); }
  StreamRedirect(const StreamRedirect&) = delete;
  StreamRedirect& operator=(const StreamRedirect&) = delete;
  /// Points the stream back where it was; closes the file.
  void restore();

 private:
  int stream_;
  std::intptr_t saved_ = -1;
  std::intptr_t file_ = -1;
};

}  // namespace zelok::test_system
