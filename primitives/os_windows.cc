// The operating-system layer on Windows: Win32 file handles (which know no
// text mode, so no line end is ever translated), FlushFileBuffers, and the
// system's error numbers mapped to the run error codes that the same fault
// gives on POSIX systems.
//
// The reason in a failure line is the C runtime's text for the errno that
// the Windows error stands for ("Permission denied"), not FormatMessage's:
// the same fault then reads the same on every system and in every display
// language of Windows, and the trap's line stays one line (FormatMessage's
// texts end in a full stop and a line break).
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "primitives/os.h"
#include "primitives/run_error.h"

namespace zelok::os {

namespace {

struct Mapped {
  ErrorCode code;
  int errno_value;  // whose C runtime text is the reason; 0 for none
};

bool is_directory(const Text& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/// The run error code and errno of the system's refusal `error` of a step on `name`.
Mapped map_error(DWORD error, const Text& name) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return {ErrorCode::file_not_found, ENOENT};
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY: return {ErrorCode::path_not_found, ENOENT};
    case ERROR_ACCESS_DENIED:
      // Windows refuses to open a directory as a file with "access denied".
      if (is_directory(name)) return {ErrorCode::path_file_access_error, EISDIR};
      return {ErrorCode::path_file_access_error, EACCES};
    // Another process holds the file without sharing it, or locks a part
    // of it: the file is there but locked.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return {ErrorCode::permission_denied, EACCES};
    case ERROR_WRITE_PROTECT: return {ErrorCode::permission_denied, EROFS};
    case ERROR_TOO_MANY_OPEN_FILES: return {ErrorCode::too_many_files, EMFILE};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return {ErrorCode::disk_full, ENOSPC};
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: return {ErrorCode::disk_not_ready, ENXIO};
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return {ErrorCode::disk_media_error, EIO};
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE: return {ErrorCode::device_io_error, EIO};
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return {ErrorCode::bad_file_name, EINVAL};
    case ERROR_FILENAME_EXCED_RANGE: return {ErrorCode::bad_file_name, ENAMETOOLONG};
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE: return {ErrorCode::internal_error, EINVAL};
    default: return {ErrorCode::internal_error, 0};
  }
}

/// The run error of a step that the system refused, with its reason.
[[noreturn]] void fail_with_last_error(FileStep step, const Text& name) {
  const DWORD error = ::GetLastError();
  const Mapped mapped = map_error(error, name);
  const std::string reason = mapped.errno_value != 0
                                 ? system_reason(mapped.errno_value)
                                 : "Windows error " + std::to_string(error);
  throw RunError(mapped.code, step, name, reason);
}

HANDLE as_win32(Handle file) { return reinterpret_cast<HANDLE>(file); }

// Other processes may read, write and remove the files while they are
// open, as on POSIX systems, where nothing locks them; a process that holds
// one without sharing makes the open fail instead.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link is opened as itself, never followed: what it is shows in its
// attributes.
HANDLE create_file(const Text& name, DWORD access, DWORD disposition) {
  return ::CreateFileA(name.c_str(), access, share_all, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

/// Appending: every write goes to the end of the file as it is then, and
/// no write can go anywhere else. Such a handle may also be flushed.
constexpr DWORD append_access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

/// What keeps the open `file` from being a regular file, in the words of
/// the run's line, as on POSIX systems; empty when nothing does.
Text refusal_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return "it is a FIFO";
    case FILE_TYPE_CHAR: return "it is a device";
    default: return "it is not a regular file";
  }
  if (!::GetFileInformationByHandle(file, &information)) return "Windows error " + std::to_string(::GetLastError());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return system_reason(EISDIR);
  return "";
}

}  // namespace

