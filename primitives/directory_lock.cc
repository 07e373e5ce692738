#include "primitives/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "primitives/line_file.h"
#include "primitives/run_error.h"

namespace zelok {

namespace {

/// The directory's absolute name where the system can give it, for a
/// message that tells the operator which directory it is.
Text full_name(const Text& directory) {
  const int saved_errno = errno;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(directory.c_str(), nullptr),
                                                             &std::free);
  errno = saved_errno;
  return resolved ? Text(resolved.get()) : directory;
}

}  // namespace

// flock, not fcntl: a byte-range lock needs a file open for writing, and a
// directory cannot be opened so. A flock belongs to the open directory and
// goes when the last handle to it closes, at the holder's end at the latest.
DirectoryLock::DirectoryLock(const Text& directory) {
  if (directory.empty() || directory.find('\0') != Text::npos) {
    throw RunError(ErrorCode::bad_file_name, FileStep::lock, directory, "not a directory name");
  }
  do fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail_with_system_error(FileStep::lock, full_name(directory));
  int locked;
  do locked = ::flock(fd_, LOCK_EX);
  while (locked < 0 && errno == EINTR);
  if (locked < 0) {
    const int error = errno;
    const Text name = full_name(directory);
    ::close(fd_);
    throw RunError(ErrorCode::path_file_access_error, FileStep::lock, name, system_reason(error));
  }
}

DirectoryLock::~DirectoryLock() {
  // Closing the last handle drops the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zelok
