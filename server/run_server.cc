#include "server/run_server.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "error/run_error.h"
#include "server/body_line.h"
#include "server/dry_run.h"
#include "server/header.h"
#include "server/reply.h"
#include "server/run_state.h"
#include "system/directory_lock.h"
#include "system/trap.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

/// Tells the operator what an answer did, when the run is a dry run.
void tell(const RunState& state, const AnswerNotes& notes) {
  if (state.report_requests) report(notes);
}

/// A send line that held a line feed holds requests written with line
/// feeds alone, and, after the last line feed, the first line of what
/// follows them, which the carriage return ends: the send line of the next
/// request, unless it is their own closing line or nothing. Answers them,
/// and when a next request follows, reads its title line into `header`
/// after its send line; true then.
bool answer_requests_before(RunState& state, HeaderLines& header) {
  LineFile& request = *state.reader.file;
  const Text next_send_line = *header.after_line_feeds;
  header.after_line_feeds.reset();
  const Text taken = blank_free_upper_case(next_send_line);
  const bool next_request = !taken.empty() && !is_closing_line(taken) && !at_end(request);
  Text& text = header.send_line;
  // The part after the cut was passed over: what the line holds is all
  // before that last line feed.
  if (next_request && !request.passed_over_line_feed()) text.resize(text.rfind('\n'));
  tell(state, answer_line_feed_requests(state, text));
  if (!next_request) return false;
  header.send_line = next_send_line;
  read_line(request, header.title_line);
  return true;
}

/// Reads the next body line, logs it as it was read, and classifies it: the
/// one place where a body line is read.
BodyLine read_body_line(RunState& state, Text& read) {
  RequestReader& reader = state.reader;
  read_line(*reader.file, read);
  write_log_body_line(state.writer.log.get(), read);
  BodyLine line = classify(read, reader.phase);
  // Free text is passed over, except the file's last line: a batch that
  // ends inside free text shows that line in an error line.
  if (line.kind == LineKind::free_text && at_end(*reader.file)) line.kind = LineKind::none;
  return line;
}

/// Answers every request of the batch; `header` holds the first one's
/// header lines when `header_read` says so.
void answer_requests(RunState& state, HeaderLines& header, bool header_read) {
  RequestReader& reader = state.reader;
  Text read;  // its storage kept from line to line
  while (header_read || !at_end(*reader.file)) {
    LineKind kind = LineKind::none;
    if (reader.phase == ReadPhase::header) {
      if (!header_read && !read_header(*reader.file, header)) {
        // A lone last line is not a request.
        if (!header.after_line_feeds) break;
        if (!answer_requests_before(state, header)) continue;
      }
      header_read = false;
      tell(state, start_request(state, header));
    } else {
      const BodyLine line = read_body_line(state, read);
      tell(state, answer_body_line(state, line));
      kind = line.kind;
    }
    reader.phase = phase_after(reader.phase, kind);
  }
  // The file ended inside a request: its reply is finished as at a closing
  // line, so that every reply the mailbox takes in is a whole message.
  if (reader.phase != ReadPhase::header) tell(state, end_request(state));
}

/// Gives the batch that was read, still named `name`, the first free name
/// of zelok.in.refused, zelok.in.refused.2 and on (`set_aside_name`), and
/// gives that name. The count has no end: a name taken by a batch set aside
/// before, or by any other file, is passed over. A batch that took `name`
/// since the read (renamed there by a mailbox that does not take the
/// directory's lock) is not the refused one: it gets its name back and
/// waits for the next run, and the refused batch, which the mailbox
/// replaced, is not set aside (an empty name).
Text set_aside_file(const Text& name, const os::FileIdentity& read) {
  for (long long number = 1;; ++number) {
    const Text to = set_aside_name(number);
    if (names_a_file(to)) continue;
    rename_file(name, to);
    if (os::named_file(to, FileStep::rename) == read) return to;
    rename_file(to, names_a_file(name) ? Text(spare_request_file_name) : name);
    return "";
  }
}

/// Sets aside a batch refused for what it holds, which no try can answer,
/// so that the next one is: a reply file with no reply, on stable storage
/// first, since the mailbox imports zelok.out once zelok.in is gone and no
/// reply may be imported twice; then the batch under a refused name. Ends
/// the run with its line and the status of a set-aside batch.
[[noreturn]] void set_aside(RequestReader& reader) {
  const std::unique_ptr<LineFile> reply = open_line_file(reply_file_name, OpenMode::write, {reader.file.get()});
  sync_files({reply.get()});
  reply->close();
  const Text name = reader.file->name();
  const os::FileIdentity read = reader.file->identity();
  // A file open in the process is renamed on every system once closed.
  reader.file->close();
  const Text where = set_aside_file(name, read);
  if (where.empty()) throw RunError(ErrorCode::bad_file_mode, line_feed_refusal(name));
  RunError error(ErrorCode::bad_file_mode, line_feed_refusal(name) + "; set aside as " + where);
  error.exit_status = set_aside_status;
  throw error;
}

