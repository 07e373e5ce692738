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

/// "C:\BBS\import.exe ended with exit status 1", or "... was killed by signal 9".
Text how_it_ended(const Text& import, const os::ProgramEnd& end) {
  const Text how = end.signalled ? "was killed by signal " : "ended with exit status ";
  return printable(import) + " " + how + std::to_string(end.number);
}

/// Imports the reply kept as zelok.unimported, when there is one, and then
/// removes exactly the file that was imported. An import that does not
/// report success leaves it for the next cycle, which imports it before
/// anything else.
void import_kept_reply(const Text& import) {
  if (!names_a_file(unimported_file_name)) return;
  // Looked at as every exchange file is (a regular file, not a link), and
  // closed again: the import opens it as it likes, sharing nothing.
  const os::FileIdentity imported = open_line_file(unimported_file_name, OpenMode::read)->identity();
  const os::ProgramEnd end = os::run_program(import, unimported_file_name);
  if (!end.succeeded()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::import, unimported_file_name,
                   how_it_ended(import, end) + "; the reply is kept and imported first by the next cycle");
  }
  // Only the file that was imported goes; an import that moved it away
  // has taken it. A file put under the name since is the next one to import.
  if (!names_a_file(unimported_file_name)) return;
  const std::unique_ptr<LineFile> kept = open_line_file(unimported_file_name, OpenMode::read);
  if (kept->identity() == imported) delete_file(*kept, spare_unimported_file_name);
}

/// Keeps a reply whose batch is gone as zelok.unimported: a reply file
/// is whole once its request file is deleted (the manual's rule for the
/// import), and no cycle imports zelok.out itself, so a zelok.out without a
/// batch is a reply that no import has taken yet. A zelok.unimported
/// already there is never replaced.
void keep_answered_reply() {
  if (batch_waiting() || !names_a_file(reply_file_name)) return;
  rename_file(reply_file_name, unimported_file_name);
}

/// Keeps the reply of the run that has just succeeded as zelok.unimported,
/// whatever else waits: a batch that another program put in place during
/// the run is answered by the next cycle, into a new zelok.out.
void keep_reply_of_this_run() { rename_file(reply_file_name, unimported_file_name); }

}  // namespace

int run_cycle(const CycleSettings& settings) {
  return trapped([&] {
    const DirectoryLock one_cycle_at_a_time(exchange_directory_name, lock_file_name);
    // First, always: a reply that a run answered but no import has taken,
    // from a cycle whose import failed or that was killed.
    import_kept_reply(settings.import);
    keep_answered_reply();
    import_kept_reply(settings.import);
    // A new batch waits while an older one is still unanswered.
    if (!settings.batch.empty() && names_a_file(settings.batch) && !batch_waiting()) {
      rename_file(settings.batch, request_file_name);
    }
    if (!batch_waiting()) return;
    answer_batch(settings.own_call, false, settings.form);
    keep_reply_of_this_run();
    import_kept_reply(settings.import);
  });
}

}  // namespace zelok
