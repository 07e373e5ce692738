#include "server/cycle.h"

#include "error/run_error.h"
#include "server/run_server.h"
#include "server/run_state.h"
#include "system/directory_lock.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

/// The name that a reply found under zelok.unimported after the import
/// takes when yet another file has taken zelok.unimported meanwhile.
constexpr const char* spare_unimported_file_name = "zelok.unimported.next";

/// True while a batch waits to be answered, under either of its names.
bool batch_waiting() { return names_a_file(request_file_name) || names_a_file(spare_request_file_name); }

/// "C:\BBS\import.exe ended with exit status 1", "... was killed by signal
/// 9", "... ended with exit status 0xC0000005", or "... was ended after
/// 600 s, its time limit".
Text how_it_ended(const Text& import, const os::ProgramEnd& end, long time_limit_s) {
  if (end.timed_out) {
    return printable(import) + " was ended after " + std::to_string(time_limit_s) + " s, its time limit";
  }
  if (end.signalled) return printable(import) + " was killed by signal " + std::to_string(end.number);
  return printable(import) + " ended with exit status " + (end.status_text.empty() ? std::to_string(end.number)
                                                                                   : end.status_text);
}

/// Removes whatever the name zelok.unimported holds once the import has
/// reported success: the reply itself, or what the import left in its
/// place (an import that edits the file in place gives it a new file), so
/// that nothing under the name is imported again. An import that moved or
/// deleted it has taken it.
void clear_imported_name() {
  if (!names_a_file(unimported_file_name)) return;
  const std::unique_ptr<LineFile> left = open_line_file(unimported_file_name, OpenMode::read);
  delete_file(*left, spare_unimported_file_name);
}

/// Imports the reply kept as zelok.unimported, when there is one, which
/// the import is given by its full name. An import that does not report
/// success leaves it for the next cycle, which imports it before anything
/// else.
void import_kept_reply(const CycleSettings& settings) {
  if (!names_a_file(unimported_file_name)) return;
  // Looked at as every exchange file is (a regular file, not a link), and
  // closed again: the import opens it as it likes, sharing nothing.
  open_line_file(unimported_file_name, OpenMode::read).reset();
  const os::ProgramEnd end = os::run_program(settings.import, unimported_file_name, settings.import_time_limit_s);
  if (!end.succeeded()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::import, unimported_file_name,
                   how_it_ended(settings.import, end, settings.import_time_limit_s) +
                       "; the reply is kept and imported first by the next cycle");
  }
  clear_imported_name();
}

/// Keeps a reply whose batch is gone as zelok.unimported: a reply file
/// is whole once its request file is deleted (the manual's rule for the
/// import), and no cycle imports zelok.out itself, so a zelok.out without a
/// batch is a reply that no import has taken yet (a run made without
/// --cycle). A zelok.unimported already there is imported first.
void keep_answered_reply() {
  if (batch_waiting() || names_a_file(unimported_file_name) || !names_a_file(reply_file_name)) return;
  rename_file(reply_file_name, unimported_file_name);
}

}  // namespace

int run_cycle(const CycleSettings& settings) {
  return trapped([&] {
    // Two cycles never overlap: a second waits for the first, its import
    // included. The run's own lock, which --put-batch takes too, is held
    // only while the cycle changes the exchange files, never while the
    // import runs: an import may put the next batch in place itself.
    const DirectoryLock one_cycle_at_a_time(cycle_lock_file_name);
    // What a killed cycle left, first: a reply that its import took and
    // that it was removing goes (the cycle's lock keeps every other cycle
    // away from it).
    remove_imported_left(unimported_file_name);
    {
      const DirectoryLock between_runs(exchange_directory_name, lock_file_name);
      give_back_what_a_killed_run_left();
      keep_answered_reply();
    }
    // First, always: a reply that a run answered but no import has taken,
    // from a cycle whose import failed or that was killed.
    import_kept_reply(settings);
    {
      const DirectoryLock one_run_at_a_time(exchange_directory_name, lock_file_name);
      // A new batch waits while an older one is still unanswered.
      if (!settings.batch.empty() && names_a_file(settings.batch) && !batch_waiting()) {
        rename_file(settings.batch, request_file_name);
      }
      if (!batch_waiting()) return;
      // The run keeps its reply as zelok.unimported before it deletes the
      // batch: whatever ends the cycle, the reply waits there once the
      // batch is gone. A batch that another program put in place during
      // the run is answered by the next cycle, into a new zelok.out.
      answer_batch(settings.own_call, false, settings.form, unimported_file_name);
    }
    import_kept_reply(settings);
  });
}

}  // namespace zelok
