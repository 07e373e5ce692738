#pragma once

#include "error/run_error.h"

namespace zelok {

/// Readies the process so that every end of a run comes through the trap:
/// memory running out goes to `out_of_memory_trap` at once (throwing needs
/// memory too, which is then gone), and a signal that would end the
/// process without its line (a file-size limit, standard error a closed
/// pipe) is ignored, so that the failing call gives its run error.
void install_error_trap() noexcept;

/// Marks every line of the trap from here on for the journal at error
/// priority (a "<3>" before it, which journald reads from a service's
/// standard error and takes off): the service's runs, whose standard error
/// is the journal, so that `journalctl -p err` shows the cause. A hand
/// run's lines stay plain.
void mark_trap_lines_as_errors(bool errors = true) noexcept;

/// The one trap of the run, reached once the run has unwound and its files'
/// owners have closed them: writes one line naming the error to standard
/// error, and gives the error's exit status (that of a failed run, 1,
/// unless it says another).
int error_trap(const RunError& error) noexcept;
/// The same trap when memory ran out: its line needs no memory.
int out_of_memory_trap() noexcept;

}  // namespace zelok
