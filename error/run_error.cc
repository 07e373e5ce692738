#include "error/run_error.h"

#include <cstring>
#include <utility>

namespace zelok {

const char* error_meaning(ErrorCode code) {
  switch (code) {
    case ErrorCode::illegal_function_call: return "illegal function call";
    case ErrorCode::overflow: return "overflow";
    case ErrorCode::division_by_zero: return "division by zero";
    case ErrorCode::out_of_string_space: return "out of string space";
    case ErrorCode::string_too_long: return "string too long";
    case ErrorCode::internal_error: return "internal error";
    case ErrorCode::file_not_found: return "file not found";
    case ErrorCode::file_already_exists: return "file already exists";
    case ErrorCode::bad_file_mode: return "bad file mode";
    case ErrorCode::device_io_error: return "device I/O error";
    case ErrorCode::disk_full: return "disk full";
    case ErrorCode::input_past_end: return "input past end";
    case ErrorCode::bad_file_name: return "bad file name";
    case ErrorCode::too_many_files: return "too many files";
    case ErrorCode::permission_denied: return "permission denied";
    case ErrorCode::disk_not_ready: return "disk not ready";
    case ErrorCode::disk_media_error: return "disk media error";
    case ErrorCode::rename_across_disks: return "rename across disks";
    case ErrorCode::path_file_access_error: return "path/file access error";
    case ErrorCode::path_not_found: return "path not found";
  }
  return "unknown error";
}

const char* step_name(FileStep step) {
  switch (step) {
    case FileStep::open: return "open";
    case FileStep::create: return "create";
    case FileStep::read: return "read";
    case FileStep::write: return "write";
    case FileStep::flush: return "flush";
    case FileStep::remove: return "delete";
    case FileStep::rename: return "rename";
    case FileStep::lock: return "lock";
    case FileStep::import: return "import";
    case FileStep::enter: return "enter";
  }
  return "use";
}

// The program never sets a locale, so these are the C library's English texts.
std::string system_reason(int error) { return std::strerror(error); }

namespace {

std::string code_part(ErrorCode code) {
  return "run error " + std::to_string(static_cast<int>(code)) + " (" + error_meaning(code) + ")";
}

}  // namespace

RunError::RunError(ErrorCode code_in) : code(code_in), message(code_part(code_in)) {}

RunError::RunError(ErrorCode code_in, FileStep step, std::string file_in, const std::string& reason)
    : code(code_in), file(std::move(file_in)) {
  message = code_part(code) + ": cannot " + step_name(step) + " " + file + ": " + reason;
}

RunError::RunError(ErrorCode code_in, FileStep step, std::string file_in, const std::string& to,
                   const std::string& reason)
    : code(code_in), file(std::move(file_in)) {
  message = code_part(code) + ": cannot " + step_name(step) + " " + file + " to " + to + ": " + reason;
}

RunError::RunError(ErrorCode code_in, const std::string& what_failed)
    : code(code_in), message(code_part(code_in) + ": " + what_failed) {}

const char* RunError::what() const noexcept { return message.c_str(); }

}  // namespace zelok
