#include "server/reply.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/distance.h"
#include "numeric/store.h"
#include "text/number_format.h"

namespace zelok {

namespace {

constexpr const char* degrees_mask = "####.###";
constexpr const char* km_mask = "#####";
constexpr const char* bearing_mask = "###";
/// What the bearing's column says where no heading is the heading: the
/// target at the reference's own point or at its antipode.
constexpr const char* undefined_bearing_text = "any";

// The reply shows positions converted back with this constant, not with the
// pi that turned the locator into radians, so a shown value lies about
// 1.5e-8 of itself below the sub-square centre (JN58TE shows 48.187, not
// 48.188). Users compare these figures with earlier replies; keep it.
constexpr double display_pi = 3.1415927;

// The mailbox's import reads zelok.out line by line, and a line is what its
// own reader says it is. Every text that a reply line echoes (a stranger's
// words over the air, a computed locator, the command line's call sign)
// is written by one rule: every byte whose lower seven bits are below 20h
// or are 7Fh is left out (00h to 1Fh, 7Fh, 80h to 9Fh and FFh), so no
// echoed byte ends, splits or stops a message there (CR, LF, the end mark
// 1Ah, a zero byte), nor becomes one on a path that clears the eighth bit
// (8Dh 8Ah becomes CR LF there, 9Ah the end mark); A0h to FEh, the letters
// of Latin-1 and the code pages, stay. The text is cut at its end so that
// its line, without its CR LF, is at most 255 bytes, the longest line a
// mailbox reads whole. Where a line echoes two texts, the one nearer the
// line's end is kept whole first (the target of a distance line, the
// mailbox of a send line). The log keeps every byte as read.
constexpr std::size_t longest_reply_line = 255;

bool is_left_out(unsigned char c) {
  const unsigned char seven_bit = c & 0x7F;
  return seven_bit < 0x20 || seven_bit == 0x7F;
}

Text without_control_bytes(std::string_view text) {
  if (std::ranges::none_of(text, [](char c) { return is_left_out(static_cast<unsigned char>(c)); }))
    return Text(text);
  Text clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!is_left_out(static_cast<unsigned char>(c))) clean += c;
  return clean;
}

/// One piece of a reply line: a fixed text of the server's own, or an
/// echoed one, which the rule above cleans and cuts.
struct Piece {
  std::string_view text;
  bool echoed = false;
};

Piece echo(const Text& text) { return {text, true}; }

/// Writes a reply line of `pieces`, one system write per piece that holds
/// bytes, and its line end.
void write_pieces(LineFile& file, std::initializer_list<Piece> pieces) {
  std::array<Text, 2> echoed;  // no line echoes more than two texts
  std::size_t room = longest_reply_line;
  std::size_t count = 0;
  for (const Piece& piece : pieces) {
    if (!piece.echoed) {
      room -= std::min(room, piece.text.size());
    } else {
      echoed.at(count++) = without_control_bytes(piece.text);
    }
  }
  // The room that the fixed pieces leave, given from the line's end back.
  for (std::size_t i = count; i-- > 0;) {
    if (echoed[i].size() > room) echoed[i].resize(room);
    room -= echoed[i].size();
  }
  std::size_t next = 0;
  for (const Piece& piece : pieces) {
    const std::string_view bytes = piece.echoed ? std::string_view(echoed[next++]) : piece.text;
    file.write_bytes(bytes.data(), bytes.size());
  }
  end_line(file);
}

// The reference line is the one reply line that begins with an echoed
// text. A mailbox's import reads a line that begins with "/", with "S" and
// a letter or a blank ("/EX" ends the message, "SP" starts one), or with
// a sign such as "*" or "#" as a command or not as text, and imports
// differ in what they pass over first: blanks, control characters,
// no-break and other Unicode spaces, or the eighth bit of every byte. So
// the mark goes by the few bytes that may start a line, never by a list
// of the signs that may not: a reference text that begins with anything
// but a letter other than "S" or a digit (ASCII, so the same with the
// eighth bit cleared) is written after this mark, which no mailbox takes
// for a command; one that begins as a locator does (a letter "A" to "R" or
// a digit) never is.
constexpr const char* command_guard = "'";

bool could_be_read_as_command(const Text& text) {
  if (text.empty()) return false;
  const char first = text[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  const bool digit = first >= '0' && first <= '9';
  return !((letter && first != 'S' && first != 's') || digit);
}

// Degrees for the reply, unrounded in the extended format: the product with
// 360 first, then the quotient by twice the display constant.
Extended display_degrees(double angle_rad) {
  return (Extended(360.0) * angle_rad) / (Extended(2.0) * display_pi);
}

}  // namespace

void write_send_line(const ReplyWriter& writer) {
  write_pieces(*writer.reply, {{"SP "}, echo(writer.header.sender_call), {" @ "}, echo(writer.header.reply_mailbox)});
}

void write_title_line(const ReplyWriter& writer) {
  write_pieces(*writer.reply, {{"RE:QRB-req from "}, echo(writer.own_call)});
}

void write_rule_line(LineFile& reply) { write_pieces(reply, {{"---------------------------------"}}); }

void write_total_line(LineFile& reply, float total_km) {
  write_pieces(reply, {{"                total  "}, {format_using(km_mask, total_km)}, {" km"}});
}

void write_empty_line(LineFile& reply) { end_line(reply); }

void write_reference_line(LineFile& reply, const Text& text, const GeoPoint& point) {
  const Text mark = could_be_read_as_command(text) ? command_guard : "";
  write_pieces(reply, {{mark},
                       echo(text),
                       {"  ------- "},
                       {format_using(degrees_mask, display_degrees(point.latitude_rad))},
                       {format_using(degrees_mask, display_degrees(point.longitude_rad))}});
}

void write_distance_line(LineFile& reply, const Text& reference, const Text& target, float distance_km,
                         const std::optional<Bearing>& bearing) {
  // Without a bearing its pieces are empty, and an empty piece is no write.
  const Text degrees = !bearing            ? Text()
                       : bearing->defined ? format_using(bearing_mask, bearing->degrees)
                                          : Text(undefined_bearing_text);
  write_pieces(reply, {{" QRB  "},
                       echo(reference),
                       {" > "},
                       echo(target),
                       {"  "},
                       {format_using(km_mask, distance_km)},
                       {" km"},
                       {bearing ? "  " : ""},
                       {degrees},
                       {bearing ? " deg" : ""}});
}

void write_error_line(LineFile& reply, const Text& line) {
  write_pieces(reply, {{" ERROR on line '"}, echo(line), {"' !!!"}});
}

void write_signature_line(const ReplyWriter& writer) {
  write_pieces(*writer.reply, {{" ******* GL & 73  from  zeLOK server @ "}, echo(writer.own_call), {" *******"}});
}

void write_closing_line(LineFile& reply) { write_pieces(reply, {{"/EX"}}); }

namespace {

void write_block_total(const RunState& state) {
  write_rule_line(*state.writer.reply);
  write_total_line(*state.writer.reply, state.block.total_km);
}

/// A note about the current request.
AnswerNote note_of(const RunState& state, AnswerNote::Kind kind) {
  AnswerNote note;
  note.kind = kind;
  note.request_number = state.request_number;
  note.sender_call = state.writer.header.sender_call;
  return note;
}

/// The error line that shows `text`, counted for the request and the run.
void answer_with_error_line(RunState& state, const Text& text) {
  write_error_line(*state.writer.reply, text);
  ++state.error_line_count;
  ++state.error_line_total;
}

/// A reference line opens a new block, after the total of the one before it
/// in the request.
AnswerNotes answer_reference(RunState& state, const BodyLine& line) {
  ReferenceBlock& block = state.block;
  LineFile& reply = *state.writer.reply;
  if (block.reference_count > 0) {
    write_block_total(state);
    block.total_km = 0.0f;
  }
  AnswerNotes notes;
  if (line.point) {
    block.reference_point = *line.point;
    block.accepted_reference = line.text;
  } else {
    AnswerNote note = note_of(state, AnswerNote::Kind::reference_gives_no_position);
    note.text = line.text;
    note.instead = block.accepted_reference;
    notes.push_back(note);
  }
  write_empty_line(reply);
  write_reference_line(reply, line.text, block.reference_point);
  block.reference_text = line.text;
  ++block.reference_count;
  return notes;
}

/// A target's distance line, its distance added to the block's total.
void answer_target(RunState& state, const BodyLine& line) {
  ReferenceBlock& block = state.block;
  // The total sums the unrounded distances, each a whole number plus one
  // half, and is rounded once: it can show less than the sum of the
  // figures above it. Users know the rule; keep it.
  const DistanceOrigin& origin = block.origin.origin_of(block.reference_point);
  const float distance_km = qrb_km(origin, line.point->latitude_rad, line.point->longitude_rad);
  std::optional<Bearing> bearing;
  if (state.writer.form.bearings) bearing = initial_bearing(origin, line.point->latitude_rad, line.point->longitude_rad);
  write_distance_line(*state.writer.reply, block.reference_text, line.text, distance_km, bearing);
  block.total_km = store_single(Extended(block.total_km) + distance_km);
}

/// A request written with line feeds alone reads as one line. It is
/// answered, not dropped: the reply goes to the sender and the mailbox that
/// its first two parts name, as they would in its header, and shows the
/// line in one error line, so that the sender learns that the request could
/// not be read.
AnswerNotes answer_line_feed_request(RunState& state, const Text& line) {
  HeaderLines parts;
  const std::size_t first_end = line.find('\n');
  parts.send_line = line.substr(0, first_end);
  if (first_end != Text::npos) {
    const std::size_t title_start = first_end + 1;
    parts.title_line = line.substr(title_start, line.find('\n', title_start) - title_start);
  }
  AnswerNotes notes = start_request(state, parts);
  answer_with_error_line(state, blank_free_upper_case(line));
  const AnswerNotes end = end_request(state);
  notes.insert(notes.end(), end.begin(), end.end());
  return notes;
}

}  // namespace

AnswerNotes start_request(RunState& state, const HeaderLines& lines) {
  ++state.request_number;
  state.error_line_count = 0;
  state.line_total += 2;
  state.writer.header = take_header(lines, state.writer.own_call);
  write_send_line(state.writer);
  write_title_line(state.writer);
  write_log_request_line(state.writer);
  state.block.total_km = 0.0f;
  state.block.reference_count = 0;
  if (state.writer.header.mailbox_named) return {};
  ++state.unnamed_mailbox_total;
  AnswerNote note = note_of(state, AnswerNote::Kind::title_names_no_mailbox);
  note.text = lines.title_line;
  note.instead = state.writer.own_call;
  return {note};
}

AnswerNotes end_request(const RunState& state) {
  write_block_total(state);
  write_empty_line(*state.writer.reply);
  write_signature_line(state.writer);
  write_closing_line(*state.writer.reply);
  if (state.error_line_count == 0) return {};
  AnswerNote note = note_of(state, AnswerNote::Kind::error_lines);
  note.error_lines = state.error_line_count;
  return {note};
}

AnswerNotes answer_body_line(RunState& state, const BodyLine& line) {
  AnswerNotes notes;
  switch (line.kind) {
    case LineKind::free_text:
      return notes;
    case LineKind::reference:
      notes = answer_reference(state, line);
      break;
    case LineKind::end_of_request:
      notes = end_request(state);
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
  return notes;
}

AnswerNotes answer_line_feed_requests(RunState& state, const Text& text) {
  AnswerNotes notes;
  Text request;
  std::size_t start = 0;
  auto answer = [&] {
    const AnswerNotes answered = answer_line_feed_request(state, request);
    notes.insert(notes.end(), answered.begin(), answered.end());
    request.clear();
  };
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const Text part = text.substr(start, end - start);
    const Text taken = blank_free_upper_case(part);
    if (!request.empty() || !taken.empty()) request += request.empty() ? part : "\n" + part;
    if (!request.empty() && is_closing_line(taken)) answer();
    if (end == Text::npos) break;
    start = end + 1;
  }
  if (!request.empty()) answer();
  return notes;
}

}  // namespace zelok
