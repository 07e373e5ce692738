// The operating-system layer on POSIX systems (Linux): descriptors, fsync of
// the file and of its directory, and errno mapped to the run error codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "error/run_error.h"
#include "system/os.h"

// A log grows past 2 GiB and the clock past 2038 on 32-bit systems too:
// the build asks for the 64-bit forms there (CMakeLists.txt).
static_assert(sizeof(off_t) == 8 && sizeof(std::time_t) == 8, "32-bit file offsets or time");

namespace zelok::os {

// Its part before the last "/", or the current directory for a bare name.
Text directory_of(const Text& name) {
  const auto slash = name.rfind('/');
  if (slash == Text::npos) return ".";
  return slash == 0 ? Text("/") : name.substr(0, slash);
}

namespace {

/// Ordinary files are created readable and writable by all, less the umask.
constexpr mode_t new_file_permissions = 0666;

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

/// The directory's absolute name where the system can give it, for a
/// message that tells the operator which directory it is.
Text full_name(const Text& directory) {
  const int saved_errno = errno;
  char* resolved = ::realpath(directory.c_str(), nullptr);
  errno = saved_errno;
  if (resolved == nullptr) return directory;
  Text name = resolved;
  std::free(resolved);
  return name;
}

/// The run error of a step that the system refused, with the system's reason.
[[noreturn]] void fail_with_errno(FileStep step, const Text& name) {
  const int error = errno;
  throw RunError(error_code_of(error, name), step, name, system_reason(error));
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

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

/// What keeps `status` from being a regular file, in the words of the run's
/// line; empty when nothing does.
Text refusal_of(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  // As the system says it when a directory is opened for writing.
  if (S_ISDIR(status.st_mode)) return system_reason(EISDIR);
  if (S_ISFIFO(status.st_mode)) return "it is a FIFO";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device";
  if (S_ISSOCK(status.st_mode)) return "it is a socket";
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  return "";
}

// O_NONBLOCK keeps a FIFO or a device from holding the open; for the
// regular file that is all that is kept, it changes nothing.
int open_nofollow(const Text& name, int flags) { return open_retrying(name, flags | O_NOFOLLOW | O_NONBLOCK); }

}  // namespace

// The pattern of careful spool daemons: look at the name without following
// it, so that a FIFO or a device is never even opened; open it without
// following a link and without waiting; then check what the descriptor is,
// since the name may have been changed in between.
OpenedFile open_file(const Text& name, OpenMode mode) {
  FileStep step = open_step(mode);
  struct stat status;
  if (::lstat(name.c_str(), &status) == 0) {
    if (const Text refusal = refusal_of(status); !refusal.empty()) {
      throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
    }
  }
  int fd = -1;
  switch (mode) {
    case OpenMode::read:
      fd = open_nofollow(name, O_RDONLY);
      break;
    case OpenMode::write:
      fd = open_nofollow(name, O_WRONLY | O_CREAT);
      break;
    case OpenMode::append:
      // Only a missing file is created; any other refusal (a read-only file)
      // stays a failure, so an existing log is never replaced.
      fd = open_nofollow(name, O_WRONLY | O_APPEND);
      if (fd < 0 && errno == ENOENT) {
        step = FileStep::create;
        fd = open_nofollow(name, O_WRONLY | O_APPEND | O_CREAT);
      }
      break;
  }
  // A bare name refused with ELOOP is a link put in place since the look.
  if (fd < 0 && errno == ELOOP) {
    throw RunError(ErrorCode::path_file_access_error, step, name, "it is a symbolic link");
  }
  if (fd < 0) fail_with_errno(step, name);
  if (const Text refusal = ::fstat(fd, &status) == 0 ? refusal_of(status) : system_reason(errno);
      !refusal.empty()) {
    ::close(fd);
    throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
  }
  return {fd, identity_of(status), static_cast<std::uint64_t>(status.st_nlink)};
}

void empty_file(Handle file, const Text& name) {
  int result;
  do result = ::ftruncate(static_cast<int>(file), 0);
  while (result < 0 && errno == EINTR);
  if (result != 0) fail_with_errno(FileStep::create, name);
}

std::size_t read_some(Handle file, const Text& name, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(file), buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) fail_with_errno(FileStep::read, name);
  }
}

std::size_t write_some(Handle file, const Text& name, const char* bytes, std::size_t count) {
  ssize_t written;
  do written = ::write(static_cast<int>(file), bytes, count);
  while (written < 0 && errno == EINTR);
  if (written < 0) fail_with_errno(FileStep::write, name);
  return static_cast<std::size_t>(written);
}