/// Takes the batch that was read away under the name that marks it
/// answered; `taken` true when it is there. Not when its name had been
/// given to another batch during the run (by a mailbox that does not take
/// the directory's lock), which keeps it: the batch that was read has lost
/// its name already.
void take_answered_batch(const LineFile& batch, bool& taken) {
  taken = rename_opened(batch, answered_request_file_name);
}

/// The end of a cycle's run, once its reply is whole, flushed and still
/// under its name: the batch is marked answered, the reply put under the
/// name `kept` (zelok.unimported, which must be free), both names on
/// stable storage, and only then the batch deleted. So from the moment the
/// batch is gone the reply waits for the import, and a cycle killed in
/// between leaves the two names from which the next one knows what is done
/// (`settle_answered_batch`). A failure gives both their names back: the
/// batch is answered again, its reply never imported.
void finish_kept_batch(RunState& state, const Text& kept) {
  LineFile& batch = *state.reader.file;
  const os::FileIdentity reply = state.writer.reply->identity();
  state.writer.reply->close();
  bool taken = false;
  bool renamed = false;
  try {
    take_answered_batch(batch, taken);
    rename_file(reply_file_name, kept);
    renamed = true;
    // Another file that took zelok.out since the check goes back.
    if (os::named_file(kept, FileStep::rename) != reply) {
      throw RunError(ErrorCode::path_file_access_error, Text(reply_file_name) + " was replaced during the run");
    }
    os::flush_directory_of(kept);
    if (taken) delete_file(batch, answered_request_file_name, spare_request_file_name);
  } catch (...) {
    if (renamed) os::rename_quietly(kept, reply_file_name);
    if (taken) os::rename_quietly(answered_request_file_name, batch.name());
    throw;
  }
}

/// Finishes what a cycle killed at the end of its run left, in a cycle or
/// a run alike, before any run can write zelok.out: a batch marked
/// answered (zelok.in.answered) goes once its reply is kept as
/// zelok.unimported, moved there from zelok.out if the kill came before
/// that step; a batch marked answered whose reply is nowhere (removed by
/// hand) is given back to be answered again.
void settle_answered_batch() {
  if (!names_a_file(answered_request_file_name)) return;
  if (!names_a_file(unimported_file_name) && names_a_file(reply_file_name)) {
    rename_file(reply_file_name, unimported_file_name);
    os::flush_directory_of(unimported_file_name);
  }
  if (!names_a_file(unimported_file_name)) {
    rename_file(answered_request_file_name,
                names_a_file(request_file_name) ? spare_request_file_name : request_file_name);
    return;
  }
  const std::unique_ptr<LineFile> answered = open_line_file(answered_request_file_name, OpenMode::read);
  delete_file(*answered, spare_request_file_name);
}

}  // namespace

void give_back_what_a_killed_run_left() {
  for (const Text& name : os::names_in_directory(exchange_directory_name, FileStep::open)) {
    Text to;
    if (is_own_name_of(name, request_file_name) || is_own_name_of(name, spare_request_file_name)) {
      to = !names_a_file(request_file_name) ? request_file_name
           : !names_a_file(spare_request_file_name) ? spare_request_file_name : "";
    } else if (is_own_name_of(name, answered_request_file_name)) {
      to = !names_a_file(answered_request_file_name) ? answered_request_file_name : "";
    } else if (is_check_name_of(name, log_file_name) || is_check_name_of(name, reply_file_name)) {
      const char* base = is_check_name_of(name, log_file_name) ? log_file_name : reply_file_name;
      to = !names_a_file(base) ? base : "";
    }
    // A name that is taken now is given back by a later run; what is no
    // regular file is no batch of a run.
    if (to.empty()) continue;
    const std::optional<os::FileFacts> facts = os::look_at(name, FileStep::rename);
    if (facts && facts->regular) rename_file(name, to);
  }
  settle_answered_batch();
}

void remove_imported_left(const char* imported) {
  for (const Text& name : os::names_in_directory(exchange_directory_name, FileStep::open)) {
    if (!is_own_name_of(name, imported)) continue;
    const std::optional<os::FileFacts> facts = os::look_at(name, FileStep::remove);
    if (!facts || !facts->regular) continue;
    const std::unique_ptr<LineFile> left = open_line_file(name, OpenMode::read);
    delete_file(*left, name + ".next");
  }
}

