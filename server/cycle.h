#pragma once

#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// The name under which a cycle keeps an answered batch's reply until the
/// mailbox's import has taken it: no run writes it, so a reply kept there is
/// never overwritten.
inline constexpr const char* unimported_file_name = "zelok.unimported";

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
};

/// One whole cycle of the exchange directory under its lock, so that two
/// never overlap (a second waits for the first): a reply not yet imported
/// is imported first, always; then the new batch is put in place, answered,
/// its reply kept as zelok.unimported the moment the run has succeeded,
/// imported from there, and removed only once the import has reported
/// success. Whatever the import does, a reply is never lost: one whose
/// import did not report success, or that was under way when the cycle was
/// killed, is imported again by the next cycle before anything else. Gives
/// the exit status: 0, or 1 with the line of the failure.
int run_cycle(const CycleSettings& settings);

}  // namespace zelok
