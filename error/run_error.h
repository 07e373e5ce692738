#pragma once

#include <exception>
#include <string>

namespace zelok {

/// The number of a run error; the values are the ones the trap reports.
enum class ErrorCode : int {
  illegal_function_call = 5,
  overflow = 6,
  division_by_zero = 11,
  out_of_string_space = 14,
  string_too_long = 15,
  internal_error = 51,
  file_not_found = 53,
  file_already_exists = 58,
  bad_file_mode = 54,
  device_io_error = 57,
  disk_full = 61,
  input_past_end = 62,
  bad_file_name = 64,
  too_many_files = 67,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  rename_across_disks = 74,
  path_file_access_error = 75,
  path_not_found = 76,
};

/// The short meaning of a code, as the trap names it ("file not found").
const char* error_meaning(ErrorCode code);

/// What was being done to a file when it failed; the trap names it.
enum class FileStep { open, create, read, write, flush, remove, rename, lock, import, enter };

/// The verb of a step as the trap shows it ("delete" for remove).
const char* step_name(FileStep step);

/// The system's own words for its error number `error` ("Permission denied").
std::string system_reason(int error);

/// A failure that ends the run. Thrown where it happens, caught only by the
/// trap at the top of the run, which shows `what()` as it stands: the whole
/// line is formed here, so that the trap itself needs no memory.
struct RunError : std::exception {
  /// A failure of no file, such as an arithmetic fault:
  /// "run error 11 (division by zero)".
  explicit RunError(ErrorCode code);
  /// A failure of a step on a file, with the reason:
  /// "run error 75 (path/file access error): cannot delete zelok.in: Permission denied".
  RunError(ErrorCode code, FileStep step, std::string file, const std::string& reason);
  /// A failure of a step from one file to another, with the reason:
  /// "run error 58 (file already exists): cannot rename qrb.new to zelok.in: File exists".
  RunError(ErrorCode code, FileStep step, std::string file, const std::string& to, const std::string& reason);
  /// A failure that is no step on a file, with what it was:
  /// "run error 51 (internal error): cannot read the clock".
  RunError(ErrorCode code, const std::string& what_failed);

  const char* what() const noexcept override;

  ErrorCode code;
  std::string file;  // the file involved; empty for none
  /// The exit status with which the trap ends the process: 1, a failed
  /// run, unless the one who throws it tells the run's end apart.
  int exit_status = 1;
  std::string message;
};

}  // namespace zelok
