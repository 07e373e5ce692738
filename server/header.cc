#include "server/header.h"

#include "error/run_error.h"

namespace zelok {

namespace {

// The screening of the title line, by byte value: "0" to "9" is a digit; the
// range "A" to "z", which includes the six signs between "Z" and "a", is a
// letter; everything else adds nothing to the shape.
char pattern_letter(unsigned char c) {
  if (c > '/' && c < ':') return 'N';
  if (c > '@' && c < '{') return 'K';
  return '\0';
}

// The sender is the call after the first "<" of the send line: blanks after
// the "<" are passed over, the call runs to the next blank, and control
// characters inside it are left out. No "<", no sender.
Text sender_from_send_line(const Text& send_line) {
  Text sender;
  const int mark = str_find(send_line, "<");
  if (mark == 0) return sender;
  std::size_t i = static_cast<std::size_t>(mark);  // just after the "<"
  while (i < send_line.size() && send_line[i] == ' ') ++i;
  for (; i < send_line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(send_line[i]);
    if (c == ' ') break;
    if (c > ' ') sender += static_cast<char>(c);
  }
  return sender;
}

/// What `line`, just read from `request`, held after its last line feed,
/// in the part passed over after a cut too; none when it held none.
std::optional<Text> after_last_line_feed(const Text& line, const LineFile& request) {
  if (request.passed_over_line_feed()) return request.passed_over_last_part();
  const std::size_t last = line.rfind('\n');
  if (last == Text::npos) return std::nullopt;
  return line.substr(last + 1);
}

}  // namespace

bool screen_call(Text& text, const Text& own_call) {
  if (!strip_spaces(text)) {
    text = own_call;
    return false;
  }
  Text shape;
  for (char c : text)
    if (const char letter = pattern_letter(static_cast<unsigned char>(c))) shape += letter;

  bool matched = false;
  for (const char* pattern : call_patterns)
    if (str_compare(shape, pattern) == 0) matched = true;
  // An accepted call keeps its case and any sign that adds nothing to its
  // shape (QX2-DEF); the mailbox routes on it as written.
  if (!matched) text = own_call;
  return matched;
}

bool read_header(LineFile& request, HeaderLines& lines) {
  read_line(request, lines.send_line);
  lines.title_line.clear();
  lines.after_line_feeds = after_last_line_feed(lines.send_line, request);
  if (lines.after_line_feeds || at_end(request)) return false;
  read_line(request, lines.title_line);
  return true;
}

RequestHeader take_header(const HeaderLines& lines, const Text& own_call) {
  RequestHeader header;
  header.sender_call = sender_from_send_line(lines.send_line);
  header.reply_mailbox = lines.title_line;
  header.mailbox_named = screen_call(header.reply_mailbox, own_call);
  return header;
}

namespace {

/// True when `line`, the line just read from `request`, held a line feed
/// where it stood in the file, in the part passed over after a cut too.
bool holds_line_feed(const Text& line, const LineFile& request) {
  return line.find('\n') != Text::npos || request.passed_over_line_feed();
}

}  // namespace

/// A file written with line feeds alone reads as long lines that hold
/// them: answering it would send one junk reply and lose every request in
/// it, so such a batch is refused before any file is changed (`refused`).
/// Only the send line decides, the one line of a batch that the mailbox
/// writes itself, whole or cut at the longest line: a title or a body line
/// is a stranger's, and what a stranger writes never keeps the other
/// users' requests from being answered. A title line with a line feed
/// inside is answered as a title, the line feed left out of the reply.
bool read_first_header(LineFile& request, HeaderLines& lines, bool& refused) {
  refused = false;
  if (at_end(request)) return false;
  read_line(request, lines.send_line);
  refused = holds_line_feed(lines.send_line, request);
  lines.title_line.clear();
  const bool whole = !refused && !at_end(request);
  if (whole) read_line(request, lines.title_line);
  return whole;
}

Text line_feed_refusal(const Text& name) { return name + " refused: its lines end with LF, not CR LF"; }

bool read_first_header(LineFile& request, HeaderLines& lines) {
  bool refused = false;
  const bool whole = read_first_header(request, lines, refused);
  if (refused) throw RunError(ErrorCode::bad_file_mode, line_feed_refusal(request.name()));
  return whole;
}

}  // namespace zelok
