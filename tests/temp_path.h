#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zelok {

/// Creates a new, empty scratch directory whose name begins with `prefix`
/// in the system's temporary directory ($TMPDIR when set, or Windows' TEMP)
/// and gives its path. Only a directory this call made is ever given.
inline std::string make_scratch_directory(const char* prefix) {
  static std::mt19937_64 pick{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path dir = base / (std::string(prefix) + "-" + std::to_string(pick()));
    std::error_code error;
    if (std::filesystem::create_directory(dir, error)) return dir.string();
    if (error) throw std::filesystem::filesystem_error("cannot make a scratch directory", dir, error);
  }
}

}  // namespace zelok
