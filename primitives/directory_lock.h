#pragma once

#include "primitives/text.h"

namespace zelok {

/// An exclusive lock on a directory, held from construction to destruction.
/// Taking it waits while another process holds it. The system drops a lock
/// when its holder ends in any way, so a killed holder never leaves one
/// behind. Nothing is created: the lock belongs to the directory itself.
class DirectoryLock {
 public:
  /// Run error 75 when the directory cannot be locked, other open failures
  /// with their code; each names the directory.
  explicit DirectoryLock(const Text& directory);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace zelok
