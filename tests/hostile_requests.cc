#include "tests/hostile_requests.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zelok {

namespace {

/// splitmix64: a small generator whose sequence is the same everywhere.
class Random {
 public:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  /// 0 to n - 1.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <std::size_t N>
  const char* pick(const std::array<const char*, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_ = 0x5A454C4F4Bu;
};

constexpr char end_mark = '\x1A';

/// Any byte that neither ends a line nor the file, and no "/": a line made
/// of these begins with no "/EX" wherever it is cut. With `line_feeds`
/// false, no line feed either.
char loose_byte(Random& random, bool line_feeds = true) {
  for (;;) {
    const char c = static_cast<char>(random.below(256));
    if (c != '\r' && c != end_mark && c != '/' && (line_feeds || c != '\n')) return c;
  }
}

std::string loose_bytes(Random& random, std::size_t count, bool line_feeds = true) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += loose_byte(random, line_feeds);
  return bytes;
}

/// Raises or lowers letters at random and puts blanks between characters.
std::string scramble(Random& random, const std::string& text) {
  std::string out;
  for (char c : text) {
    if (random.one_in(6)) out += ' ';
    if (c >= 'A' && c <= 'Z' && random.one_in(2)) c = static_cast<char>(c + ('a' - 'A'));
    out += c;
  }
  if (random.one_in(4)) out += "   ";
  return out;
}

std::string locator(Random& random) {
  std::string text;
  text += static_cast<char>('A' + random.below(18));
  text += static_cast<char>('A' + random.below(18));
  text += static_cast<char>('0' + random.below(10));
  text += static_cast<char>('0' + random.below(10));
  text += static_cast<char>('A' + random.below(24));
  text += static_cast<char>('A' + random.below(24));
  return text;
}

std::string degrees(Random& random, int limit) {
  char text[32];
  const double value = (static_cast<double>(random.below(2000001)) / 1000000.0 - 1.0) * limit;
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random.below(7)), value);
  return text;
}

std::string send_line(Random& random) {
  static constexpr std::array<const char*, 8> forms = {
      "SP QRB @ QX1ABC < QX2DEF", "SP QRB @ QX1ABC <QX2DEF", "SP QRB", "", "<", "SP QRB < \t QX\x01Y Z",
      "SP QRB @ QX1ABC <  ", "sp qrb @ qx1abc < qx9lower"};
  // A send line that holds a line feed holds requests written with line
  // feeds alone, which are answered each: the mailbox's own send lines
  // never do, and the requests of such a line are put in on purpose below.
  if (random.one_in(10)) return loose_bytes(random, random.below(300), false);
  return random.pick(forms);
}

/// A request written with line feeds alone, which a mailbox exports as it
/// holds it: its last line feed is followed by the next request's send line.
constexpr const char* line_feed_request = "SP QRB @ QX1ABC < QX2LFA\nQX3BBS\n*JO62QM\nJN58TD\n/EX\n";

std::string title_line(Random& random) {
  static constexpr std::array<const char*, 10> forms = {
      "QX3BBS", "qx3bbs", "QX3 BBS", "QX3-BBS", "QX3BBS-1", "", "   ", "Hello, please reply", "Q1", "QX3BBS.#EU"};
  if (random.one_in(10)) return loose_bytes(random, random.below(300));
  return random.pick(forms);
}

