#include "server/run_server.h"

#include <new>

#include "primitives/host.h"
#include "primitives/line_file.h"
#include "primitives/run_error.h"
#include "server/body_line.h"
#include "server/header.h"
#include "server/run_state.h"

namespace zelok {

namespace {

void settle_own_call(RunState& state, int argc, const char* const* argv) {
  const Text tail = command_tail(argc, argv);
  Text blank_free = tail;
  // Blanks that the command line carries inside or after the call stay in it.
  if (strip_spaces(blank_free)) state.own_call = tail;
}

void write_block_total(RunState& state) {
  write_rule_line(state);
  write_total_line(state);
}

void write_request_end(RunState& state) {
  write_block_total(state);
  write_empty_line(state);
  write_signature_line(state);
  write_closing_line(state);
}

void answer_body_line(RunState& state) {
  switch (state.line_kind) {
    case LineKind::reference:
      if (state.reference_count > 0) {
        write_block_total(state);
        state.block_total_km = 0.0f;
      }
      write_empty_line(state);
      write_reference_line(state);
      state.reference_text = state.current_line;
      ++state.reference_count;
      break;
    case LineKind::end_of_request:
      write_request_end(state);
      break;
    case LineKind::target: {
      // The total sums the unrounded distances, each a whole number plus one
      // half, and is rounded once: it can show less than the sum of the
      // figures above it. Users know the rule; keep it.
      const float distance_km = write_distance_line(state);
      state.block_total_km =
          store_single(Extended(state.block_total_km) + distance_km);
      break;
    }
    case LineKind::none:
      if (!state.current_line.empty()) write_error_line(state);
      break;
  }
}

void run_batch(RunState& state, int argc, const char* const* argv) {
  settle_own_call(state, argc, argv);
  state.request_file = open_line_file(request_file_name, OpenMode::read);
  state.reply_file = open_line_file(reply_file_name, OpenMode::write);
  state.log_file = open_line_file(log_file_name, OpenMode::append);
  state.line_kind = LineKind::end_of_request;

  while (!at_end(*state.request_file)) {
    if (state.line_kind == LineKind::end_of_request) {
      if (!read_header(state)) break;  // a lone last line is not a request
      state.block_total_km = 0.0f;
      state.reference_count = 0;
      state.line_kind = LineKind::none;  // the request stays open up to its closing line
      continue;
    }
    read_body_line(state);
    answer_body_line(state);
  }
  // The file ended inside a request: its reply is finished as at a closing
  // line, so that every reply the mailbox takes in is a whole message.
  if (state.line_kind != LineKind::end_of_request) write_request_end(state);

  // The replies and the log reach stable storage before the requests are
  // deleted: a power loss after the deletion cannot take them back.
  sync_file(*state.reply_file);
  sync_file(*state.log_file);
  delete_file(request_file_name);
  close_all();
}

}  // namespace

int run_server(int argc, const char* const* argv) {
  try {
    RunState state;
    run_batch(state, argc, argv);
    return 0;
  } catch (const RunError& error) {
    return error_trap(error);
  } catch (const std::bad_alloc&) {
    return error_trap(RunError(ErrorCode::out_of_string_space));
  }
}

}  // namespace zelok
