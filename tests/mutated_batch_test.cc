// Randomly changed batches, each answered in this process by the dry run,
// whose standard output is byte for byte the reply file of a run: whatever
// a stranger's bytes, the reply keeps the shape the mailbox's import relies
// on (whole messages, no control byte inside a line, no line over 255
// bytes, no line but the send and closing lines that an import could read
// as a command), and the only batch refused is one written with line feeds
// alone, of which nothing is written.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "server/run_server.h"
#include "tests/end_to_end.h"
#include "tests/hostile_requests.h"
#include "tests/reply_shape.h"
#include "tests/shrunk_run.h"
#include "tests/xorshift.h"

namespace {

using namespace zelok::end_to_end;

/// Under an emulator every run is tens of times slower: a tenth of the
/// batches there, and the test says so.
constexpr int native_changed_batches = 20000;
const int changed_batches = std::string(ZELOK_EMULATOR).empty() ? native_changed_batches : native_changed_batches / 10;

/// Standard input, output and error of this process put on files for one
/// call, and given back after it.
class StandardStreamsOnFiles {
 public:
  StandardStreamsOnFiles(const fs::path& input, const fs::path& output, const fs::path& errors) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int error = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::dup(fd);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(error, 2);
    for (const int fd : {in, out, error}) ::close(fd);
  }
  ~StandardStreamsOnFiles() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
  }
  StandardStreamsOnFiles(const StandardStreamsOnFiles&) = delete;
  StandardStreamsOnFiles& operator=(const StandardStreamsOnFiles&) = delete;

 private:
  std::array<int, 3> saved_{};
};

/// Bits of requests that the changes put in: coordinates that give any
/// byte as a locator character, the end mark, a zero byte, closing and send
/// lines, lines at and past the longest line, lone line feeds, references
/// that begin with a sign, bytes that become control bytes without their
/// eighth bit, a request written with line feeds alone.
const std::vector<std::string> insertions = {
    "\r\n!0!-960\r\n", "\r\n!-475!0\r\n", "\r\n!0!-1470\r\n", "\r\n!-265!-830\r\n", "\r\n!3000!-6000\r\n",
    "\x1A", std::string(1, '\0'), "\r\n/EX\r\n", "\r\nSP QRB @ QX1ABC < QX9VIC\r\nQX9BBS\r\n",
    std::string(255, 'A') + "/EX", std::string(239, 'A'), "\n", "\r", "*\x85/EX\r\n", "*\xC2\xA0/EX\r\n",
    "\x7F", "\t", "\r\n****\r\n", "\r\n*#1\r\n", "\x8D\x8A", "\x9A", "\xFF",
    "\r\nSP QRB @ QX1ABC < QX9LFA\nQX9BBS\n*JO62QM\n/EX\n",
};

std::string changed(const std::string& seed, zelok::Xorshift& random) {
  std::string bytes = seed;
  for (int edits = 1 + random.below(6); edits > 0; --edits) {
    const std::size_t at = bytes.empty() ? 0 : static_cast<std::size_t>(random.next() % (bytes.size() + 1));
    switch (random.below(5)) {
      case 0:  // one byte of any value
        if (at < bytes.size()) bytes[at] = static_cast<char>(random.below(256));
        break;
      case 1:  // a piece taken out
        bytes.erase(at, static_cast<std::size_t>(random.below(40)));
        break;
      case 2:  // a piece repeated
        bytes.insert(at, bytes.substr(at, static_cast<std::size_t>(random.below(300))));
        break;
      default:
        bytes.insert(at, insertions[static_cast<std::size_t>(random.below(static_cast<int>(insertions.size())))]);
        break;
    }
  }
  return bytes;
}

std::vector<std::string> seeds() {
  std::vector<std::string> batches;
  for (const char* name : {"distances", "references", "headers", "closing_lines", "coordinates", "positions",
                           "forged_commands", "line_breaks_in_echoes", "request_without_reference", "lf_body"}) {
    batches.push_back(fixture(std::string(name) + ".in"));
  }
  std::ostringstream hostile;
  zelok::write_hostile_requests(hostile, 120);
  batches.push_back(hostile.str());
  return batches;
}

TEST(MutatedBatchTest, EveryReplyKeepsTheShapeTheImportReliesOn) {
  Scratch scratch;
  const fs::path input = scratch / "batch";
  const fs::path output = scratch / "reply";
  const fs::path errors = scratch / "errors";
  const std::vector<std::string> batches = seeds();
  zelok::Xorshift random;
  int refused = 0;
  for (int i = 0; i < changed_batches; ++i) {
    const std::string requests = changed(batches[static_cast<std::size_t>(i) % batches.size()], random);
    write_file(input, requests);
    int status;
    {
      const StandardStreamsOnFiles streams(input, output, errors);
      status = zelok::dry_run("QX1ABC");
    }
    const std::string reply = read_file(output).value_or("<none>");
    if (status == 0) {
      const zelok::ReplyShape shape = zelok::read_reply_shape(reply);
      ASSERT_EQ(shape.fault, "") << "changed batch " << i << ":\n" << requests;
    } else {
      ASSERT_EQ(status, 1) << "changed batch " << i;
      ASSERT_EQ(reply, "") << "changed batch " << i << " was refused after its reply was begun";
      ASSERT_TRUE(read_file(errors).value_or("").ends_with("refused: its lines end with LF, not CR LF\n"))
          << "changed batch " << i << ": " << read_file(errors).value_or("");
      ++refused;
    }
  }
  RecordProperty("refused_batches", std::to_string(refused));
  zelok::report_count("changed_batches", "changed batches", changed_batches, native_changed_batches);
}

}  // namespace