std::string reference_line(Random& random) {
  // Coordinates off the globe give locators of any byte value: 1Ah, a zero
  // byte, a blank or "/" first.
  static constexpr std::array<const char*, 24> odd_coordinates = {
      "!", "!!", "!1!", "!60,25", "!!25", "!12!", "!1!2!3", "!-0!-0", "!48.1N!11.6E", "!-741!0",
      "!0!3640", "!0!700000", "!1e300!1e300", "!1E4000!5", "!123456789012345678901234!5",
      "!&HFFFF!&H8000", "!90!180", "!-90!-180", "!1D306!-1D306", "!.!-.", "!0!-960", "!-475!0",
      "!0!-1470", "!-265!-830"};
  // First bytes that some import passes over, or reads with its eighth bit
  // cleared, before a command.
  static constexpr std::array<const char*, 6> high_starts = {
      "*\x85/EX", "*\xA0/EX", "*\xC2\xA0/EX", "*\xAF" "EX", "*\xE2\x80\x83SP QX9ABC", "*\xD3P"};
  switch (random.below(8)) {
    case 0: return "*";
    case 1: return random.pick(odd_coordinates);
    case 2: return "!" + degrees(random, 90) + "!" + degrees(random, 180);
    case 3: return "*" + loose_bytes(random, random.below(12));
    case 4: return "!" + degrees(random, 3000) + "!" + degrees(random, 6000);
    case 5: return random.pick(high_starts);
    default: return "*" + scramble(random, locator(random));
  }
}

std::string every_byte_value() {
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    if (c != end_mark) bytes += static_cast<char>(c);
  return bytes;
}

std::string body_line(Random& random) {
  static constexpr std::array<const char*, 14> odd_lines = {
      "JO6", "JO62QMX", "12AB34", "J@05AA", "ZZ99ZZ", "SP QRB @ QX1ABC < QX2DEF", "<", "\t",
      "AB\rCD", "JO62QM\nJN58TD", "123456789012345678901234567890", "1E306", "&HFFFF", "EX/"};
  switch (random.below(16)) {
    case 0: return reference_line(random);
    case 1: return "";
    case 2: return std::string(random.below(40), ' ');
    case 3: return random.pick(odd_lines);
    case 4: return loose_bytes(random, 256 + random.below(1200));
    case 5: return std::string(256 + random.below(600), random.one_in(2) ? ' ' : 'x');
    case 6: {
      std::string controls;
      for (std::size_t i = random.below(40); i > 0; --i) {
        const char c = static_cast<char>(random.below(32));
        if (c != '\r' && c != end_mark) controls += c;
      }
      return controls;
    }
    case 7: return every_byte_value();
    case 8: return loose_bytes(random, random.below(60));
    case 9: return "Hello, please send me the distances. 73!";
    // The longest line, and a closing line right after the cut: one line,
    // whose rest is passed over, so the request goes on.
    case 10: return std::string(255 - random.below(20), 'A') + (random.one_in(2) ? "/EX" : "");
    default: return scramble(random, locator(random));
  }
}

std::string closing_line(Random& random) {
  static constexpr std::array<const char*, 6> forms = {"/EX", "/ex", " / e x", "/EXIT", "/Ex 73", "/EX"};
  return random.pick(forms);
}

}  // namespace

HostileBatch write_hostile_requests(std::ostream& out, std::size_t line_count) {
  Random random;
  HostileBatch batch;
  auto line = [&](std::string text) {
    // A CR right after an LF is data: a line that ended with an LF would run
    // on into the next one and could swallow a closing line.
    if (text.ends_with('\n')) text += '.';
    out << text << "\r\n";
    ++batch.lines;
  };
  while (batch.lines < line_count) {
    std::string send = send_line(random);
    // Not first, where it refuses the batch, nor before an empty send line,
    // whose carriage return would follow the line feed and be data.
    if (batch.requests > 0 && !send.empty() && random.one_in(20)) {
      send = line_feed_request + send;
      ++batch.requests;
    }
    line(send);
    line(title_line(random));
    // Most requests begin with free text, some never name a reference.
    for (std::size_t i = random.below(3); i > 0; --i) line(loose_bytes(random, random.below(80)));
    if (!random.one_in(10)) line(reference_line(random));
    for (std::size_t i = random.below(40); i > 0; --i) line(body_line(random));
    line(closing_line(random));
    ++batch.requests;
  }
  out << end_mark << "SP QRB @ QX1ABC < QX2DEF\r\nQX3BBS\r\n*JO62QM\r\nJN58TD\r\n/EX\r\n";
  return batch;
}

}  // namespace zelok
