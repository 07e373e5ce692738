#include "system/line_file.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "error/run_error.h"
#include "system/os.h"

namespace zelok {

namespace {

constexpr int carriage_return = 0x0D;
constexpr int line_feed = 0x0A;
/// The end mark of a text file: nothing from it on is ever delivered.
constexpr int end_mark = 0x1A;

/// The LineFiles between their open and their close. One thread.
std::size_t open_files = 0;

}  // namespace

LineFile::LineFile(const Text& name, OpenMode mode, std::initializer_list<const LineFile*> others)
    : name_(name), mode_(mode) {
  // A name with a zero byte in it would open a shorter name.
  if (name_.empty()) throw RunError(ErrorCode::bad_file_name, open_step(mode_), name_, "empty name");
  if (name_.find('\0') != Text::npos) {
    throw RunError(ErrorCode::bad_file_name, open_step(mode_), name_, "zero byte in the name");
  }
  const os::OpenedFile opened = os::open_file(name_, mode_);
  handle_ = opened.handle;
  identity_ = opened.identity;
  ++open_files;
  try {
    // A file written under a second name would let whoever holds that name
    // read or change what is written; a request file may have others (a
    // mailbox may link its batch in).
    if (mode_ != OpenMode::read && opened.links != 1) {
      throw RunError(ErrorCode::path_file_access_error, open_step(mode_), name_,
                     opened.links == 0 ? "it was removed while it was opened"
                                       : "it has " + std::to_string(opened.links) + " hard links");
    }
    // A reply file that is the request file under another name would be
    // emptied before it is read, or feed on its own replies.
    for (const LineFile* other : others) {
      if (other->identity() == identity_) {
        throw RunError(ErrorCode::path_file_access_error, open_step(mode_), name_,
                       "it is the same file as " + other->name());
      }
    }
    if (mode_ == OpenMode::write) os::empty_file(handle_, name_);
    if (mode_ == OpenMode::read) fill();
  } catch (...) {
    close();
    throw;
  }
}

LineFile::LineFile(const Text& name, OpenMode mode, StandardStream stream)
    : name_(name), mode_(mode), handle_(os::standard_handle(stream)), owns_handle_(false) {
  ++open_files;
  if (mode_ == OpenMode::read) {
    try {
      fill();
    } catch (...) {
      close();
      throw;
    }
  }
}

LineFile::~LineFile() { close(); }

void LineFile::require_mode(bool reading) const {
  const FileStep step = reading ? FileStep::read : FileStep::write;
  if (reading != (mode_ == OpenMode::read)) {
    throw RunError(ErrorCode::bad_file_mode, step, name_,
                   reading ? "not open for reading" : "not open for writing");
  }
  if (handle_ == os::no_handle) throw RunError(ErrorCode::internal_error, step, name_, "already closed");
}

void LineFile::fill() {
  pos_ = 0;
  len_ = static_cast<int>(os::read_some(handle_, name_, block_, block_size));
  eof_ = len_ == 0;
}

int LineFile::peek_next_block() {
  require_mode(true);
  if (pos_ == len_ && !eof_) fill();
  if (pos_ == len_) return -1;
  return static_cast<unsigned char>(block_[pos_]);
}

void LineFile::write_bytes(const char* bytes, std::size_t count) {
  require_mode(false);
  if (count == 0) return;
  const std::size_t written = os::write_some(handle_, name_, bytes, count);
  // The system gives no reason for a write it takes in part; a full disk
  // or a file-size limit is what does it.
  if (written < count) {
    throw RunError(ErrorCode::disk_full, FileStep::write, name_,
                   "only " + std::to_string(written) + " of " + std::to_string(count) +
                       " bytes written");
  }
}

void LineFile::sync() {
  require_mode(false);
  os::flush_file(handle_, name_);
}

void LineFile::close() noexcept {
  if (handle_ == os::no_handle) return;
  --open_files;
  if (owns_handle_) os::close_file(handle_);
  handle_ = os::no_handle;
  // What is left in the block is not delivered any more: a closed file is not read.
  pos_ = len_ = 0;
}

std::unique_ptr<LineFile> open_line_file(const Text& name, OpenMode mode,
                                         std::initializer_list<const LineFile*> others) {
  return std::make_unique<LineFile>(name, mode, others);
}

std::unique_ptr<LineFile> open_standard_stream(StandardStream stream) {
  if (stream == StandardStream::input) {
    return std::make_unique<LineFile>("standard input", OpenMode::read, stream);
  }
  return std::make_unique<LineFile>(stream == StandardStream::output ? "standard output" : "standard error",
                                    OpenMode::write, stream);
}

namespace {

// A longer line is cut at the longest line, and the rest of it, up to its
// line end, is passed over: the line is one line, as it is to the mailbox
// that wrote it, so no text after the cut can start a line of its own (a
// closing line the mailbox never saw). The line end is found by the same
// rules as in a line: a carriage return ends it unless it follows a line
// feed; the end mark and the physical end stop the search unread. `last`
// is the line's last byte. True when the rest held a line feed; `last_part`
// is then what the rest held after its last one, up to the longest line.
bool pass_over_rest_of_line(LineFile& file, int last, Text& last_part) {
  bool line_feed_seen = false;
  last_part.clear();
  for (;;) {
    const int next = file.peek();
    if (next < 0 || next == end_mark) return line_feed_seen;
    file.advance();
    if (next == carriage_return && last != line_feed) break;
    if (next == line_feed) {
      line_feed_seen = true;
      last_part.clear();
    } else if (last_part.size() < static_cast<std::size_t>(LineFile::max_line_length)) {
      last_part.push_back(static_cast<char>(next));
    }
    last = next;
  }
  while (file.peek() == line_feed) file.advance();
  return line_feed_seen;
}

}  // namespace

Text read_line(LineFile& file) {
  Text line;
  read_line(file, line);
  return line;
}

void read_line(LineFile& file, Text& line) {
  line.clear();
  file.passed_over_line_feed_ = false;
  for (;;) {
    const int next = file.peek();
    if (next < 0 || next == end_mark) {
      if (line.empty()) {
        throw RunError(ErrorCode::input_past_end, FileStep::read, file.name(), "no line left");
      }
      return;  // the end mark stays unread
    }
    file.advance();
    // A carriage return right after a line feed is data; any other one ends the line.
    if (next == carriage_return && (line.empty() || line.back() != '\n')) break;
    line.push_back(static_cast<char>(next));
    if (line.size() == static_cast<std::size_t>(LineFile::max_line_length)) {
      file.passed_over_line_feed_ = pass_over_rest_of_line(file, next, file.passed_over_last_part_);
      return;
    }
  }
  while (file.peek() == line_feed) file.advance();
}

bool at_end(LineFile& file) {
  const int next = file.peek();
  return next < 0 || next == end_mark;
}

void write_text(LineFile& file, const Text& text) { file.write_bytes(text.data(), text.size()); }

void end_line(LineFile& file) { file.write_bytes("\r\n", 2); }

// Each file, then each directory that names one of them, once: files that
// share a directory share its flush (why the directory is flushed at all is
// told where the system does it, os::flush_directory_of).
void sync_files(const std::vector<LineFile*>& files) {
  for (LineFile* file : files) file->sync();
  std::vector<Text> flushed;
  for (LineFile* file : files) {
    const Text directory = os::directory_of(file->name());
    if (std::ranges::find(flushed, directory) != flushed.end()) continue;
    os::flush_directory_of(file->name());
    flushed.push_back(directory);
  }
}

void check_still_named(const std::vector<const LineFile*>& files) {
  for (const LineFile* file : files) {
    const std::optional<os::FileIdentity> named = os::named_file(file->name(), FileStep::flush);
    if (named == file->identity()) continue;
    throw RunError(ErrorCode::path_file_access_error,
                   file->name() + (named ? " was replaced during the run" : " was removed or renamed during the run"));
  }
}

bool names_a_file(const Text& name) { return os::named_file(name, FileStep::open).has_value(); }

bool delete_file(const LineFile& file, const Text& spare) { return delete_file(file, file.name(), spare); }

bool delete_file(const LineFile& file, const Text& name, const Text& spare) {
  return os::remove_opened_file(file.handle(), name, file.identity(), spare);
}

void rename_file(const Text& from, const Text& to) { os::rename_to_new_name(from, to); }

bool rename_opened(const LineFile& file, const Text& to) {
  return os::rename_opened_file(file.handle(), file.name(), file.identity(), to);
}

std::size_t open_file_count() noexcept { return open_files; }

}  // namespace zelok