OpenedFile open_file(const Text& name, OpenMode mode) {
  HANDLE file = INVALID_HANDLE_VALUE;
  FileStep step = open_step(mode);
  switch (mode) {
    case OpenMode::read:
      file = create_file(name, GENERIC_READ, OPEN_EXISTING);
      break;
    case OpenMode::write:
      // OPEN_ALWAYS creates a missing file and empties nothing; it refuses
      // a read-only one.
      file = create_file(name, GENERIC_WRITE, OPEN_ALWAYS);
      break;
    case OpenMode::append:
      // Only a missing file is created; any other refusal (a read-only file)
      // stays a failure, so an existing log is never replaced.
      file = create_file(name, append_access, OPEN_EXISTING);
      if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        step = FileStep::create;
        file = create_file(name, append_access, CREATE_NEW);
      }
      break;
  }
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(step, name);
  BY_HANDLE_FILE_INFORMATION information{};
  if (const Text refusal = refusal_of(file, information); !refusal.empty()) {
    ::CloseHandle(file);
    throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
  }
  return {reinterpret_cast<Handle>(file), identity_of(information), information.nNumberOfLinks};
}

void empty_file(Handle file, const Text& name) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(as_win32(file), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(as_win32(file))) {
    fail_with_last_error(FileStep::create, name);
  }
}

std::size_t read_some(Handle file, const Text& name, char* buffer, std::size_t size) {
  DWORD count = 0;
  if (!::ReadFile(as_win32(file), buffer, static_cast<DWORD>(size), &count, nullptr)) {
    // The other end of a pipe closed: the end of the input, as on POSIX.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    fail_with_last_error(FileStep::read, name);
  }
  return count;
}

std::size_t write_some(Handle file, const Text& name, const char* bytes, std::size_t count) {
  DWORD written = 0;
  if (!::WriteFile(as_win32(file), bytes, static_cast<DWORD>(count), &written, nullptr)) {
    fail_with_last_error(FileStep::write, name);
  }
  return written;
}

void flush_file(Handle file, const Text& name) {
  if (!::FlushFileBuffers(as_win32(file))) fail_with_last_error(FileStep::flush, name);
}

// FlushFileBuffers writes the file's metadata with its data, its directory
// entry included: there is no directory step on Windows.
// Its part before the last "\\" or "/", or the current directory for a
// bare name.
Text directory_of(const Text& name) {
  const auto separator = name.find_last_of("\\/");
  if (separator == Text::npos) return ".";
  return name.substr(0, separator + 1);
}

void flush_directory_of(const Text&) {}

bool remove_file_if_same(const Text& name, const FileIdentity& opened) {
  const HANDLE file = ::CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(FileStep::remove, name);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(file, &information);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!known) {
    ::SetLastError(error);
    fail_with_last_error(FileStep::remove, name);
  }
  if (identity_of(information) != opened) return false;
  // The request file is open while it is removed: it was opened sharing
  // its deletion, and goes when its last handle closes.
  if (!::DeleteFileA(name.c_str())) fail_with_last_error(FileStep::remove, name);
  return true;
}

// Windows cannot lock a directory: the lock is a lock file beside the
// exchange files, locked whole. LockFileEx without LOCKFILE_FAIL_IMMEDIATELY
// waits while another process holds it; the system drops it when its
// holder's handle closes, at the holder's end at the latest.
Handle lock_directory(const Text& directory) {
  const Text name = directory + "\\zelok.lck";
  const HANDLE file = create_file(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(FileStep::lock, name);
  OVERLAPPED whole_file{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    return reinterpret_cast<Handle>(file);
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  ::SetLastError(error);
  fail_with_last_error(FileStep::lock, name);
}

void close_file(Handle file) noexcept {
  ::CloseHandle(as_win32(file));
}

// Windows raises no signal for a file-size limit or a closed pipe: the
// call fails with its error.
void prepare_process() noexcept {}

std::tm local_now() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  local.tm_wday = now.wDayOfWeek;
  local.tm_isdst = -1;
  return local;
}

Handle standard_handle(StandardStream stream) noexcept {
  DWORD which = STD_ERROR_HANDLE;
  switch (stream) {
    case StandardStream::input: which = STD_INPUT_HANDLE; break;
    case StandardStream::output: which = STD_OUTPUT_HANDLE; break;
    case StandardStream::error: which = STD_ERROR_HANDLE; break;
  }
  return reinterpret_cast<Handle>(::GetStdHandle(which));
}

bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept {
  const HANDLE handle = as_win32(standard_handle(stream));
  while (count > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

}  // namespace zelok::os
