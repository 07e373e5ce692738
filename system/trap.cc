#include "system/trap.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "system/os.h"

namespace zelok {

namespace {

/// The journal's priority prefix of the trap's line: none, or that of an
/// error.
const char* line_prefix = "";

/// Writes "zelok: " `text` and a line end to standard error, from a buffer
/// on the stack: the trap needs no memory. The files are closed already: by
/// their owners as the run unwound, or by the system at the process's end.
int trap_with_line(const char* text) noexcept {
  char line[4352];
  const int wanted = std::snprintf(line, sizeof line, "%szelok: %s\n", line_prefix, text);
  std::size_t length = wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
  if (length >= sizeof line) {
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  // A failed write leaves only the exit status to tell.
  os::write_standard(StandardStream::error, line, length);
  return 1;
}

}  // namespace

void mark_trap_lines_as_errors(bool errors) noexcept { line_prefix = errors ? "<3>" : ""; }

int error_trap(const RunError& error) noexcept {
  trap_with_line(error.what());
  return error.exit_status;
}

int out_of_memory_trap() noexcept {
  // No RunError can be made without memory: the line is a constant.
  return trap_with_line("run error 14 (out of string space): no memory left");
}

namespace {

// Called by operator new when the system gives no more memory. Throwing
// std::bad_alloc would need memory for the exception, and where even that
// is gone the C++ runtime aborts without a line: the run ends here.
[[noreturn]] void out_of_memory() { std::_Exit(out_of_memory_trap()); }

}  // namespace

void install_error_trap() noexcept {
  std::set_new_handler(out_of_memory);
  os::prepare_process();
}

}  // namespace zelok