namespace {

void run_batch(RunState& state) {
  RequestReader& reader = state.reader;
  ReplyWriter& writer = state.writer;
  give_back_what_a_killed_run_left();
  // A batch waiting under the spare name came before the one in zelok.in.
  reader.file = open_line_file(names_a_file(spare_request_file_name) ? spare_request_file_name : request_file_name,
                               OpenMode::read);
  HeaderLines header;
  bool refused = false;
  const bool first_request = read_first_header(*reader.file, header, refused);
  if (refused && state.set_aside_refused) set_aside(reader);
  if (refused) throw RunError(ErrorCode::bad_file_mode, line_feed_refusal(reader.file->name()));
  // Neither may be the request file, or each other, under another name.
  writer.reply = open_line_file(reply_file_name, OpenMode::write, {reader.file.get()});
  writer.log = open_line_file(log_file_name, OpenMode::append, {reader.file.get(), writer.reply.get()});
  answer_requests(state, header, first_request);

  // The replies and the log reach stable storage before the requests are
  // deleted: a power loss after the deletion cannot take them back. And
  // they are still where the mailbox looks for them: a reply file or log
  // removed, renamed or replaced during the run keeps the requests.
  sync_files({writer.reply.get(), writer.log.get()});
  check_still_named({writer.reply.get(), writer.log.get()});
  if (!state.keep_reply_as.empty()) {
    finish_kept_batch(state, state.keep_reply_as);
    return;
  }
  // Only the batch that was read goes. One put in its place during the run
  // (by a mailbox that did not take the directory's lock) stays for the
  // next run, under the spare name if another has come after it: this run
  // has answered the batch it read.
  delete_file(*reader.file, spare_request_file_name);
}

// The same answers from standard input to standard output, with no lock,
// no log and no file of the directory touched.
void dry_run_batch(RunState& state) {
  state.reader.file = open_standard_stream(StandardStream::input);
  HeaderLines header;
  const bool first_request = read_first_header(*state.reader.file, header);
  state.writer.reply = open_standard_stream(StandardStream::output);
  state.report_requests = true;
  answer_requests(state, header, first_request);
}

}  // namespace

int trapped(const std::function<void()>& work) {
  try {
    work();
    return 0;
  } catch (const RunError& error) {
    return error_trap(error);
  } catch (const std::bad_alloc&) {
    return out_of_memory_trap();
  }
}

namespace {

/// The service's one line on a run that answered its batch, to standard
/// error, which is the journal there; a failed write costs only the line.
void write_summary(const RunState& state, std::chrono::steady_clock::duration taken) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(taken).count());
  const Text line = "zelok: " + counted(state.request_number, "request", "requests") + " answered, " +
                    counted(state.line_total, "line", "lines") + ", " +
                    counted(state.error_line_total, "error line", "error lines") + ", " +
                    counted(state.unnamed_mailbox_total, "title", "titles") + " that named no mailbox, in " +
                    seconds + " s\n";
  os::write_standard(StandardStream::error, line.data(), line.size());
}

}  // namespace

void answer_batch(const Text& own_call, bool set_aside_refused, ReplyForm form, const Text& keep_reply_as) {
  const auto start = std::chrono::steady_clock::now();
  RunState state;
  state.writer.own_call = own_call;
  state.writer.form = form;
  state.set_aside_refused = set_aside_refused;
  state.keep_reply_as = keep_reply_as;
  run_batch(state);
  // The service's runs say what they did; a hand run stays silent.
  if (set_aside_refused) write_summary(state, std::chrono::steady_clock::now() - start);
}

int run_server(const Text& own_call, bool set_aside_refused, ReplyForm form) {
  // One run at a time per exchange directory: a second run waits here,
  // before the request file is opened, and then answers whatever that file
  // holds once the first is done. The lock outlives the run state, so it
  // is dropped only after every file of the run is closed.
  return trapped([&] {
    const DirectoryLock one_run_at_a_time(exchange_directory_name, lock_file_name);
    answer_batch(own_call, set_aside_refused, form);
  });
}

int enter_directory(const Text& directory) {
  return trapped([&] { os::enter_directory(directory); });
}

int dry_run(const Text& own_call, ReplyForm form) {
  return trapped([&] {
    RunState state;
    state.writer.own_call = own_call;
    state.writer.form = form;
    dry_run_batch(state);
  });
}

}  // namespace zelok
