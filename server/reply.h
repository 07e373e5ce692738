#pragma once

#include <optional>
#include <vector>

#include "geo/bearing.h"
#include "server/body_line.h"
#include "server/header.h"
#include "server/run_state.h"

namespace zelok {

// The lines of the reply file, each from what it shows: the one place
// where a reply line is made, by one rule for every text it echoes (left
// out: every byte that is, or becomes without its eighth bit, a control
// byte; cut: whatever would pass the 255th byte). Each is written piece by
// piece, one system write per piece, and finished with the line end.
void write_send_line(const ReplyWriter& writer);
void write_title_line(const ReplyWriter& writer);
void write_rule_line(LineFile& reply);
void write_total_line(LineFile& reply, float total_km);
void write_empty_line(LineFile& reply);
/// The reference line for the reference text `text` at `point`.
void write_reference_line(LineFile& reply, const Text& text, const GeoPoint& point);
/// The distance line from the reference `reference` to the target
/// `target`, with the bearing after the distance where there is one
/// (--bearings).
void write_distance_line(LineFile& reply, const Text& reference, const Text& target, float distance_km,
                         const std::optional<Bearing>& bearing = std::nullopt);
void write_error_line(LineFile& reply, const Text& line);
void write_signature_line(const ReplyWriter& writer);
void write_closing_line(LineFile& reply);

/// Something that an answer did which a dry run tells the operator.
struct AnswerNote {
  enum class Kind {
    /// The title line named no mailbox: the reply goes to the own call sign.
    title_names_no_mailbox,
    /// A reference gave no position: its distances are measured from the
    /// last one that did.
    reference_gives_no_position,
    /// The request ended with lines answered by an error line.
    error_lines,
  };
  Kind kind = Kind::error_lines;
  int request_number = 0;
  Text sender_call;
  /// The title line, or the reference.
  Text text;
  /// The mailbox that the reply goes to, or the last reference that gave a
  /// position (empty while none has).
  Text instead;
  int error_lines = 0;
};
using AnswerNotes = std::vector<AnswerNote>;

// What a request is answered with, each answer from the run state's place
// in the batch: the reply lines written, the run's counts kept, and what a
// dry run tells the operator given back.

/// A request's header: the sender and the mailbox taken from its lines,
/// the reply's send and title lines and the log request line written.
AnswerNotes start_request(RunState& state, const HeaderLines& lines);
/// The body line `line`: the one writer of what a body line is answered
/// with. Free text passed over is neither answered nor counted among the
/// lines answered.
AnswerNotes answer_body_line(RunState& state, const BodyLine& line);
/// The end of the current request's reply, as at its closing line.
AnswerNotes end_request(const RunState& state);
/// Each request of `text`, written with line feeds alone: its parts up to
/// each closing line, and what is left after the last one, each answered
/// to the sender and the mailbox that its first two parts name, with one
/// error line showing it.
AnswerNotes answer_line_feed_requests(RunState& state, const Text& text);

}  // namespace zelok
