#include "primitives/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "primitives/run_error.h"

namespace zelok {

namespace {

constexpr int carriage_return = 0x0D;
constexpr int line_feed = 0x0A;
/// The end mark of a text file: nothing from it on is ever delivered.
constexpr int end_mark = 0x1A;

/// Ordinary files are created readable and writable by all, less the umask.
constexpr mode_t new_file_permissions = 0666;

/// Every LineFile between its open and its close, in the order of opening.
std::vector<LineFile*>& open_files() {
  static std::vector<LineFile*> files;
  return files;
}

/// The directory that holds `name`: its part before the last "/", or the
/// current directory for a bare name.
Text directory_of(const Text& name) {
  const auto slash = name.rfind('/');
  if (slash == Text::npos) return ".";
  return slash == 0 ? Text("/") : name.substr(0, slash);
}

/// True when the directory part of `name` (if it has one) is no directory.
bool directory_missing(const Text& name) {
  if (name.rfind('/') == Text::npos) return false;
  struct stat status;
  return ::stat(directory_of(name).c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
}

/// The run error for the system's refusal `error` of an operation on `name`.
ErrorCode error_code_of(int error, const Text& name) {
  switch (error) {
    case ENOENT:
      return directory_missing(name) ? ErrorCode::path_not_found : ErrorCode::file_not_found;
    case ENOTDIR: return ErrorCode::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorCode::path_file_access_error;
    case EROFS: return ErrorCode::permission_denied;
    case EMFILE:
    case ENFILE: return ErrorCode::too_many_files;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorCode::disk_full;
    case EIO: return ErrorCode::device_io_error;
    case ENAMETOOLONG: return ErrorCode::bad_file_name;
    case ENXIO:
    case ENODEV: return ErrorCode::disk_not_ready;
    default: return ErrorCode::internal_error;
  }
}

[[noreturn]] void fail_with_errno(const Text& name) {
  throw RunError(error_code_of(errno, name), name);
}

int open_retrying(const Text& name, int flags) {
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, new_file_permissions);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool sync_retrying(int fd) {
  int result;
  do result = ::fsync(fd);
  while (result < 0 && errno == EINTR);
  return result == 0;
}

int open_handle(const Text& name, OpenMode mode) {
  int fd = -1;
  switch (mode) {
    case OpenMode::read:
      fd = open_retrying(name, O_RDONLY);
      break;
    case OpenMode::write:
      fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC);
      break;
    case OpenMode::append:
      // Only a missing file is created; any other refusal (a read-only file)
      // stays a failure, so an existing log is never replaced.
      fd = open_retrying(name, O_WRONLY | O_APPEND);
      if (fd < 0 && errno == ENOENT) fd = open_retrying(name, O_WRONLY | O_APPEND | O_CREAT);
      break;
  }
  if (fd < 0) fail_with_errno(name);
  return fd;
}

}  // namespace

LineFile::LineFile(const Text& name, OpenMode mode) : name_(name), mode_(mode) {
  // A name with a zero byte in it would open a shorter name.
  if (name_.empty() || name_.find('\0') != Text::npos) {
    throw RunError(ErrorCode::bad_file_name, name_);
  }
  fd_ = open_handle(name_, mode_);
  try {
    open_files().push_back(this);
    if (mode_ == OpenMode::read) fill();
  } catch (...) {
    close();
    throw;
  }
}

LineFile::~LineFile() { close(); }

void LineFile::require_mode(bool reading) const {
  if (reading != (mode_ == OpenMode::read)) throw RunError(ErrorCode::bad_file_mode, name_);
  if (fd_ < 0) throw RunError(ErrorCode::internal_error, name_);
}

void LineFile::fill() {
  pos_ = 0;
  len_ = 0;
  for (;;) {
    const ssize_t count = ::read(fd_, block_, block_size);
    if (count > 0) {
      len_ = static_cast<int>(count);
      return;
    }
    if (count == 0) {
      eof_ = true;
      return;
    }
    if (errno != EINTR) fail_with_errno(name_);
  }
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
  ssize_t written;
  do written = ::write(fd_, bytes, count);
  while (written < 0 && errno == EINTR);
  if (written < 0) fail_with_errno(name_);
  if (static_cast<std::size_t>(written) < count) throw RunError(ErrorCode::disk_full, name_);
}

void LineFile::sync() {
  require_mode(false);
  if (!sync_retrying(fd_)) fail_with_errno(name_);
}

void LineFile::close() noexcept {
  std::erase(open_files(), this);
  // A handle that does not close properly is dropped all the same.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // What is left in the block is not delivered any more: a closed file is not read.
  pos_ = len_ = 0;
}

std::unique_ptr<LineFile> open_line_file(const Text& name, OpenMode mode) {
  return std::make_unique<LineFile>(name, mode);
}

Text read_line(LineFile& file) {
  Text line;
  read_line(file, line);
  return line;
}

void read_line(LineFile& file, Text& line) {
  line.clear();
  for (;;) {
    const int next = file.peek();
    if (next < 0 || next == end_mark) {
      if (line.empty()) throw RunError(ErrorCode::input_past_end, file.name());
      return;  // the end mark stays unread
    }
    file.advance();
    // A carriage return right after a line feed is data; any other one ends the line.
    if (next == carriage_return && (line.empty() || line.back() != '\n')) break;
    line.push_back(static_cast<char>(next));
    // A longer line is cut; the next read goes on with the byte after the cut.
    if (line.size() == static_cast<std::size_t>(LineFile::max_line_length)) return;
  }
  while (file.peek() == line_feed) file.advance();
}

bool at_end(LineFile& file) {
  const int next = file.peek();
  return next < 0 || next == end_mark;
}

void write_text(LineFile& file, const Text& text) { file.write_bytes(text.data(), text.size()); }

void end_line(LineFile& file) { file.write_bytes("\r\n", 2); }

// fsync on a file alone does not make a newly created name durable: the
// directory entry is flushed too, or a power loss could keep the requests'
// deletion and lose the file that holds their replies. A directory flush
// commits the file system's journal, so files that share a directory share
// its flush.
void sync_files(const std::vector<LineFile*>& files) {
  for (LineFile* file : files) file->sync();
  std::vector<Text> flushed;
  for (LineFile* file : files) {
    const Text directory_name = directory_of(file->name());
    if (std::ranges::find(flushed, directory_name) != flushed.end()) continue;
    const int directory = open_retrying(directory_name, O_RDONLY | O_DIRECTORY);
    if (directory < 0) fail_with_errno(file->name());
    const bool synced = sync_retrying(directory);
    const int sync_error = errno;
    ::close(directory);
    errno = sync_error;
    if (!synced) fail_with_errno(file->name());
    flushed.push_back(directory_name);
  }
}

void delete_file(const Text& name) {
  if (name.empty()) throw RunError(ErrorCode::illegal_function_call, name);
  if (name.find('\0') != Text::npos) throw RunError(ErrorCode::bad_file_name, name);
  if (::unlink(name.c_str()) == 0) return;
  // Every refusal to remove the file, a read-only medium or a busy file
  // included, is an access error.
  if (errno == EROFS || errno == EBUSY) throw RunError(ErrorCode::path_file_access_error, name);
  fail_with_errno(name);
}

void close_all() noexcept {
  std::vector<LineFile*>& files = open_files();
  while (!files.empty()) files.back()->close();
}

bool any_file_open() noexcept { return !open_files().empty(); }

}  // namespace zelok
