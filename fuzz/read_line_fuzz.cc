// read_line on a file of arbitrary bytes, read to its end. The lines, with
// the line ends between them, give back the file up to its end mark: each
// line of at most 255 bytes, a CR inside one only after an LF, a line
// followed by one CR and the LFs after it (or by the end); a line of 255 is
// the start of a longer one, whose rest up to that line end is passed
// over. Then the end test holds and one more read fails with run error 62.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "error/run_error.h"
#include "fuzz/harness.h"
#include "system/line_file.h"

namespace {

using zelok::Text;
using zelok::fuzz::finding;

constexpr const char* file_name = "lines";

/// The file, by its full name in the private directory.
const std::string& file_path() {
  static const std::string path = zelok::fuzz::private_directory().path + "/" + file_name;
  return path;
}
constexpr char end_mark = '\x1A';

void write_bytes(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0)
    finding("cannot write the file");
}

void check_line(const Text& line) {
  if (line.size() > static_cast<std::size_t>(zelok::LineFile::max_line_length)) finding("a line over 255 bytes");
  if (line.find(end_mark) != Text::npos) finding("the end mark inside a line");
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) finding("a CR inside a line, not after an LF");
}

void read_to_end(zelok::LineFile& file, const std::string& bytes) {
  std::size_t at = 0;  // the bytes delivered or passed over so far
  while (!zelok::at_end(file)) {
    const Text line = zelok::read_line(file);
    check_line(line);
    if (bytes.compare(at, line.size(), line) != 0) finding("a line that is not the next bytes");
    at += line.size();
    if (line.size() == static_cast<std::size_t>(zelok::LineFile::max_line_length)) {
      // The rest of a cut line: up to a CR that does not follow an LF.
      char last = line.back();
      while (at < bytes.size() && !(bytes[at] == '\r' && last != '\n')) last = bytes[at++];
    }
    if (at == bytes.size()) break;
    if (bytes[at] != '\r') finding("a line not followed by a CR");
    ++at;
    while (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  if (at != bytes.size()) finding("the end test holds before the end mark");
  if (!zelok::at_end(file)) finding("the end test does not hold at the end");
  try {
    zelok::read_line(file);
  } catch (const zelok::RunError& error) {
    if (error.code == zelok::ErrorCode::input_past_end) return;
    finding(std::string("a read past the end failed with ") + error.what());
  }
  finding("a read past the end gave a line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zelok::fuzz::make_private_directory("zelok-fuzz-read-line", {file_name});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_bytes(data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto file = zelok::open_line_file(file_path(), zelok::OpenMode::read);
    read_to_end(*file, bytes.substr(0, bytes.find(end_mark)));
  } catch (const zelok::RunError& error) {
    finding(std::string("reading failed: ") + error.what());
  }
  if (zelok::open_file_count() != 0) finding("a file is still open");
  return 0;
}
