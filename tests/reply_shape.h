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

/// True when a mailbox's import could read `line` as a command: after any
/// blanks and control characters it begins with "/" or with "S" and a letter.
inline bool reads_as_command(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (static_cast<unsigned char>(line[at]) <= 0x20 || line[at] == 0x7F)) ++at;
  const std::string_view rest = line.substr(at);
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return rest.starts_with('/') || (rest.size() >= 2 && (rest[0] == 'S' || rest[0] == 's') && is_letter(rest[1]));
}

/// Reads `bytes` as a sequence of whole replies: each a send line ("SP ",
/// then " @ " further on), a title line ("RE:QRB-req from "), its body and
/// a line "/EX"; every line ended by CR LF, with no CR or LF inside it, and
/// no line but the send line and the closing line one that a mailbox could
/// read as a command.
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
    if (line.find_first_of("\r\n") != std::string_view::npos) return broken("CR or LF inside a line");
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
