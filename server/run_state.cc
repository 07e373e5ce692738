#include "server/run_state.h"

#include "system/host.h"
#include "system/os.h"
#include "text/number_format.h"

namespace zelok {

namespace {

constexpr const char* degrees_mask = "####.###";
constexpr const char* km_mask = "#####";

// The reply shows positions converted back with this constant, not with the
// pi that turned the locator into radians, so a shown value lies about
// 1.5e-8 of itself below the sub-square centre (JN58TE shows 48.187, not
// 48.188). Users compare these figures with earlier replies; keep it.
constexpr double display_pi = 3.1415927;

// Texts that a reply line echoes come from strangers over the air or from
// the command line. A CR or LF inside them would split the line in the file
// the mailbox imports and could forge a send line or "/EX" there, so those
// two bytes are left out. The log keeps every byte as read.
void write_echo(LineFile& file, const Text& text) {
  if (text.find_first_of("\r\n") == Text::npos) {
    write_text(file, text);
    return;
  }
  Text clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  write_text(file, clean);
}

// The reference line is the one reply line that begins with a stranger's
// text. A mailbox's import reads a line that begins with "/" or with "S"
// and a letter as a command ("/EX" ends the message, "SP" starts one), and
// some pass over blanks and control characters first; so a reference text
// that begins with either, or with a control character, is written after
// this mark, which no mailbox takes for a command. Locators begin with a
// letter A to R or a digit and are never marked.
constexpr const char* command_guard = "'";

bool could_be_read_as_command(const Text& text) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return first == '/' || first == 'S' || first == 's' || first < 0x20 || first == 0x7F;
}

// A line of one piece.
void write_line(LineFile& file, const Text& text) {
  write_text(file, text);
  end_line(file);
}

// A line of a text, an echoed text and a text.
void write_echo_line(LineFile& file, const Text& before, const Text& echoed, const Text& after) {
  write_text(file, before);
  write_echo(file, echoed);
  write_text(file, after);
  end_line(file);
}

// Degrees for the reply, unrounded in the extended format: the product with
// 360 first, then the quotient by twice the display constant.
Extended display_degrees(double angle_rad) {
  return (Extended(360.0) * angle_rad) / (Extended(2.0) * display_pi);
}

}  // namespace

void write_send_line(const ReplyWriter& writer) {
  LineFile& reply = *writer.reply;
  write_text(reply, "SP ");
  write_echo(reply, writer.sender_call);
  write_text(reply, " @ ");
  write_echo(reply, writer.reply_mailbox);
  end_line(reply);
}

void write_title_line(const ReplyWriter& writer) {
  write_echo_line(*writer.reply, "RE:QRB-req from ", writer.own_call, "");
}

void write_rule_line(LineFile& reply) { write_line(reply, "---------------------------------"); }

void write_total_line(LineFile& reply, float total_km) {
  write_text(reply, "                total  ");
  write_text(reply, format_using(km_mask, total_km));
  write_text(reply, " km");
  end_line(reply);
}

void write_empty_line(LineFile& reply) { end_line(reply); }

void write_reference_line(LineFile& reply, const Text& text, const GeoPoint& point) {
  if (could_be_read_as_command(text)) write_text(reply, command_guard);
  write_echo(reply, text);
  write_text(reply, "  ------- ");
  write_text(reply, format_using(degrees_mask, display_degrees(point.latitude_rad)));
  write_text(reply, format_using(degrees_mask, display_degrees(point.longitude_rad)));
  end_line(reply);
}

void write_distance_line(LineFile& reply, const Text& reference, const Text& target, float distance_km) {
  write_text(reply, " QRB  ");
  write_echo(reply, reference);
  write_text(reply, " > ");
  write_echo(reply, target);
  write_text(reply, "  ");
  write_text(reply, format_using(km_mask, distance_km));
  write_text(reply, " km");
  end_line(reply);
}

void write_error_line(LineFile& reply, const Text& line) {
  write_echo_line(reply, " ERROR on line '", line, "' !!!");
}

void write_signature_line(const ReplyWriter& writer) {
  write_echo_line(*writer.reply, " ******* GL & 73  from  zeLOK server @ ", writer.own_call, " *******");
}

void write_closing_line(LineFile& reply) { write_line(reply, "/EX"); }

void write_log_request_line(const ReplyWriter& writer) {
  if (!writer.log) return;
  LineFile& log = *writer.log;
  const std::tm now = os::local_now();  // one reading: a date and time of the same second
  write_text(log, "SP ");
  write_text(log, writer.sender_call);
  write_text(log, " @ ");
  write_text(log, writer.reply_mailbox);
  write_text(log, "  ");
  write_text(log, date_text(now));
  write_text(log, " ");
  write_text(log, time_text(now));
  end_line(log);
}

void write_log_body_line(LineFile* log, const Text& line) {
  if (log != nullptr) write_line(*log, line);
}

}  // namespace zelok
