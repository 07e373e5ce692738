#include "system/directory_lock.h"

#include "error/run_error.h"

namespace zelok {

DirectoryLock::DirectoryLock(const Text& directory, const Text& lock_file) {
  if (directory.empty() || directory.find('\0') != Text::npos) {
    throw RunError(ErrorCode::bad_file_name, FileStep::lock, directory, "not a directory name");
  }
  handle_ = os::lock_directory(directory, lock_file);
}

DirectoryLock::DirectoryLock(const Text& lock_file) {
  if (lock_file.empty() || lock_file.find('\0') != Text::npos) {
    throw RunError(ErrorCode::bad_file_name, FileStep::lock, lock_file, "not a file name");
  }
  handle_ = os::lock_file(lock_file);
}

DirectoryLock::~DirectoryLock() {
  if (handle_ != os::no_handle) os::unlock_directory(handle_);
}

}  // namespace zelok
