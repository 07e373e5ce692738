#pragma once

#include <filesystem>
#include <string>

namespace zelok {

/// A mkdtemp/mkstemp pattern for a scratch name beginning with `prefix` in
/// the system's temporary directory ($TMPDIR when set).
inline std::string temp_pattern(const char* prefix) {
  return (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
}

}  // namespace zelok
