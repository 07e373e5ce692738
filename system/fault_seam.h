// Faults at the seam: a test build of the system layer (ZELOK_FAULT_SEAM=1,
// the program zelok_faulty and the tests) counts the calls it makes to the
// operating system, kind by kind, and fails the Nth call of one kind with a
// given error of the system, as SQLite's test VFS does. The call that fails
// is not made: the system's error is set (errno, or the thread's last error
// on Windows) and the layer's own error path runs, with its real line. The
// program itself is built without it, and every `fails` below is then a
// constant false that the compiler removes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zelok::fault_seam {

/// The kinds of call that the system layer makes, each counted on its own.
/// A close never fails (os::close_file), and a line to standard error costs
/// only that line when it fails: neither is a kind.
enum class Call {
  open,             // opening a file to read or write it (open, CreateFileW)
  look,             // a look at a name or an open file (lstat, fstat, GetFileInformationByHandle)
  empty,            // cutting a reply file to length 0 (ftruncate, SetEndOfFile)
  read,             // read, ReadFile
  write,            // write, WriteFile
  flush,            // a file's data to stable storage (fsync, FlushFileBuffers)
  flush_directory,  // a directory's entries to stable storage (POSIX systems only)
  rename,           // a new name, the run's own names for a look included
  remove,           // unlink, a removal through the open handle
  lock,             // the directory's lock: its open and the lock itself
  enter,            // the working directory changed (-C DIR)
  clock,            // the clock read and broken down
  start,            // a program started (the import of --cycle)
};

inline constexpr std::array<const char*, 13> call_names = {
    "open", "look", "empty", "read", "write", "flush", "flush_directory", "rename", "remove", "lock", "enter",
    "clock", "start"};

/// The kind that `name` names ("write"); none for another word.
std::optional<Call> call_named(const std::string& name);

/// The system error that `name` names in the system's own words: an errno
/// name on POSIX systems ("ENOSPC"), a Windows error name on Windows
/// ("ERROR_DISK_FULL"), or a number; none for a name that this system does
/// not know.
std::optional<std::uint32_t> system_error_named(const std::string& name);

/// A system error and its name in the system's own words.
struct NamedError {
  const char* name;
  std::uint32_t error;
};

// Each system's file (fault_seam_posix.cc, fault_seam_windows.cc):
/// The errors that a planned fault may name on this system.
std::span<const NamedError> named_system_errors();
/// Sets `error` as the system's error of the call that fails.
void set_system_error(std::uint32_t error);
/// Ends the process at once, as a kill by the operator or a power loss
/// would: no handler, no exit code of its own, nothing flushed.
[[noreturn]] void end_process_now();

/// One fault: the `nth` call of kind `call` (from 1) fails with `error`,
/// or, `kill`, the process ends at that call before it is made.
struct Fault {
  Call call = Call::open;
  long nth = 0;
  std::uint32_t error = 0;
  bool kill = false;
};

/// Reads a fault from its text, "KIND:N:ERROR" ("write:3:ENOSPC") or
/// "KIND:N:kill"; none when the text is not one.
std::optional<Fault> fault_from(const std::string& text);

/// Plans `fault` and starts every count from 0 again.
void plan(const Fault& fault);
/// No fault planned, every count from 0 again.
void clear();
/// How many calls of kind `call` were made since the plan or the start.
long calls(Call call);

/// The environment of zelok_faulty: ZELOK_FAULT holds the fault
/// ("write:3:ENOSPC", "rename:2:kill"), and ZELOK_FAULT_COUNTS names a file into which the
/// counts are written, one "KIND COUNT" line per kind, when the process
/// ends. False, with a line to standard error, when ZELOK_FAULT holds no
/// fault.
bool plan_from_environment();

#if ZELOK_FAULT_SEAM
/// True when the call of kind `call` about to be made is the planned one:
/// the system's error is then set, and the caller goes on as if the system
/// had refused the call. Each call counts.
bool fails(Call call);
#else
constexpr bool fails(Call) { return false; }
#endif

}  // namespace zelok::fault_seam
