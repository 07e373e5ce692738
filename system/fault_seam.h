// Faults at the seam: a test build of the system layer (ZELOK_FAULT_SEAM=1,
// the program zelok_faulty and the tests) counts the calls it makes to the
// operating system, kind by kind, and stages faults at them, as SQLite's
// test VFS does: a call of one kind, on any file or on the file of one
// name, fails once at its Nth time or at every time from the Nth on, with a
// given error of the system; or a hook acts at that call (a file renamed
// or removed, a function of the test's own) before it is made; or the
// process ends there as a kill would. The call that fails is not made: the
// system's error is set (errno, or the thread's last error on Windows) and
// the layer's own error path runs, with its real line. Every call can be
// written down in order, with the name of its file. The program itself is
// built without it, and every `fails` below is then a constant false that
// the compiler removes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  lock,             // the directory's lock: its open and each try to take it
  enter,            // the working directory changed (-C DIR)
  clock,            // the clock read and broken down
  start,            // a program started (the import of --cycle)
  pause,            // a pause between two tries of a held lock; failed, it is not made
};

inline constexpr std::array<const char*, 14> call_names = {
    "open", "look", "empty", "read", "write", "flush", "flush_directory", "rename", "remove", "lock", "enter",
    "clock", "start", "pause"};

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
/// Gives the file `from` the name `to`, replacing what `to` names, as
/// another program in the directory would; false when the system refuses.
bool rename_as_another_program(const std::string& from, const std::string& to);

/// What a fault does at its call.
enum class Action {
  fail,    // the call is not made and fails with `error`
  kill,    // the process ends before the call is made
  rename,  // the file `from` gets the name `to`, then the call is made
  remove,  // the file `from` is removed, then the call is made
  hook,    // the test's `hook` runs, then the call is made
};

/// The `last` of a fault that acts at every call from its `nth` on.
inline constexpr long every_call_on = -1;

/// One fault: at the calls of kind `call` (on the file named `file`
/// alone, when it is given: the last part of the call's path, "zelok.out"),
/// from the `nth` (from 1) to the `last` (0: the `nth` alone;
/// every_call_on: on and on), `action`.
struct Fault {
  Call call = Call::open;
  long nth = 0;
  std::uint32_t error = 0;
  Action action = Action::fail;
  long last = 0;
  std::string file;          // empty: a call on any file counts
  std::string from, to;      // the files of `rename` and `remove`
  std::function<void()> hook;
};

/// Reads faults from their text, one or more separated by ",":
/// "KIND[@FILE]:WHEN:WHAT", WHEN "N" (that call), "N+" (from it on) or
/// "N-M" (from N to M), WHAT an error of the system ("ENOSPC"), "kill",
/// "rename=FROM>TO" or "remove=NAME": "write@zelok.log:3:ENOSPC",
/// "open:1+:EROFS", "write@zelok.out:2:rename=qrb.new>zelok.in". None
/// when the text is not one.
std::optional<std::vector<Fault>> faults_from(const std::string& text);

/// Plans `faults` and starts every count, and the call log, from 0 again.
void plan(std::vector<Fault> faults);
/// No fault planned, every count and the call log from 0 again.
void clear();
/// How many calls of kind `call` were made since the plan or the start.
long calls(Call call);
/// Every call made since the plan or the start, in order, when the calls
/// are written down: "KIND NAME", the name the call's file was given, or
/// the kind alone for a call on no file.
const std::vector<std::string>& call_log();
/// Starts writing the calls down (off at the start: a long batch's calls
/// would cost memory for nothing).
void write_calls_down();

/// The environment of zelok_faulty: ZELOK_FAULT holds the faults
/// ("write:3:ENOSPC", "rename:2:kill"); ZELOK_FAULT_COUNTS names a file
/// into which the counts are written, one "KIND COUNT" line per kind, and
/// ZELOK_FAULT_LOG one into which the call log is written, one call a
/// line, when the process ends (at a kill, up to its call). False, with a
/// line to standard error, when ZELOK_FAULT holds no fault.
bool plan_from_environment();

#if ZELOK_FAULT_SEAM
/// True when the call of kind `call` on the file `name` (empty for a call
/// on no file) about to be made is to fail: the system's error is then
/// set, and the caller goes on as if the system had refused the call. Each
/// call counts; a hook or a kill of the plan acts here first.
bool fails(Call call, std::string_view name);
#else
constexpr bool fails(Call, std::string_view) { return false; }
#endif

}  // namespace zelok::fault_seam
