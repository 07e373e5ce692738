#pragma once

#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// The file whose lock keeps cycles apart, the import's time included,
/// made by the first cycle and kept; a run and --put-batch never take it.
inline constexpr const char* cycle_lock_file_name = "zelok.cycle.lck";

/// The import's time limit when the command line gives none: ten minutes.
inline constexpr long default_import_time_limit_s = 600;

/// What one cycle is told: the mailbox's import (a program or a batch file
/// that takes the file of messages named as its one argument into the
/// store, exit status 0 when it took them all), the file in which the
/// mailbox leaves its new batch (none when empty), the server's call and
/// the replies' form.
struct CycleSettings {
  Text import;
  Text batch;
  Text own_call;
  ReplyForm form;
  /// After this many seconds the import is ended, with everything it
  /// started, and the reply kept for the next cycle.
  long import_time_limit_s = default_import_time_limit_s;
};

/// One whole cycle of the exchange directory under the cycle's lock, so
/// that two never overlap (a second waits for the first): a reply not yet
/// imported is imported first, always; then the new batch is put in place
/// and answered under the run's lock, its reply put under the name
/// zelok.unimported by the run itself before the batch is deleted,
/// imported from there by its full name, and removed (or whatever the
/// import left under the name) once the import has reported success. The
/// import runs without the run's lock and within its time limit. Whatever
/// the import does, a reply is never lost: one whose import did not report
/// success, or that was under way when the cycle was killed, is imported
/// again by the next cycle before anything else. Gives the exit status: 0,
/// or 1 with the line of the failure.
int run_cycle(const CycleSettings& settings);

}  // namespace zelok
