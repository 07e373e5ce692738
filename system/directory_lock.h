#pragma once

#include "system/os.h"
#include "text/text.h"

namespace zelok {

/// An exclusive lock on a directory, held from construction to destruction.
/// Taking it waits while another process holds it. The system drops a lock
/// when its holder ends in any way, so a killed holder never leaves one
/// behind.
class DirectoryLock {
 public:
  /// A directory that cannot be locked is a run error naming it;
  /// `lock_file` as os::lock_directory takes it.
  DirectoryLock(const Text& directory, const Text& lock_file);
  /// The lock of the file `lock_file` alone (os::lock_file), on every system.
  explicit DirectoryLock(const Text& lock_file);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  os::Handle handle_ = os::no_handle;
};

}  // namespace zelok
