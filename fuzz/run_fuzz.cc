// A whole batch run in-process on arbitrary bytes. The input's first line,
// up to a line feed or a zero byte, gives the command-line words (split at
// blanks; a first word --bearings gives the replies their bearings); the
// rest is the request file. An input with neither byte is all request file,
// with no command line.
//
// For every input: the run ends; no file stays open; at status 0 the request
// file is gone and the reply file is whole replies only, each a send line
// ... "/EX", with no CR or LF inside a line, and the log ends with a whole
// line; at status 1 the request file is still there, byte for byte. In this
// private, healthy directory only a request line could fail a run, and none
// may, so status 1 is a finding too, but for the one refusal: a batch
// written with line feeds alone (its first line holds a line feed, or its
// second holds one and runs on to the cut or the end) is refused with no
// reply file or log made. The reply's shape is checked under every import
// model the mailbox may use (tests/reply_shape.h).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "server/command_line.h"
#include "server/run_server.h"
#include "system/line_file.h"
#include "tests/reply_shape.h"

namespace {

using zelok::fuzz::finding;

constexpr const char* request_name = "zelok.in";
constexpr const char* reply_name = "zelok.out";
constexpr const char* log_name = "zelok.log";

std::optional<std::string> contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_requests(const std::string& bytes) {
  std::ofstream out(request_name, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) finding("cannot write the request file");
}

/// The words of a command line, split at every blank: "A  B" gives "A", ""
/// and "B", which the server joins back to the same text.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  if (line.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank - start));
    if (blank == std::string::npos) return words;
    start = blank + 1;
  }
}

void check_normal_end() {
  if (contents(request_name)) finding("status 0, but the request file is still there");
  const std::optional<std::string> reply = contents(reply_name);
  if (!reply) finding("status 0, but there is no reply file");
  const zelok::ReplyShape shape = zelok::read_reply_shape(*reply);
  if (!shape.fault.empty()) finding("reply file: " + shape.fault);
  const std::string log = contents(log_name).value_or("");
  if (!log.empty() && !log.ends_with("\r\n")) finding("the log ends inside a line");
}

/// True when the server must refuse the batch as written with line feeds
/// alone: the first line it reads, the send line, holds a line feed; no
/// later line, a stranger's, decides. A line cut at 255 bytes is one line:
/// its rest, up to its line end, is passed over, and a line feed there
/// counts as one in the line. The line rules are written out again here,
/// apart from the server's.
bool refused_as_line_feeds_only(const std::string& requests) {
  constexpr std::size_t longest_line = 255;
  std::size_t at = 0;
  auto at_end = [&] { return at == requests.size() || requests[at] == '\x1a'; };
  // One line, with every line feed it held where it stood (the part after
  // the cut too); true when a carriage return ended it before any cut.
  auto read = [&](std::string& line, bool& held_line_feed) {
    line.clear();
    held_line_feed = false;
    bool cut = false;
    char last = '\0';  // the last byte taken, before or after the cut
    bool taken = false;
    while (!at_end()) {
      const char c = requests[at++];
      // A carriage return ends the line, unless it follows a line feed.
      if (c == '\r' && !(taken && last == '\n')) {
        while (at < requests.size() && requests[at] == '\n') ++at;
        return !cut;
      }
      taken = true;
      last = c;
      held_line_feed = held_line_feed || c == '\n';
      if (!cut) {
        line += c;
        cut = line.size() == longest_line;
      }
    }
    return false;
  };
  if (at_end()) return false;
  std::string send_line;
  bool held_line_feed = false;
  read(send_line, held_line_feed);
  return held_line_feed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zelok::fuzz::keep_findings_in_start_directory(argc, argv);
  zelok::fuzz::make_private_directory("zelok-fuzz-run", {request_name, reply_name, log_name});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The server works in its current directory; the fuzzer's files stay in theirs.
  const zelok::fuzz::WorkingDirectory private_directory(zelok::fuzz::private_directory().path);
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::string requests = input;
  const std::size_t cut = input.find_first_of(std::string("\n\0", 2));
  if (cut != std::string::npos) {
    words = words_of(input.substr(0, cut));
    requests = input.substr(cut + 1);
  }
  for (const char* name : {request_name, reply_name, log_name}) ::unlink(name);
  write_requests(requests);

  // A first word --bearings gives the replies their bearings, as before a
  // run's call sign.
  zelok::ReplyForm form;
  if (!words.empty() && words.front() == "--bearings") {
    form.bearings = true;
    words.erase(words.begin());
  }
  std::vector<const char*> argv{"zelok"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  if (zelok::open_file_count() != 0) finding("a file is open before the run");
  const int status =
      zelok::run_server(zelok::own_call_of(static_cast<int>(argv.size() - 1), argv.data()), false, form);
  if (zelok::open_file_count() != 0) finding("a file is still open after the run");

  const bool refused = refused_as_line_feeds_only(requests);
  if (status == 0) {
    if (refused) finding("status 0 for a batch written with line feeds alone");
    check_normal_end();
  } else if (status == 1) {
    if (contents(request_name) != requests) finding("status 1, and the request file is not as it was");
    if (!refused) finding("a request file ended the run");
    if (contents(reply_name) || contents(log_name)) finding("a refused batch made a reply file or log");
  } else {
    finding("status " + std::to_string(status));
  }
  return 0;
}
