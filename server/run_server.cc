#include "server/run_server.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "error/run_error.h"
#include "geo/distance.h"
#include "numeric/store.h"
#include "server/body_line.h"
#include "server/check.h"
#include "server/header.h"
#include "server/run_state.h"
#include "system/directory_lock.h"
#include "system/trap.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

void write_block_total(const RunState& state) {
  write_rule_line(*state.writer.reply);
  write_total_line(*state.writer.reply, state.block.total_km);
}

/// "1 request" or "2 requests".
Text counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

/// One line on standard error about the current request of a dry run:
/// "zelok: request 2 (from QX2DEF): " and `what`. A failed write costs only
/// the line.
void report(const RunState& state, const Text& what) {
  const Text& sender_call = state.writer.header.sender_call;
  const Text sender = sender_call.empty() ? "no sender" : "from " + printable(sender_call);
  const Text line = "zelok: request " + std::to_string(state.request_number) + " (" + sender + "): " + what + "\n";
  os::write_standard(StandardStream::error, line.data(), line.size());
}

/// Finishes the current request's reply as at its closing line; a dry run
/// then says how many of its lines were answered with an error line.
void end_request(const RunState& state) {
  write_block_total(state);
  write_empty_line(*state.writer.reply);
  write_signature_line(state.writer);
  write_closing_line(*state.writer.reply);
  if (state.report_requests && state.error_line_count > 0) {
    report(state, counted(state.error_line_count, "line", "lines") + " answered with an error line");
  }
}

/// The error line that shows `text`, counted for the request and the run.
void answer_with_error_line(RunState& state, const Text& text) {
  write_error_line(*state.writer.reply, text);
  ++state.error_line_count;
  ++state.error_line_total;
}

/// What a dry run tells of a reference that gave no position: the reply
/// shows the position of the last one that did, and its targets are
/// measured from there.
void report_rejected_reference(const RunState& state, const Text& reference) {
  const Text& accepted = state.block.accepted_reference;
  const Text from = accepted.empty() ? Text("latitude 0, longitude 0: no reference before it gave a position")
                                     : accepted + ", the last reference that gave a position";
  report(state, "the reference \"" + printable(reference) + "\" gives no position: its distances are "
                "measured from " + printable(from));
}

/// A reference line opens a new block, after the total of the one before it
/// in the request.
void answer_reference(RunState& state, const BodyLine& line) {
  ReferenceBlock& block = state.block;
  LineFile& reply = *state.writer.reply;
  if (block.reference_count > 0) {
    write_block_total(state);
    block.total_km = 0.0f;
  }
  if (line.point) {
    block.reference_point = *line.point;
    block.accepted_reference = line.text;
  }
  write_empty_line(reply);
  write_reference_line(reply, line.text, block.reference_point);
  block.reference_text = line.text;
  ++block.reference_count;
  if (state.report_requests && !line.point) report_rejected_reference(state, line.text);
}

/// A target's distance line, its distance added to the block's total.
void answer_target(RunState& state, const BodyLine& line) {
  ReferenceBlock& block = state.block;
  // The total sums the unrounded distances, each a whole number plus one
  // half, and is rounded once: it can show less than the sum of the
  // figures above it. Users know the rule; keep it.
  const float distance_km =
      qrb_km(block.origin.origin_of(block.reference_point), line.point->latitude_rad, line.point->longitude_rad);
  write_distance_line(*state.writer.reply, block.reference_text, line.text, distance_km);
  block.total_km = store_single(Extended(block.total_km) + distance_km);
}

/// Writes the reply lines of the body line `line`: the one writer of what a
/// body line is answered with. Free text passed over is neither answered
/// nor counted among the lines answered.
void answer_body_line(RunState& state, const BodyLine& line) {
  switch (line.kind) {
    case LineKind::free_text:
      return;
    case LineKind::reference:
      answer_reference(state, line);
      break;
    case LineKind::end_of_request:
      end_request(state);
      break;
    case LineKind::target:
      answer_target(state, line);
      break;
    case LineKind::none:
      // A blank line is answered with nothing.
      if (!line.text.empty()) answer_with_error_line(state, line.text);
      break;
  }
  ++state.line_total;
}

/// True when `line`, the line just read from `request`, held a line feed
/// where it stood in the file, in the part passed over after a cut too.
bool holds_line_feed(const Text& line, const LineFile& request) {
  return line.find('\n') != Text::npos || request.passed_over_line_feed();
}

/// True when `line`, the line just read from `request`, holds a line feed
/// and was not ended by a line end: cut at the longest line, or the last
/// line of the file. A line of a file written with line feeds alone is.
bool runs_on_past_line_feeds(const Text& line, LineFile& request) {
  return holds_line_feed(line, request) &&
         (line.size() == static_cast<std::size_t>(LineFile::max_line_length) || at_end(request));
}

}  // namespace

