// The one measure of a program's peak memory that the tests and the
// benchmarks take on Linux: its own peak resident set (VmHWM in /proc),
// read as it ends, the child traced so that it stops there. The kernel's
// peak for a child (wait4's ru_maxrss) is not it: a child keeps the peak of
// the process it was forked or spawned from until it starts the program,
// so that the parent's memory counts too. On Windows the tests take the
// process's peak working set, which counts the program's own memory alone.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

namespace zelok::peak_memory {

/// In a child between fork and exec: asks to be traced by its parent, so
/// that the program it starts stops on its way out. False where this system
/// forbids it; the child then runs untraced and its peak is not read.
inline bool trace_me() { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0; }

/// A child that called trace_me() before it started its program, seen
/// through the waits for it.
class TracedChild {
 public:
  explicit TracedChild(pid_t pid) : pid_(pid) {}

  /// Handles what a wait for the child reported: true when the child has
  /// ended. At a stop it goes on, with the signal that stopped it, except
  /// the stop at the start of its program, which sets the stop on its way
  /// out, and that stop, where its peak is read.
  bool ended(int wait_status) {
    if (!WIFSTOPPED(wait_status)) return true;
    int signal = WSTOPSIG(wait_status);
    if (!started_) {
      started_ = true;
      signal = 0;
      ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    } else if (wait_status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      signal = 0;
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      for (std::string field; status >> field;)
        if (field == "VmHWM:") status >> peak_kb_;
    }
    ::ptrace(PTRACE_CONT, pid_, nullptr, signal);
    return false;
  }

  /// The program's own peak resident memory in KiB; -1 when it was not read.
  long peak_kb() const { return peak_kb_; }

 private:
  pid_t pid_;
  bool started_ = false;
  long peak_kb_ = -1;
};

}  // namespace zelok::peak_memory
