// The system errors that a planned fault may give on POSIX systems, by their
// errno names.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "system/fault_seam.h"

namespace zelok::fault_seam {

namespace {

// EAGAIN and EWOULDBLOCK are one number on Linux, so two names here may give the same error.
constexpr NamedError named_errors[] = {
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},   {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},   {"EIO", EIO},       {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENXIO", ENXIO},   {"ENODEV", ENODEV}, {"EBUSY", EBUSY},
    {"EEXIST", EEXIST}, {"EXDEV", EXDEV},   {"ELOOP", ELOOP},   {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM},
    {"ENAMETOOLONG", ENAMETOOLONG}, {"EWOULDBLOCK", EWOULDBLOCK}, {"EAGAIN", EAGAIN},
};

}  // namespace

// The view is over a constant table with static storage, so it stays valid as long as the process
// runs.
std::span<const NamedError> named_system_errors() { return named_errors; }

// errno belongs to the calling thread, and a later library call may overwrite it before the error
// path reads it.
void set_system_error(std::uint32_t error) { errno = static_cast<int>(error); }

bool rename_as_another_program(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// SIGKILL cannot be caught; _exit, which skips exit handlers and stdio buffers, keeps the promise
// not to return.
void end_process_now() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace zelok::fault_seam
