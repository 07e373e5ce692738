// The system errors that a planned fault may give on POSIX systems, by their
// errno names.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "system/fault_seam.h"

namespace zelok::fault_seam {

namespace {

struct NamedError {
  const char* name;
  int error;
};

constexpr NamedError named_errors[] = {
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},   {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},   {"EIO", EIO},       {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENXIO", ENXIO},   {"ENODEV", ENODEV}, {"EBUSY", EBUSY},
    {"EEXIST", EEXIST}, {"EXDEV", EXDEV},   {"ELOOP", ELOOP},   {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM},
    {"ENAMETOOLONG", ENAMETOOLONG},
};

}  // namespace

std::optional<std::uint32_t> system_error_named(const std::string& name) {
  for (const NamedError& named : named_errors) {
    if (name == named.name) return static_cast<std::uint32_t>(named.error);
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  if (name.empty() || *end != '\0' || number == 0) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

void set_system_error(std::uint32_t error) { errno = static_cast<int>(error); }

}  // namespace zelok::fault_seam
