#include "server/run_state.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/clock.h"
#include "system/os.h"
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

void write_log_request_line(const ReplyWriter& writer) {
  if (!writer.log) return;
  LineFile& log = *writer.log;
  const std::tm now = os::local_now();  // one reading: a date and time of the same second
  write_text(log, "SP ");
  write_text(log, writer.header.sender_call);
  write_text(log, " @ ");
  write_text(log, writer.header.reply_mailbox);
  write_text(log, "  ");
  write_text(log, date_text(now));
  write_text(log, " ");
  write_text(log, time_text(now));
  end_line(log);
}

void write_log_body_line(LineFile* log, const Text& line) {
  if (log == nullptr) return;
  write_text(*log, line);
  end_line(*log);
}

Text set_aside_name(long long number) {
  return number == 1 ? Text(refused_request_file_name)
                     : Text(refused_request_file_name) + "." + std::to_string(number);
}

long long set_aside_number(const Text& name) {
  const std::string_view base = refused_request_file_name;
  if (name == base) return 1;
  if (!name.starts_with(base) || name.size() <= base.size() + 1 || name[base.size()] != '.') return 0;
  const std::string_view digits = std::string_view(name).substr(base.size() + 1);
  // The names that set_aside_name gives, and only those: no sign, no
  // leading zero, no 1, nothing past the largest count.
  if (digits.size() > 18 || digits.front() == '0' ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  long long number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number >= 2 ? number : 0;
}

std::vector<Text> set_aside_batches(const Text& directory) {
  std::vector<std::pair<long long, Text>> numbered;
  for (const Text& name : os::names_in_directory(directory, FileStep::open)) {
    if (const long long number = set_aside_number(name); number != 0) numbered.emplace_back(number, name);
  }
  std::ranges::sort(numbered);
  std::vector<Text> names;
  for (auto& entry : numbered) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace zelok