/// A file written with line feeds alone reads as long lines that
/// hold them: answering it would send one junk reply and lose every request
/// in it, so such a batch is refused before any file is changed
/// (`refused`): a send line that holds a line feed, or a title line that
/// holds one and runs on to the cut or the end of the file (after an empty
/// or a long first line, or one CR LF line before the line feeds). A CR LF
/// title line with a line feed inside is answered, the line feed left out
/// of the reply.
bool read_first_header(LineFile& request, HeaderLines& lines, bool& refused) {
  refused = false;
  if (at_end(request)) return false;
  read_line(request, lines.send_line);
  refused = holds_line_feed(lines.send_line, request);
  lines.title_line.clear();
  const bool whole = !refused && !at_end(request);
  if (whole) {
    read_line(request, lines.title_line);
    refused = runs_on_past_line_feeds(lines.title_line, request);
  }
  return whole && !refused;
}

namespace {

/// The line of a batch whose lines end with line feeds alone.
Text line_feed_refusal(const Text& name) { return name + " refused: its lines end with LF, not CR LF"; }

/// The first header of `request`, which is refused as `read_first_header`
/// says.
bool read_first_header(LineFile& request, HeaderLines& lines) {
  bool refused = false;
  const bool whole = read_first_header(request, lines, refused);
  if (refused) throw RunError(ErrorCode::bad_file_mode, line_feed_refusal(request.name()));
  return whole;
}

/// Answers a request's header: takes the sender and the mailbox from its
/// lines, then writes them.
void start_request(RunState& state, const HeaderLines& lines) {
  ++state.request_number;
  state.error_line_count = 0;
  state.line_total += 2;
  state.writer.header = take_header(lines, state.writer.own_call);
  write_header(state.writer);
  if (!state.writer.header.mailbox_named) {
    ++state.unnamed_mailbox_total;
    if (state.report_requests) {
      report(state, "the title line \"" + printable(lines.title_line) +
                        "\" names no mailbox: the reply goes to " + printable(state.writer.own_call));
    }
  }
  state.block.total_km = 0.0f;
  state.block.reference_count = 0;
}

/// A last line that stands alone and holds a line feed is a request written
/// with line feeds alone, which reads as one line. It is answered, not
/// dropped: the reply goes to the sender and the mailbox that its first two
/// parts name, as they would in its header, and shows the line in one error
/// line, so that the sender learns that the request could not be read.
void answer_line_feed_request(RunState& state, const Text& line) {
  HeaderLines parts;
  const std::size_t first_end = line.find('\n');
  parts.send_line = line.substr(0, first_end);
  if (first_end != Text::npos) {
    const std::size_t title_start = first_end + 1;
    parts.title_line = line.substr(title_start, line.find('\n', title_start) - title_start);
  }
  start_request(state, parts);
  answer_with_error_line(state, blank_free_upper_case(line));
  end_request(state);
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
        // A lone last line is not a request, unless it is one written with
        // line feeds alone.
        if (holds_line_feed(header.send_line, *reader.file)) answer_line_feed_request(state, header.send_line);
        break;
      }
      header_read = false;
      start_request(state, header);
    } else {
      const BodyLine line = read_body_line(state, read);
      answer_body_line(state, line);
      kind = line.kind;
    }
    reader.phase = phase_after(reader.phase, kind);
  }
  // The file ended inside a request: its reply is finished as at a closing
  // line, so that every reply the mailbox takes in is a whole message.
  if (reader.phase != ReadPhase::header) end_request(state);
}

/// Gives the batch that was read, still named `name`, the first free name
/// of zelok.in.refused, zelok.in.refused.2 and on, and gives that name. A
/// batch that took `name` since the read (renamed there by a mailbox that
/// does not take the directory's lock) is not the refused one: it gets its
/// name back and waits for the next run, and the refused batch, which the
/// mailbox replaced, is not set aside (an empty name).
Text set_aside_file(const Text& name, const os::FileIdentity& read) {
  constexpr int names = 100;
  for (int number = 1; number <= names; ++number) {
    const Text to = number == 1 ? Text(refused_request_file_name)
                                : refused_request_file_name + Text(".") + std::to_string(number);
    if (names_a_file(to)) continue;
    rename_file(name, to);
    if (os::named_file(to, FileStep::rename) == read) return to;
    rename_file(to, names_a_file(name) ? Text(spare_request_file_name) : name);
    return "";
  }
  throw RunError(ErrorCode::file_already_exists, line_feed_refusal(name) + "; it stays, since " +
                                                     refused_request_file_name + " and the " + std::to_string(names - 1) +
                                                     " names after it are taken");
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
  error.batch_set_aside = true;
  throw error;
}

