#pragma once

#include "text/text.h"

namespace zelok {

/// Puts the mailbox's new batch `batch` in place as zelok.in, under the
/// exchange directory's lock: waits for a run in progress, then renames the
/// file. A zelok.in that is still there (its batch not yet answered) is
/// never replaced: run error `file_already_exists`, and `batch` stays as it is. A batch
/// that the service could not answer is refused first, and stays too: one
/// on another file system, one that the service's user cannot read, one
/// written with line feeds alone. Gives the exit status: 0, or 1 with the
/// line of the failure.
int put_batch(const Text& batch);

/// Puts the set-aside batch `set_aside` (zelok.in.refused or
/// zelok.in.refused.N) back in place as zelok.in, as `put_batch` does and
/// with its checks, once it is mended; with `crlf`, its line feeds that no
/// carriage return comes before are made CR LF first, in a copy of the
/// directory's own (zelok.in.mended), which goes in its place, and the
/// set-aside batch is removed once the copy is in place. Any other name is
/// refused (run error `bad_file_name`). Gives the exit status: 0, or 1
/// with the line of the failure; the set-aside batch then stays.
int requeue_batch(const Text& set_aside, bool crlf);

}  // namespace zelok
