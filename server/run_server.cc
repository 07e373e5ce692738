#include "server/run_server.h"

#include <functional>
#include <new>
#include <string>

#include "error/run_error.h"
#include "geo/distance.h"
#include "numeric/store.h"
#include "server/body_line.h"
#include "server/header.h"
#include "server/run_state.h"
#include "system/directory_lock.h"
#include "system/host.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

void write_block_total(const RunState& state) {
  write_rule_line(*state.writer.reply);
  write_total_line(*state.writer.reply, state.block.total_km);
}

void write_request_end(const RunState& state) {
  write_block_total(state);
  write_empty_line(*state.writer.reply);
  write_signature_line(state.writer);
  write_closing_line(*state.writer.reply);
}

/// One line on standard error about the current request of a dry run:
/// "zelok: request 2 (from QX2DEF): " and `what`. A failed write costs only
/// the line.
void report(const RunState& state, const Text& what) {
  const Text& sender_call = state.writer.sender_call;
  const Text sender = sender_call.empty() ? "no sender" : "from " + printable(sender_call);
  const Text line = "zelok: request " + std::to_string(state.request_number) + " (" + sender + "): " + what + "\n";
  os::write_standard(StandardStream::error, line.data(), line.size());
}

/// What a dry run tells of a reference that gave no position: the reply
/// shows the position of the last one that did, and its targets are
/// measured from there.
void report_rejected_reference(const RunState& state) {
  const RequestReader& reader = state.reader;
  const Text from = reader.accepted_reference.empty()
                        ? Text("latitude 0, longitude 0: no reference before it gave a position")
                        : reader.accepted_reference + ", the last reference that gave a position";
  report(state, "the reference \"" + printable(reader.current_line) + "\" gives no position: its distances are "
                "measured from " + printable(from));
}

}  // namespace

void answer_body_line(RunState& state) {
  RequestReader& reader = state.reader;
  LineFile& reply = *state.writer.reply;
  ReferenceBlock& block = state.block;
  switch (reader.line_kind) {
    case LineKind::reference:
      if (block.reference_count > 0) {
        write_block_total(state);
        block.total_km = 0.0f;
      }
      write_empty_line(reply);
      write_reference_line(reply, reader.current_line, reader.reference_point);
      block.reference_text = reader.current_line;
      ++block.reference_count;
      if (state.report_requests && !reader.reference_accepted) report_rejected_reference(state);
      break;
    case LineKind::end_of_request:
      write_request_end(state);
      break;
    case LineKind::target: {
      // The total sums the unrounded distances, each a whole number plus one
      // half, and is rounded once: it can show less than the sum of the
      // figures above it. Users know the rule; keep it.
      const float distance_km = qrb_km(block.origin.origin_of(reader.reference_point),
                                       reader.target_point.latitude_rad, reader.target_point.longitude_rad);
      write_distance_line(reply, block.reference_text, reader.current_line, distance_km);
      block.total_km = store_single(Extended(block.total_km) + distance_km);
      break;
    }
    case LineKind::none:
      if (!reader.current_line.empty()) {
        write_error_line(reply, reader.current_line);
        ++state.error_line_count;
      }
      break;
  }
}

