// The tests' system layer on Windows: CreateProcess with inherited handles
// for the child's standard output and error, SetStdHandle for a redirect.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <io.h>

#include "tests/test_system.h"

namespace zelok::test_system {

namespace {

/// `arg` quoted so that the C runtime's parser of the child gives it back
/// unchanged: backslashes are doubled only before a quote.
std::string quoted(const std::string& arg) {
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    result.append(backslashes, '\\');
    backslashes = 0;
    result.push_back(c);
  }
  result.append(backslashes * 2, '\\');
  result.push_back('"');
  return result;
}

HANDLE inheritable_file(const std::string& name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE inheritable_input(const std::string& name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD std_handle_of(int stream) {
  return stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

}  // namespace

bool posix_system() { return false; }

std::string posix_only_reason() {
  return "needs a POSIX system (users, file-size limits, device files); Windows has its own faults";
}

// Tried once on a scratch file: whether a read-only file opens for writing.
bool permissions_do_not_stop_me() {
  static const bool ignored = [] {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (::GetTempPathA(sizeof dir, dir) == 0 || ::GetTempFileNameA(dir, "zlk", 0, name) == 0) return false;
    ::SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY);
    const HANDLE file = ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) ::CloseHandle(file);
    ::SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(name);
    return opened;
  }();
  return ignored;
}

ChildSetup file_size_limit(std::uint64_t) { return [] { return false; }; }

ChildSetup address_space_limit(std::uint64_t) { return [] { return false; }; }

ChildSetup closed_standard_error() { return [] { return false; }; }

ChildSetup unprivileged_user() { return [] { return false; }; }

ChildSetup read_only_file_system(const std::string&) { return [] { return false; }; }

StartedChild start_child(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, const std::string& out, const std::string& err,
                         const ChildSetup& setup, const std::string& in, bool measure_peak) {
  // No set-up can run between a Windows child's start and its program.
  if (setup) return StartedChild{};
  std::string command_line = quoted(binary);
  for (const std::string& arg : args) command_line += " " + quoted(arg);
  const HANDLE out_file = inheritable_file(out);
  const HANDLE err_file = inheritable_file(err);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE in_file = in.empty() ? INVALID_HANDLE_VALUE : inheritable_input(in);
  startup.hStdInput = in.empty() ? ::GetStdHandle(STD_INPUT_HANDLE) : in_file;
  startup.hStdOutput = out_file;
  startup.hStdError = err_file;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessA(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, dir.c_str(), &startup, &process);
  ::CloseHandle(out_file);
  ::CloseHandle(err_file);
  if (in_file != INVALID_HANDLE_VALUE) ::CloseHandle(in_file);
  if (!started) return StartedChild{};
  ::CloseHandle(process.hThread);
  return StartedChild{reinterpret_cast<std::intptr_t>(process.hProcess), measure_peak};
}

namespace {

/// Raises `peak_kb` to the process's peak working set in KiB, where it can
/// be read and is more.
void note_peak(HANDLE process, long& peak_kb) {
  PROCESS_MEMORY_COUNTERS memory{};
  if (!::GetProcessMemoryInfo(process, &memory, sizeof memory)) return;
  const long kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  if (kb > peak_kb) peak_kb = kb;
}

}  // namespace

ChildRun wait_child(const StartedChild& child, int seconds_at_most) {
  ChildRun run;
  if (child.process == -1) return run;
  const HANDLE process = reinterpret_cast<HANDLE>(child.process);
  const ULONGLONG limit_ms = seconds_at_most > 0 ? static_cast<ULONGLONG>(seconds_at_most) * 1000 : 0;
  const ULONGLONG start_ms = ::GetTickCount64();
  // Wine reads a process's peak from the system while the process lives
  // and gives nothing once it has ended: a measured child's peak is read
  // every few milliseconds while it runs as well as at its end.
  long peak_kb = 0;
  for (;;) {
    DWORD slice_ms = INFINITE;
    if (limit_ms > 0) {
      const ULONGLONG spent_ms = ::GetTickCount64() - start_ms;
      slice_ms = spent_ms >= limit_ms ? 0 : static_cast<DWORD>(limit_ms - spent_ms);
    }
    if (child.measure_peak) {
      note_peak(process, peak_kb);
      if (slice_ms > 5) slice_ms = 5;
    }
    if (::WaitForSingleObject(process, slice_ms) != WAIT_TIMEOUT) break;
    if (limit_ms > 0 && ::GetTickCount64() - start_ms >= limit_ms) {
      ::TerminateProcess(process, killed_status);
      ::WaitForSingleObject(process, INFINITE);
      break;
    }
  }
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process, &exit_code);
  run.status = static_cast<int>(exit_code);
  if (child.measure_peak) {
    note_peak(process, peak_kb);
    run.peak_rss_kb = peak_kb > 0 ? peak_kb : -1;
  }
  ::CloseHandle(process);
  return run;
}

void kill_child(const StartedChild& child) {
  if (child.process != -1) ::TerminateProcess(reinterpret_cast<HANDLE>(child.process), killed_status);
}

void set_environment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

// The lock is zelok.lck beside the exchange files, locked whole; a lock
// belongs to its handle, so a second handle meets it even in the process
// that holds it.
bool directory_lock_free(const std::string& dir) {
  const std::string name = dir + "\\zelok.lck";
  const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  const bool free = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                                 &whole) != 0;
  if (free) ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
  return free;
}

bool make_fifo(const std::string&) { return false; }

bool make_full_device(const std::string&) { return false; }

bool pause_child(const StartedChild&) { return false; }

void resume_child(const StartedChild&) {}

ExclusiveHold::ExclusiveHold(const std::string& name) {
  const HANDLE file =
      ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(file);
}

ExclusiveHold::~ExclusiveHold() {
  if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

StreamRedirect::StreamRedirect(int stream, const std::string& name) : stream_(stream) {
  std::fflush(stream == 1 ? stdout : stderr);
  file_ = reinterpret_cast<std::intptr_t>(inheritable_file(name));
  saved_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(std_handle_of(stream)));
  ::SetStdHandle(std_handle_of(stream), reinterpret_cast<HANDLE>(file_));
}

void StreamRedirect::restore() {
  if (file_ == -1) return;
  ::SetStdHandle(std_handle_of(stream_), reinterpret_cast<HANDLE>(saved_));
  ::CloseHandle(reinterpret_cast<HANDLE>(file_));
  saved_ = file_ = -1;
}

}  // namespace zelok::test_system