void flush_file(Handle file, const Text& name) {
  if (!sync_retrying(static_cast<int>(file))) fail_with_errno(FileStep::flush, name);
}

// fsync on the file alone does not make a newly created name durable: the
// directory entry is flushed too, or a power loss could keep the requests'
// deletion and lose the file that holds their replies. The flush commits the
// file system's journal, so one flush serves every file of the directory.
void flush_directory_of(const Text& name) {
  const int directory = open_retrying(directory_of(name), O_RDONLY | O_DIRECTORY);
  if (directory < 0) fail_with_errno(FileStep::flush, name);
  const bool synced = sync_retrying(directory);
  const int sync_error = errno;
  ::close(directory);
  errno = sync_error;
  if (!synced) fail_with_errno(FileStep::flush, name);
}

// The name is looked at just before the removal: a batch put in its place
// during the run is not the one that was read, and stays for the next run.
bool remove_opened_file(Handle, const Text& name, const FileIdentity& opened) {
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) fail_with_errno(FileStep::remove, name);
  if (identity_of(status) != opened) return false;
  if (::unlink(name.c_str()) == 0) return true;
  // Every refusal to remove the file, a read-only medium or a busy file
  // included, is an access error.
  if (errno == EROFS || errno == EBUSY) {
    const int error = errno;
    throw RunError(ErrorCode::path_file_access_error, FileStep::remove, name, system_reason(error));
  }
  fail_with_errno(FileStep::remove, name);
}

namespace {

[[noreturn]] void fail_rename(int error, const Text& from, const Text& to) {
  const ErrorCode code = error == EEXIST ? ErrorCode::file_already_exists : error_code_of(error, from);
  throw RunError(code, FileStep::rename, from, to, system_reason(error));
}

}  // namespace

// renameat2 with RENAME_NOREPLACE is one step that never replaces; a file
// system that cannot do it gets a new hard link and the old name's removal,
// which never replace either; one that has no hard links (FAT) gets the
// look and the rename, which the directory's lock keeps apart from every
// other caller that takes it.
void rename_to_new_name(const Text& from, const Text& to) {
  struct stat status;
  if (::lstat(from.c_str(), &status) != 0) fail_rename(errno, from, to);
  if (const Text refusal = refusal_of(status); !refusal.empty()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::rename, from, to, refusal);
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail_rename(errno, from, to);
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) fail_rename(errno, from, to);
    return;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) fail_rename(errno, from, to);
  if (::lstat(to.c_str(), &status) == 0) fail_rename(EEXIST, from, to);
  if (errno != ENOENT) fail_rename(errno, from, to);
  if (::rename(from.c_str(), to.c_str()) != 0) fail_rename(errno, from, to);
}

// flock on the directory itself, not fcntl: a byte-range lock needs a file
// open for writing, which a directory cannot be, and nothing is created
// beside the exchange files. A flock belongs to the open directory and goes
// when its last handle closes, at the holder's end at the latest.
Handle lock_directory(const Text& directory) {
  const int fd = open_retrying(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail_with_errno(FileStep::lock, full_name(directory));
  int result;
  do result = ::flock(fd, LOCK_EX);
  while (result < 0 && errno == EINTR);
  if (result == 0) return fd;
  const int error = errno;
  ::close(fd);
  throw RunError(ErrorCode::path_file_access_error, FileStep::lock, full_name(directory),
                 system_reason(error));
}

// Closing the directory drops its flock.
void unlock_directory(Handle lock) noexcept { ::close(static_cast<int>(lock)); }

void close_file(Handle file) noexcept { ::close(static_cast<int>(file)); }

void prepare_process() noexcept {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<Text> command_words(int argc, const char* const* argv) {
  return std::vector<Text>(argv, argv + argc);
}

std::tm local_time(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (when != seconds || ::localtime_r(&when, &local) == nullptr) {
    throw RunError(ErrorCode::internal_error, "cannot read the clock");
  }
  return local;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) throw RunError(ErrorCode::internal_error, "cannot read the clock");
  return local_time(now);
}

Handle standard_handle(StandardStream stream) noexcept {
  switch (stream) {
    case StandardStream::input: return STDIN_FILENO;
    case StandardStream::output: return STDOUT_FILENO;
    case StandardStream::error: return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept {
  const int fd = static_cast<int>(standard_handle(stream));
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      // A write interrupted before it took anything is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace zelok::os
