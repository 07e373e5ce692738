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

#include <chrono>
#include <thread>

#include "tests/test_system.h"

namespace zelok::test_system {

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
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
  };
}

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
                         const ChildSetup& setup, const std::string& in) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!in.empty()) {
      const int in_fd = ::open(in.c_str(), O_RDONLY);
      if (in_fd < 0 || ::dup2(in_fd, 0) < 0) ::_exit(125);
    }
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(125);
    if (setup && !setup()) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A bare name (an emulator) is looked up on the PATH.
    ::execvp(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return StartedChild{pid};
}

ChildRun wait_child(const StartedChild& child, int seconds_at_most) {
  ChildRun run;
  if (child.process < 0) return run;
  const pid_t pid = static_cast<pid_t>(child.process);
  int wait_status = 0;
  struct rusage usage {};
  bool reaped = false;
  if (seconds_at_most > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_at_most);
    for (;;) {
      const pid_t ended = ::wait4(pid, &wait_status, WNOHANG, &usage);
      if (ended != 0) {
        reaped = ended == pid;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (!reaped) ::wait4(pid, &wait_status, 0, &usage);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.peak_rss_kb = usage.ru_maxrss;
  return run;
}

void kill_child(const StartedChild& child) {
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
  if (saved_ < 0) return;
  ::dup2(static_cast<int>(saved_), stream_);
  ::close(static_cast<int>(saved_));
  ::close(static_cast<int>(file_));
  saved_ = file_ = -1;
}

}  // namespace zelok::test_system
