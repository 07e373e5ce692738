// The shape of a reply file as the mailbox takes it in, checked without
// knowing the requests: used where the requests are too many or too wild
// to hold an expected reply for them (the soak, the fuzzers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelok {

struct ReplyShape {
  std::size_t replies = 0;  ///< whole replies
  std::string fault;        ///< what breaks the shape; empty when nothing does
};

/// The longest line a mailbox's import reads whole, its CR LF left aside.
inline constexpr std::size_t longest_reply_line = 255;

/// True when `text` begins as a command does: "/", or "S" and a letter or
/// a blank.
inline bool begins_as_command(std::string_view text) {
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return text.starts_with('/') ||
         (text.size() >= 2 && (text[0] == 'S' || text[0] == 's') && (is_letter(text[1]) || text[1] == ' '));
}

/// `text` as an import that clears the eighth bit of every byte reads it.
inline std::string seven_bit(std::string_view text) {
  std::string cleared;
  for (const char c : text) cleared += static_cast<char>(c & 0x7F);
  return cleared;
}

/// True when `c` is a control byte, C0 or 7Fh.
inline bool is_control_byte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

/// How many bytes at the start of `line` an import that passes over white
/// space and control characters passes over: blanks, C0 control characters
/// and 7Fh; C1 control characters and the no-break space as single bytes
/// (Latin-1); and in UTF-8 the C1 characters, the no-break space, the
/// Ogham, en, em and other spaces of U+2000 to U+200A, the line and
/// paragraph separators, the narrow no-break, mathematical and ideographic
/// spaces, and the byte-order mark.
inline std::size_t passed_over_at_start(std::string_view line) {
  auto byte = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0x100u; };
  std::size_t at = 0;
  while (at < line.size()) {
    const unsigned c = byte(at), b1 = byte(at + 1), b2 = byte(at + 2);
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) {
      at += 1;
    } else if (c == 0xC2 && b1 >= 0x80 && b1 <= 0xA0) {
      at += 2;
    } else if ((c == 0xE1 && b1 == 0x9A && b2 == 0x80) ||
               (c == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
               (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (c == 0xE3 && b1 == 0x80 && b2 == 0x80) ||
               (c == 0xEF && b1 == 0xBB && b2 == 0xBF)) {
      at += 3;
    } else {
      break;
    }
  }
  return at;
}

/// True when some mailbox's import could read `line` as a command: one that
/// passes over white space and control characters first (Latin-1 or
/// UTF-8), or one that clears the eighth bit of every byte and then passes
/// over blanks and control characters; or one that takes a line beginning
/// with "*" or "#", as it stands or with the eighth bit cleared, for a
/// command or a remark.
inline bool reads_as_command(std::string_view line) {
  if (begins_as_command(line.substr(passed_over_at_start(line)))) return true;
  const std::string cleared = seven_bit(line);
  if (cleared.starts_with('*') || cleared.starts_with('#')) return true;
  std::size_t at = 0;
  while (at < cleared.size() && (cleared[at] == ' ' || is_control_byte(cleared[at]))) ++at;
  return begins_as_command(std::string_view(cleared).substr(at));
}

/// Reads `bytes` as a sequence of whole replies: each a send line ("SP ",
/// then " @ " further on), a title line ("RE:QRB-req from "), its body and
/// a line "/EX"; every line ended by CR LF, at most 255 bytes long without
/// it, with no byte below 20h or 7Fh inside it, nor one that becomes such a
/// byte when the eighth bit is cleared, and no line but the send line and
/// the closing line one that a mailbox could read as a command.
inline ReplyShape read_reply_shape(std::string_view bytes) {
  ReplyShape shape;
  std::size_t line_in_reply = 0;  // 0: a send line is due
  std::size_t line_number = 0;
  auto broken = [&](const char* what) {
    shape.fault = std::string(what) + " at line " + std::to_string(line_number);
    return shape;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    ++line_number;
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string_view::npos) return broken("a line without its line end");
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 2;
    for (const char c : line) {
      if (is_control_byte(c)) return broken("a control byte inside a line");
      if (is_control_byte(static_cast<char>(c & 0x7F)))
        return broken("a byte inside a line that becomes a control byte when the eighth bit is cleared");
    }
    if (line.size() > longest_reply_line) return broken("a line over 255 bytes");
    if (line_in_reply == 0 && (!line.starts_with("SP ") || line.find(" @ ") == std::string_view::npos))
      return broken("no send line");
    if (line_in_reply == 1 && !line.starts_with("RE:QRB-req from ")) return broken("no title line");
    ++line_in_reply;
    if (line_in_reply > 2 && line == "/EX") {
      ++shape.replies;
      line_in_reply = 0;
    } else if (line_in_reply > 1 && reads_as_command(line)) {
      return broken("a line that reads as a command");
    }
  }
  if (line_in_reply != 0) return broken("a reply without its closing line");
  return shape;
}

}  // namespace zelok