void run_batch(RunState& state) {
  RequestReader& reader = state.reader;
  ReplyWriter& writer = state.writer;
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

/// Refuses a batch that the service could not answer once it is put in
/// place, before it is: one that the service's user cannot read, and one
/// written with line feeds alone, with the line a run gives it. A batch
/// that is missing or no regular file is refused by the rename itself, and
/// so is one on another file system (whose device number alone cannot
/// tell: an overlay file system gives its files the device of the layer
/// below and its directories its own).
void check_batch(const Text& batch) {
  const std::optional<os::FileFacts> file = os::look_at(batch, FileStep::rename);
  if (!file || !file->regular) return;
  const std::optional<os::FileFacts> directory = os::look_at(exchange_directory_name, FileStep::rename);
  if (!directory) return;
  if (const Text missing = read_right_missing(*file, account_of_directory(*directory), batch); !missing.empty()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::rename, batch, request_file_name, missing);
  }
  const std::unique_ptr<LineFile> request = open_line_file(batch, OpenMode::read);
  HeaderLines header;
  read_first_header(*request, header);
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

void answer_batch(const Text& own_call, bool set_aside_refused) {
  const auto start = std::chrono::steady_clock::now();
  RunState state;
  state.writer.own_call = own_call;
  state.set_aside_refused = set_aside_refused;
  run_batch(state);
  // The service's runs say what they did; a hand run stays silent.
  if (set_aside_refused) write_summary(state, std::chrono::steady_clock::now() - start);
}

int run_server(const Text& own_call, bool set_aside_refused) {
  // One run at a time per exchange directory: a second run waits here,
  // before the request file is opened, and then answers whatever that file
  // holds once the first is done. The lock outlives the run state, so it
  // is dropped only after every file of the run is closed.
  return trapped([&] {
    const DirectoryLock one_run_at_a_time(exchange_directory_name, lock_file_name);
    answer_batch(own_call, set_aside_refused);
  });
}

int put_batch(const Text& batch) {
  // Under the lock a run holds from before it opens the request file until
  // every file is closed: the batch goes in between two runs, never into
  // one that is reading.
  return trapped([&] {
    const DirectoryLock between_runs(exchange_directory_name, lock_file_name);
    check_batch(batch);
    rename_file(batch, request_file_name);
  });
}

namespace {

/// Whether `name` is one that a run gives a set-aside batch.
bool set_aside_name(const Text& name) {
  const Text base = refused_request_file_name;
  if (name == base) return true;
  if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0) return false;
  const Text number = name.substr(base.size() + 1);
  return number[0] != '0' && number.find_first_not_of("0123456789") == Text::npos;
}

/// The set-aside batch's bytes, its line feeds alone made CR LF, written to
/// `mended`; the set-aside batch itself stays open, to be removed once the
/// copy is in place.
os::OpenedFile write_mended(const Text& set_aside, const Text& mended) {
  os::OpenedFile original = os::open_file(set_aside, OpenMode::read);
  Text bytes;
  char buffer[65536];
  char before = '\0';
  while (const std::size_t got = os::read_some(original.handle, set_aside, buffer, sizeof buffer)) {
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n' && before != '\r') bytes.push_back('\r');
      bytes.push_back(buffer[i]);
      before = buffer[i];
    }
  }
  const std::unique_ptr<LineFile> copy = open_line_file(mended, OpenMode::write);
  write_text(*copy, bytes);
  return original;
}

}  // namespace

int requeue_batch(const Text& set_aside, bool crlf) {
  return trapped([&] {
    if (!set_aside_name(set_aside)) {
      throw RunError(ErrorCode::bad_file_name, FileStep::rename, set_aside, request_file_name,
                     "not a set-aside batch (zelok.in.refused, or zelok.in.refused.N)");
    }
    const DirectoryLock between_runs(exchange_directory_name, lock_file_name);
    if (!crlf) {
      check_batch(set_aside);
      rename_file(set_aside, request_file_name);
      return;
    }
    // A batch still waiting is never replaced, and no copy is made for it.
    if (os::look_at(request_file_name, FileStep::rename)) {
      throw RunError(ErrorCode::file_already_exists, FileStep::rename, set_aside, request_file_name,
                     "zelok.in waits still: put this one back once it is answered");
    }
    const Text mended = Text(request_file_name) + ".mended";
    if (os::look_at(mended, FileStep::create)) {
      throw RunError(ErrorCode::file_already_exists, FileStep::create, mended,
                     "a mended copy is there already (remove it, or put it in place with --put-batch)");
    }
    const os::OpenedFile original = write_mended(set_aside, mended);
    struct Closing {
      os::Handle handle;
      ~Closing() { os::close_file(handle); }
    } const closing{original.handle};
    check_batch(mended);
    rename_file(mended, request_file_name);
    os::remove_opened_file(original.handle, set_aside, original.identity, set_aside + ".kept");
  });
}

int check_command(const Text& directory) {
  int status = 0;
  const int trap_status = trapped([&] { status = check_directory(directory); });
  return trap_status != 0 ? trap_status : status;
}

int enter_directory(const Text& directory) {
  return trapped([&] { os::enter_directory(directory); });
}

int dry_run(const Text& own_call) {
  return trapped([&] {
    RunState state;
    state.writer.own_call = own_call;
    dry_run_batch(state);
  });
}

}  // namespace zelok
