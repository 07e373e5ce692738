// The tests' system layer on POSIX systems: fork and exec, dup2.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/peak_memory_linux.h"
#include "tests/test_system.h"

namespace zelok::test_system {

// Starts, limits, pauses, kills and reaps child processes on a POSIX system, and adds a few
// helpers for locks, device nodes and redirected streams. A `ChildSetup` only captures its values
// when it is made; `start_child` runs it in the forked child before the exec, so its limits,
// identity and mounts never touch the test process. The started child carries its process id to
// `wait_child`, which reaps it and turns its end into a `ChildRun`. A child can be reaped once, so
// it is waited for once, after any pause or kill.
bool posix_system() { return true; }

std::string posix_only_reason() { return ""; }

bool permissions_do_not_stop_me() { return ::geteuid() == 0; }

ChildSetup file_size_limit(std::uint64_t bytes) {
  return [bytes] {
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    // The signal as a shell leaves it: the server itself must not die of it.
    return ::signal(SIGXFSZ, SIG_DFL) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
}

ChildSetup address_space_limit(std::uint64_t bytes) {
  return [bytes] {
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  };
}

// Closing the read end leaves the pipe without a reader, so a write to standard error raises
// SIGPIPE. The pipe replaces the `err` file that `start_child` has already put there.
ChildSetup closed_standard_error() {
  return [] {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    ::close(ends[0]);
    return ::dup2(ends[1], 2) == 2 && ::close(ends[1]) == 0 && ::signal(SIGPIPE, SIG_DFL) != SIG_ERR;
  };
}

ChildSetup unprivileged_user() {
  return [] {
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0) return true;
    // The user id goes last: once root is given up, the process may no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
  };
}

// The directory is bound onto itself to become a mount of its own, which alone is then remounted
// read-only: Linux ignores the read-only flag on the first bind.
ChildSetup read_only_file_system(const std::string& dir) {
  return [dir] {
    // The namespace's mounts are made private first: nothing done in it
    // reaches the system's own.
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  };
}

StartedChild start_child(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, const std::string& out, const std::string& err,
                         const ChildSetup& setup, const std::string& in, bool measure_peak) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!in.empty()) {
      const int in_fd = ::open(in.c_str(), O_RDONLY);
      // `_exit` skips the exit handlers and the buffered output copied from the parent, which
      // would otherwise be written twice.
      if (in_fd < 0 || ::dup2(in_fd, 0) < 0) ::_exit(125);
    }
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(125);
    // The streams are opened before the set-up, so its limits or lost rights cannot stop that, and
    // relative names still start from the parent's directory. The change of directory comes after
    // it, so that the child enters a read-only mount made there and not the directory beneath.
    if (setup && !setup()) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    if (measure_peak) peak_memory::trace_me();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A bare name (an emulator) is looked up on the PATH.
    ::execvp(binary.c_str(), argv.data());
    ::_exit(127);
  }
  // A failed fork gives -1, the mark of a child not started. A failed exec shows only later, as
  // status 127 from `wait_child`.
  return StartedChild{pid, measure_peak};
}

ChildRun wait_child(const StartedChild& child, int seconds_at_most) {
  ChildRun run;
  if (child.process < 0) return run;
  const pid_t pid = static_cast<pid_t>(child.process);
  std::optional<peak_memory::TracedChild> traced;
  if (child.measure_peak) traced.emplace(pid);
  const bool limited = seconds_at_most > 0;
  // The limit counts from this call, not from the child's start. Without a limit `waitpid` blocks
  // and never gives 0, so the deadline is not looked at.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_at_most);
  bool killed = false;
  int wait_status = 0;
  for (;;) {
    // Polled while the run has a limit, waited for once it has none or is
    // killed; a traced child's stops are waited through.
    const pid_t waited = ::waitpid(pid, &wait_status, limited && !killed ? WNOHANG : 0);
    if (waited == pid) {
      if (!traced || traced->ended(wait_status)) break;
    } else if (waited < 0 && errno == EINTR) {
      continue;
    } else if (waited != 0) {
      // Nothing to wait for, such as a child already reaped: the status stays -1.
      return run;
    } else if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The next `waitpid` blocks until the killed child is reaped, leaving no zombie.
      killed = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137, which is `killed_status`.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  if (traced) run.peak_rss_kb = traced->peak_kb();
  return run;
}

void kill_child(const StartedChild& child) {
  // The guard matters: `kill` with -1 would signal every process it may, and with 0 the whole
  // process group.
  if (child.process > 0) ::kill(static_cast<pid_t>(child.process), SIGKILL);
}

void set_environment(const std::string& name, const std::string& value) {
  if (value.empty()) ::unsetenv(name.c_str());
  else ::setenv(name.c_str(), value.c_str(), 1);
}

// A flock belongs to an open file description: a second open of the
// directory meets the lock even in the process that holds it.
bool directory_lock_free(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool make_fifo(const std::string& name) { return ::mkfifo(name.c_str(), 0600) == 0; }

bool make_full_device(const std::string& name) {
  return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

bool pause_child(const StartedChild& child) {
  if (child.process <= 0 || ::kill(static_cast<pid_t>(child.process), SIGSTOP) != 0) return false;
  // Stopped, not ended: the stop has taken effect once waitpid reports it.
  int wait_status = 0;
  // WUNTRACED makes a stop count as news. A child that ended instead is reaped here, and a later
  // `wait_child` gives -1.
  const pid_t pid = ::waitpid(static_cast<pid_t>(child.process), &wait_status, WUNTRACED);
  return pid == static_cast<pid_t>(child.process) && WIFSTOPPED(wait_status);
}

void resume_child(const StartedChild& child) {
  if (child.process > 0) ::kill(static_cast<pid_t>(child.process), SIGCONT);
}

ExclusiveHold::ExclusiveHold(const std::string&) {}

ExclusiveHold::~ExclusiveHold() = default;

StreamRedirect::StreamRedirect(int stream, const std::string& name) : stream_(stream) {
  file_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  saved_ = ::dup(stream_);
  ::dup2(static_cast<int>(file_), stream_);
}

void StreamRedirect::restore() {
  // Makes a second call harmless, as when the destructor follows an explicit restore.
  if (saved_ < 0) return;
  ::dup2(static_cast<int>(saved_), stream_);
  ::close(static_cast<int>(saved_));
  ::close(static_cast<int>(file_));
  saved_ = file_ = -1;
}

}  // namespace zelok::test_system
