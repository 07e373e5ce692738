#pragma once

#include <functional>

#include "server/run_state.h"
#include "system/os.h"
#include "text/text.h"

namespace zelok {

/// One batch: answers every request of zelok.in into zelok.out, extends
/// zelok.log, and deletes zelok.in once all of it is read and the replies
/// and the log are on stable storage. The whole run holds the exchange
/// directory's lock, so runs in one directory never overlap. `own_call` is
/// the server's own call sign. Gives the exit status: 0 at a normal end, 1
/// when a run error ended the run (the request file then stays).
/// `set_aside_refused`, as the service runs it: a batch refused for what
/// it holds, which no try can answer, is set aside as zelok.in.refused
/// (or zelok.in.refused.2 and on) with an empty zelok.out, and the status
/// is 3, so that the next batch is answered; and a run that answered its
/// batch says so in one line on standard error: the requests answered, the
/// request lines, the error lines, the titles that named no mailbox and
/// the time taken. `form` is the replies' form (--bearings).
int run_server(const Text& own_call, bool set_aside_refused = false, ReplyForm form = {});

/// The run itself, for a caller that holds the directory's lock: answers
/// zelok.in as `run_server` does; a failure is thrown as its run error.
/// `form`: the reply's form (its bearings). `keep_reply_as`, when not empty
/// (a cycle): the whole reply is put under that name, which must be free,
/// before the batch is deleted, and goes back to zelok.out when the
/// deletion fails.
void answer_batch(const Text& own_call, bool set_aside_refused = false, ReplyForm form = {},
                  const Text& keep_reply_as = "");

/// For a caller that holds the directory's lock, first of all: gives back
/// what a killed run left under a name of its own, which under the lock no
/// other run is using: a batch that it was removing (zelok.in.taken-PID
/// and the like) as zelok.in, or as zelok.in.next when zelok.in is taken;
/// a cycle's batch marked answered as zelok.in.answered; the reply file or
/// the log that it was checking (zelok.log.open-PID) under its own name.
/// A name whose file cannot be given back now, its name taken, stays for a
/// later run. Then a batch that a killed cycle marked answered goes, once
/// its reply is kept as zelok.unimported for the next cycle's import.
void give_back_what_a_killed_run_left();

/// For a cycle, under its lock: removes what a cycle killed while it
/// removed a reply that its import had taken left under a name of its own
/// (`imported` with ".taken-PID" and the like).
void remove_imported_left(const char* imported);

/// Runs `work` inside the run's one trap: 0 when it ends, or the trap's
/// status (1) with its line on standard error.
int trapped(const std::function<void()>& work);

/// The same answers without a run's side effects: reads a batch from
/// standard input and writes the reply file's bytes to standard output,
/// with no lock, no log, and no file opened, created, changed or deleted.
/// One line on standard error for each request whose reply goes to the
/// server's own call sign, and for each with error lines. Gives the exit
/// status of a run on that batch: 0, or 1 with the run's line.
int dry_run(const Text& own_call, ReplyForm form = {});

/// Makes `directory` the exchange directory of the command (-C DIR): 0,
/// or 1 with the line of the failure.
int enter_directory(const Text& directory);

}  // namespace zelok