namespace {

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

/// Reads the first request's header lines; false for an empty batch or a
/// lone line. A file written with line feeds alone reads as long lines that
/// hold them: answering it would send one junk reply and lose every request
/// in it, so such a batch is refused before any file is changed: a send
/// line that holds a line feed, or a title line that holds one and runs on
/// to the cut or the end of the file (after an empty or a long first line,
/// or one CR LF line before the line feeds). A CR LF title line with a
/// line feed inside is answered, the line feed left out of the reply.
bool read_first_header(LineFile& request, HeaderLines& lines) {
  if (at_end(request)) return false;
  read_line(request, lines.send_line);
  bool refused = holds_line_feed(lines.send_line, request);
  lines.title_line.clear();
  const bool whole = !refused && !at_end(request);
  if (whole) {
    read_line(request, lines.title_line);
    refused = runs_on_past_line_feeds(lines.title_line, request);
  }
  if (refused) {
    throw RunError(ErrorCode::bad_file_mode, request.name() + " refused: its lines end with LF, not CR LF");
  }
  return whole;
}

/// Answers a request's header and opens its body, which stays open up to
/// its closing line.
void start_request(RunState& state, const HeaderLines& lines) {
  ++state.request_number;
  state.error_line_count = 0;
  const bool mailbox_named = read_header(state.reader, state.writer, lines);
  if (state.report_requests && !mailbox_named) {
    report(state, "the title line \"" + printable(lines.title_line) +
                      "\" names no mailbox: the reply goes to " + printable(state.writer.own_call));
  }
  state.block.total_km = 0.0f;
  state.block.reference_count = 0;
  state.reader.line_kind = LineKind::none;
}

/// What a dry run says of a request once its reply is finished.
void finish_request(const RunState& state) {
  if (!state.report_requests || state.error_line_count == 0) return;
  const int count = state.error_line_count;
  report(state, std::to_string(count) + (count == 1 ? " line" : " lines") + " answered with an error line");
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
  Text shown = line;
  strip_spaces(shown);
  raise_case(shown);
  write_error_line(*state.writer.reply, shown);
  ++state.error_line_count;
  write_request_end(state);
  finish_request(state);
  state.reader.phase = ReadPhase::header;
}

/// Answers every request of the batch; `header` holds the first one's
/// header lines when `first_request` says so.
void answer_requests(RunState& state, HeaderLines& header, bool first_request) {
  RequestReader& reader = state.reader;
  reader.phase = ReadPhase::header;
  if (first_request) start_request(state, header);

  while (!at_end(*reader.file)) {
    if (reader.phase == ReadPhase::header) {
      if (!read_header_lines(*reader.file, header)) {
        // A lone last line is not a request, unless it is one written with
        // line feeds alone.
        if (holds_line_feed(header.send_line, *reader.file)) answer_line_feed_request(state, header.send_line);
        break;
      }
      start_request(state, header);
      continue;
    }
    read_body_line(reader);
    answer_body_line(state);
    if (reader.line_kind == LineKind::end_of_request) {
      finish_request(state);
      reader.phase = ReadPhase::header;
    }
  }
  // The file ended inside a request: its reply is finished as at a closing
  // line, so that every reply the mailbox takes in is a whole message.
  if (reader.phase != ReadPhase::header) {
    write_request_end(state);
    finish_request(state);
  }
}

void run_batch(RunState& state) {
  RequestReader& reader = state.reader;
  ReplyWriter& writer = state.writer;
  // A batch waiting under the spare name came before the one in zelok.in.
  reader.file = open_line_file(names_a_file(spare_request_file_name) ? spare_request_file_name : request_file_name,
                               OpenMode::read);
  HeaderLines header;
  const bool first_request = read_first_header(*reader.file, header);
  // Neither may be the request file, or each other, under another name.
  writer.reply = open_line_file(reply_file_name, OpenMode::write, {reader.file.get()});
  writer.log = open_line_file(log_file_name, OpenMode::append, {reader.file.get(), writer.reply.get()});
  reader.log = writer.log.get();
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

void answer_batch(const Text& own_call) {
  RunState state;
  state.writer.own_call = own_call;
  run_batch(state);
}

int run_server(const Text& own_call) {
  // One run at a time per exchange directory: a second run waits here,
  // before the request file is opened, and then answers whatever that file
  // holds once the first is done. The lock outlives the run state, so it
  // is dropped only after every file of the run is closed.
  return trapped([&] {
    const DirectoryLock one_run_at_a_time(exchange_directory_name);
    answer_batch(own_call);
  });
}

int put_batch(const Text& batch) {
  // Under the lock a run holds from before it opens the request file until
  // every file is closed: the batch goes in between two runs, never into
  // one that is reading.
  return trapped([&] {
    const DirectoryLock between_runs(exchange_directory_name);
    rename_file(batch, request_file_name);
  });
}

int dry_run(const Text& own_call) {
  return trapped([&] {
    RunState state;
    state.writer.own_call = own_call;
    dry_run_batch(state);
  });
}

}  // namespace zelok
