// The operating-system layer on Windows: Win32 file handles (which know no
// text mode, so no line end is ever translated), FlushFileBuffers, the
// command line read in UTF-16, and the system's error numbers mapped, in
// one table, to the run error codes that the same fault gives on POSIX
// systems.
//
// Names go to the system in UTF-16 (the "W" calls), converted from the
// program's UTF-8, so that a name means the same as on POSIX systems.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error/run_error.h"
#include "system/fault_seam.h"
#include "system/os.h"

namespace zelok::os {

namespace {

using fault_seam::Call;
using fault_seam::fails;

std::wstring wide(const Text& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}

Text utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  Text result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

/// The full name of `name` as GetFullPathNameW gives it; `name` itself
/// where it cannot. A name as long as MAX_PATH or longer takes the form
/// that begins with "\\?\" (or "\\?\UNC\" for a share), which every call
/// of the system takes at any length.
std::wstring full_name_wide(const Text& name) {
  const std::wstring system_name = wide(name);
  const DWORD size = ::GetFullPathNameW(system_name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return system_name;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(system_name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return system_name;
  full.resize(length);
  if (full.size() >= MAX_PATH && full.rfind(L"\\\\", 0) != 0) {
    full = L"\\\\?\\" + full;
  } else if (full.size() >= MAX_PATH && full.rfind(L"\\\\?\\", 0) != 0) {
    full = L"\\\\?\\UNC\\" + full.substr(2);
  }
  return full;
}

// Errors that the headers of every MinGW-w64 release do not name.
constexpr DWORD error_virus_infected = 225;
constexpr DWORD error_virus_deleted = 226;
constexpr DWORD error_disk_quota_exceeded = 1295;
constexpr DWORD error_cloud_provider_not_running = 362;
constexpr DWORD error_file_offline = 4350;
// The class of FILE_DISPOSITION_INFO_EX (Windows 10 1607 and later), which
// the headers name only for an impossible _WIN32_WINNT.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

/// A Windows error, the run error it is, and the reason the run's line
/// gives. Where the fault has a POSIX counterpart, the reason is the words
/// that glibc gives for it, so that the same fault reads the same on every
/// system and in every display language of Windows (FormatMessage's texts
/// are translated, and end in a full stop and a line break).
struct ErrorRow {
  DWORD error;
  ErrorCode code;
  const char* reason;
};

constexpr const char* in_use = "it is in use by another program";

constexpr ErrorRow error_table[] = {
    {ERROR_FILE_NOT_FOUND, ErrorCode::file_not_found, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, ErrorCode::path_not_found, "No such file or directory"},
    {ERROR_INVALID_DRIVE, ErrorCode::path_not_found, "No such file or directory"},
    {ERROR_DIRECTORY, ErrorCode::path_not_found, "Not a directory"},
    {ERROR_BAD_NETPATH, ErrorCode::disk_not_ready, "the network path was not found"},
    {ERROR_BAD_NET_NAME, ErrorCode::disk_not_ready, "the network name was not found"},
    {ERROR_REM_NOT_LIST, ErrorCode::disk_not_ready, "the remote computer is not available"},
    {ERROR_NETWORK_UNREACHABLE, ErrorCode::disk_not_ready, "Network is unreachable"},
    {ERROR_HOST_UNREACHABLE, ErrorCode::disk_not_ready, "No route to host"},
    {ERROR_NETNAME_DELETED, ErrorCode::device_io_error, "the network name is no longer available"},
    {ERROR_UNEXP_NET_ERR, ErrorCode::device_io_error, "an unexpected network error occurred"},
    {ERROR_SEM_TIMEOUT, ErrorCode::device_io_error, "Connection timed out"},
    {ERROR_NETWORK_ACCESS_DENIED, ErrorCode::path_file_access_error, "Permission denied"},
    {ERROR_ACCESS_DENIED, ErrorCode::path_file_access_error, "Permission denied"},
    // Another program holds the file without sharing it, locks a part of
    // it or maps it into its memory; a virus scanner blocks it.
    {ERROR_SHARING_VIOLATION, ErrorCode::permission_denied, in_use},
    {ERROR_LOCK_VIOLATION, ErrorCode::permission_denied, "another program has locked a part of it"},
    {ERROR_USER_MAPPED_FILE, ErrorCode::permission_denied, "another program has it mapped into its memory"},
    {error_virus_infected, ErrorCode::permission_denied, "the virus scanner blocks it"},
    {error_virus_deleted, ErrorCode::permission_denied, "the virus scanner has removed it"},
    {ERROR_WRITE_PROTECT, ErrorCode::permission_denied, "Read-only file system"},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorCode::too_many_files, "Too many open files"},
    {ERROR_DISK_FULL, ErrorCode::disk_full, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, ErrorCode::disk_full, "No space left on device"},
    {error_disk_quota_exceeded, ErrorCode::disk_full, "Disk quota exceeded"},
    {ERROR_FILE_TOO_LARGE, ErrorCode::disk_full, "File too large"},
    {ERROR_NOT_READY, ErrorCode::disk_not_ready, "No such device or address"},
    {ERROR_DEV_NOT_EXIST, ErrorCode::disk_not_ready, "No such device or address"},
    {ERROR_DEVICE_NOT_CONNECTED, ErrorCode::disk_not_ready, "No such device or address"},
    {ERROR_NO_MEDIA_IN_DRIVE, ErrorCode::disk_not_ready, "No medium found"},
    {ERROR_CRC, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_SECTOR_NOT_FOUND, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_READ_FAULT, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_WRITE_FAULT, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_FILE_CORRUPT, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_DISK_CORRUPT, ErrorCode::disk_media_error, "Input/output error"},
    {ERROR_IO_DEVICE, ErrorCode::device_io_error, "Input/output error"},
    {ERROR_GEN_FAILURE, ErrorCode::device_io_error, "Input/output error"},
    {ERROR_FILE_EXISTS, ErrorCode::file_already_exists, "File exists"},
    {ERROR_ALREADY_EXISTS, ErrorCode::file_already_exists, "File exists"},
    {ERROR_INVALID_NAME, ErrorCode::bad_file_name, "Invalid argument"},
    {ERROR_BAD_PATHNAME, ErrorCode::bad_file_name, "Invalid argument"},
    {ERROR_FILENAME_EXCED_RANGE, ErrorCode::bad_file_name, "File name too long"},
    // MoveFileEx alone meets it, when --put-batch is given a batch on another drive.
    {ERROR_NOT_SAME_DEVICE, ErrorCode::rename_across_disks, "it is on another file system: write the batch in the exchange directory"},
    {ERROR_INVALID_FUNCTION, ErrorCode::internal_error, "Invalid argument"},
    {ERROR_INVALID_PARAMETER, ErrorCode::internal_error, "Invalid argument"},
    {ERROR_INVALID_HANDLE, ErrorCode::internal_error, "Invalid argument"},
    // Another program's removal of the file is pending: it is going.
    {ERROR_DELETE_PENDING, ErrorCode::permission_denied, "another program's removal of it is pending"},
    // A reparse point whose file-system filter is missing or failed (a
    // cloud placeholder whose provider is not running).
    {ERROR_CANT_ACCESS_FILE, ErrorCode::path_file_access_error, "the system cannot access it"},
    {ERROR_CANT_RESOLVE_FILENAME, ErrorCode::path_file_access_error, "Too many levels of symbolic links"},
    {error_cloud_provider_not_running, ErrorCode::disk_not_ready, "its cloud file provider is not running"},
    {error_file_offline, ErrorCode::disk_not_ready, "it is offline"},
    {ERROR_NOT_SUPPORTED, ErrorCode::internal_error, "Operation not supported"},
    // A file that is no program Windows can start (a .ps1 script, a text).
    {ERROR_BAD_EXE_FORMAT, ErrorCode::path_file_access_error, "Exec format error"},
    {ERROR_PRIVILEGE_NOT_HELD, ErrorCode::path_file_access_error, "Operation not permitted"},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorCode::out_of_string_space, "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY, ErrorCode::out_of_string_space, "Cannot allocate memory"},
    {ERROR_NO_SYSTEM_RESOURCES, ErrorCode::too_many_files, "the system's resources are exhausted"},
};

bool is_directory(const Text& name) {
  const DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/// The run error code and reason of the system's refusal `error` of a step on `name`.
ErrorRow row_of(DWORD error, const Text& name) {
  // Windows refuses to open a directory as a file with "access denied".
  if (error == ERROR_ACCESS_DENIED && is_directory(name)) {
    return {error, ErrorCode::path_file_access_error, "Is a directory"};
  }
  for (const ErrorRow& row : error_table) {
    if (row.error == error) return row;
  }
  return {error, ErrorCode::internal_error, nullptr};
}

std::string reason_of(const ErrorRow& row) {
  return row.reason != nullptr ? std::string(row.reason) : "Windows error " + std::to_string(row.error);
}

[[noreturn]] void fail_with(DWORD error, FileStep step, const Text& name) {
  const ErrorRow row = row_of(error, name);
  throw RunError(row.code, step, name, reason_of(row));
}

/// The run error of a step that the system refused, with its reason.
[[noreturn]] void fail_with_last_error(FileStep step, const Text& name) { fail_with(::GetLastError(), step, name); }

[[noreturn]] void fail_rename(DWORD error, const Text& from, const Text& to) {
  const ErrorRow row = row_of(error, from);
  throw RunError(row.code, FileStep::rename, from, to, reason_of(row));
}

HANDLE as_win32(Handle file) { return reinterpret_cast<HANDLE>(file); }

/// True when `name` is a file whose removal is pending: Windows refuses
/// every open of it, even one asking for no access at all, with "access
/// denied" (or "delete pending"), until its last handle closes.
bool removal_pending(const std::wstring& name) {
  const HANDLE file = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
}

// A virus scanner, a backup agent or an indexer opens a new file for a
// moment, and may hold it without sharing, or remove it while another
// program still has it open: a step on `name` that meets such a holder or
// a removal pending (which FAT, SMB and older Windows give as "access
// denied") is tried again for about two seconds before it fails ("in use
// by another program", or "removal pending"). `attempt` gives true when it
// succeeded, and leaves the system's error otherwise.
template <typename Attempt>
bool retried_while_in_use(const std::wstring& name, Attempt attempt) {
  constexpr ULONGLONG patience_ms = 2000;
  constexpr DWORD pause_ms = 50;
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (attempt()) return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && removal_pending(name)) error = ERROR_DELETE_PENDING;
    const bool in_use = error == ERROR_SHARING_VIOLATION || error == ERROR_DELETE_PENDING;
    if (!in_use || ::GetTickCount64() - start >= patience_ms) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(pause_ms);
  }
}

// Other processes may read, write and remove the files while they are
// open, as on POSIX systems, where nothing locks them; a process that holds
// one without sharing makes the open fail instead.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link is opened as itself, never followed: what it is shows in its
// attributes. The open is a call of kind `call` (a file's open, a look at
// its attributes, the lock's).
HANDLE create_file(Call call, const Text& name, DWORD access, DWORD disposition, DWORD share = share_all,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring system_name = wide(name);
  HANDLE file = INVALID_HANDLE_VALUE;
  retried_while_in_use(system_name, [&] {
    if (fails(call, name)) return false;
    file = ::CreateFileW(system_name.c_str(), access, share, nullptr, disposition,
                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A file whose removal is pending goes when its last handle closes,
    // with everything written to it: it is waited for as a file in use.
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
      ::CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      ::SetLastError(ERROR_DELETE_PENDING);
      return false;
    }
    return true;
  });
  return file;
}

/// Appending: every write goes to the end of the file as it is then, and
/// no write can go anywhere else. Such a handle may also be flushed.
constexpr DWORD append_access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

/// Reading, and the removal of the request file through the same handle at
/// the end (`remove_opened_file`): asked for at the open, so that a program
/// that opens the file later without sharing its removal cannot block it.
constexpr DWORD read_access = GENERIC_READ | DELETE;

/// Which file `file` is: the volume's serial number and the file's 128-bit
/// id where the system gives them (Windows 8 and later; ReFS's ids need
/// all 128 bits), the 64-bit file index of `information` otherwise.
FileIdentity identity_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    return {id.VolumeSerialNumber, low, high};
  }
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

/// True when the reparse point `file` stands for another name (a symbolic
/// link, a junction, a mount point), which is never followed. Other
/// reparse points (cloud placeholders, deduplicated files, WSL's files)
/// are files of their own, opened as any other.
bool is_name_surrogate(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag) != 0;
}

/// What keeps the open `file` from being a regular file, in the words of
/// the run's line, as on POSIX systems; empty when nothing does.
Text refusal_of(HANDLE file, const Text& name, BY_HANDLE_FILE_INFORMATION& information) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return "it is a FIFO";
    case FILE_TYPE_CHAR: return "it is a device";
    default: return "it is not a regular file";
  }
  if (fails(Call::look, name) || !::GetFileInformationByHandle(file, &information)) {
    return reason_of(row_of(::GetLastError(), ""));
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_name_surrogate(file)) {
    return "it is a symbolic link";
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "Is a directory";
  return "";
}

}  // namespace

OpenedFile open_file(const Text& name, OpenMode mode) {
  HANDLE file = INVALID_HANDLE_VALUE;
  FileStep step = open_step(mode);
  switch (mode) {
    case OpenMode::read:
      file = create_file(Call::open, name, read_access, OPEN_EXISTING);
      break;
    case OpenMode::write:
      // OPEN_ALWAYS creates a missing file and empties nothing; it refuses
      // a read-only one.
      file = create_file(Call::open, name, GENERIC_WRITE, OPEN_ALWAYS);
      break;
    case OpenMode::append:
      // Only a missing file is created; any other refusal (a read-only file)
      // stays a failure, so an existing log is never replaced.
      file = create_file(Call::open, name, append_access, OPEN_EXISTING);
      if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        step = FileStep::create;
        file = create_file(Call::open, name, append_access, CREATE_NEW);
      }
      break;
  }
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(step, name);
  BY_HANDLE_FILE_INFORMATION information{};
  Text refusal = refusal_of(file, name, information);
  // A file to be written must still be the one its name names, with its
  // links counted after that look: other programs may rename and remove the
  // file while it is open. (POSIX systems take the name's file away for the
  // look; a rename on Windows goes through a handle, which names the file
  // opened, not whatever the name names now.)
  if (refusal.empty() && mode != OpenMode::read) {
    try {
      const std::optional<FileIdentity> named = named_file(name, step);
      if (!named) {
        refusal = "it was removed while it was opened";
      } else if (*named != identity_of(file, information)) {
        refusal = "it was replaced while it was opened";
      } else if (fails(Call::look, name) || !::GetFileInformationByHandle(file, &information)) {
        refusal = reason_of(row_of(::GetLastError(), ""));
      }
    } catch (...) {
      ::CloseHandle(file);
      throw;
    }
  }
  if (!refusal.empty()) {
    ::CloseHandle(file);
    throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
  }
  return {reinterpret_cast<Handle>(file), identity_of(file, information), information.nNumberOfLinks};
}

// Opened for no access at all, sharing everything: the look disturbs no
// other program and needs no right to the file. A file whose removal is
// pending (the classic removal, while a handle still holds it) refuses
// every open with "access denied": its name is going, and names nothing.
std::optional<FileIdentity> named_file(const Text& name, FileStep step) {
  const HANDLE file = fails(Call::look, name) ? INVALID_HANDLE_VALUE
                                              : ::CreateFileW(wide(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                                        nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED) return std::nullopt;
    fail_with(error, step, name);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = !fails(Call::look, name) && ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = ::GetLastError();
  const FileIdentity identity = known ? identity_of(file, information) : FileIdentity{};
  ::CloseHandle(file);
  if (!known) fail_with(error, step, name);
  return identity;
}

// Windows has no mode bits and no owner numbers: a file is read-write for
// everyone or read-only, and the owners are left 0.
std::optional<FileFacts> look_at(const Text& name, FileStep step) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (fails(Call::look, name) || !::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail_with(error, step, name);
  }
  const std::optional<FileIdentity> identity = named_file(name, step);
  if (!identity) return std::nullopt;
  FileFacts facts;
  facts.identity = *identity;
  facts.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.directory = !facts.link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.link && !facts.directory;
  facts.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if (facts.directory) facts.permissions = 0777;
  return facts;
}

std::vector<Text> names_in_directory(const Text& directory, FileStep step) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = fails(Call::look, directory) ? INVALID_HANDLE_VALUE
                                           : ::FindFirstFileExW(wide(directory + "\\*").c_str(), FindExInfoBasic,
                                                                &found, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) fail_with_last_error(step, directory);
  std::vector<Text> names;
  do {
    const Text name = utf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(listing, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(listing);
  if (error != ERROR_NO_MORE_FILES) fail_with(error, step, directory);
  return names;
}

void enter_directory(const Text& directory) {
  if (fails(Call::enter, directory) || !::SetCurrentDirectoryW(wide(directory).c_str())) {
    fail_with_last_error(FileStep::enter, directory);
  }
}

void empty_file(Handle file, const Text& name) {
  LARGE_INTEGER start{};
  if (fails(Call::empty, name) || !::SetFilePointerEx(as_win32(file), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(as_win32(file))) {
    fail_with_last_error(FileStep::create, name);
  }
}

std::size_t read_some(Handle file, const Text& name, char* buffer, std::size_t size) {
  DWORD count = 0;
  if (fails(Call::read, name) || !::ReadFile(as_win32(file), buffer, static_cast<DWORD>(size), &count, nullptr)) {
    // The other end of a pipe closed: the end of the input, as on POSIX.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    fail_with_last_error(FileStep::read, name);
  }
  return count;
}

std::size_t write_some(Handle file, const Text& name, const char* bytes, std::size_t count) {
  DWORD written = 0;
  if (fails(Call::write, name) || !::WriteFile(as_win32(file), bytes, static_cast<DWORD>(count), &written, nullptr)) {
    fail_with_last_error(FileStep::write, name);
  }
  return written;
}

void flush_file(Handle file, const Text& name) {
  if (fails(Call::flush, name) || !::FlushFileBuffers(as_win32(file))) fail_with_last_error(FileStep::flush, name);
}

// Its part before the last "\\" or "/", or the current directory for a
// bare name.
Text directory_of(const Text& name) {
  const auto separator = name.find_last_of("\\/");
  if (separator == Text::npos) return ".";
  return name.substr(0, separator + 1);
}

// FlushFileBuffers is the one flush that Windows documents for a file: it
// writes the file's buffered data and its metadata. The name lies in the
// directory, for which Windows has no flush of its own; on NTFS its change
// is kept by the file system's journal (see the manual on what FAT32,
// exFAT and network shares keep).
void flush_directory_of(const Text&) {}

namespace {

/// The last part of `name`: the file's name in its directory.
std::wstring base_name_of(const Text& name) {
  const auto separator = name.find_last_of("\\/");
  return wide(separator == Text::npos ? name : name.substr(separator + 1));
}

/// Gives the open file `file` the name `new_name` in its own directory,
/// replacing nothing.
bool rename_in_place(HANDLE file, const Text& name, const std::wstring& new_name) {
  const std::size_t name_bytes = new_name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, new_name.data(), name_bytes);
  return !fails(Call::rename, name) && ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

bool mark_for_deletion(HANDLE file, const Text& name, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return !fails(Call::remove, name) && ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

/// True when `error` says that the system or the file system knows no
/// removal with POSIX semantics (before Windows 10 1709, FAT32, exFAT, most
/// network shares).
bool without_posix_removal(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

/// The read-only attribute of an open file taken away for its removal, as
/// on POSIX systems, where it is the directory's permissions that decide;
/// given back when the removal fails. Through a second handle to the same
/// file, opened for its attributes alone.
class ReadOnlyCleared {
 public:
  ReadOnlyCleared(HANDLE file, const Text& name) {
    FILE_BASIC_INFO basic{};
    if (fails(Call::look, name) || !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
      fail_with_last_error(FileStep::remove, name);
    }
    if ((basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    attributes_ = ::ReOpenFile(file, FILE_WRITE_ATTRIBUTES, share_all, 0);
    if (attributes_ == INVALID_HANDLE_VALUE) fail_with_last_error(FileStep::remove, name);
    basic_ = basic;
    FILE_BASIC_INFO cleared = basic;
    cleared.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(attributes_, FileBasicInfo, &cleared, sizeof cleared)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(attributes_);
      fail_with(error, FileStep::remove, name);
    }
  }
  /// The file is removed: its attributes stay as they are.
  void keep() { basic_.FileAttributes = 0; }
  ~ReadOnlyCleared() {
    if (attributes_ == INVALID_HANDLE_VALUE) return;
    if (basic_.FileAttributes != 0) {
      ::SetFileInformationByHandle(attributes_, FileBasicInfo, &basic_, sizeof basic_);
    }
    ::CloseHandle(attributes_);
  }
  ReadOnlyCleared(const ReadOnlyCleared&) = delete;
  ReadOnlyCleared& operator=(const ReadOnlyCleared&) = delete;

 private:
  HANDLE attributes_ = INVALID_HANDLE_VALUE;
  FILE_BASIC_INFO basic_{};
};

/// True when `error` is the refusal to remove a file that the handle may
/// remove (it was opened with the right to, its read-only attribute
/// cleared): another program maps it into its memory (STATUS_CANNOT_DELETE,
/// which Windows gives as "access denied"). Whether a view is mapped need
/// not be known: nothing else refuses such a removal.
bool removal_refused_while_mapped(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

/// Gives the answered batch `file`, whose removal another program's mapping
/// refuses, a name that no run reads ("zelok.in.mapped-PID"), through its
/// handle: it is answered once, and its name is free for the next batch.
/// False when no such name could be given.
bool set_aside_answered(HANDLE file) {
  FILE_NAME_INFO* info = nullptr;
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(file, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return false;
  std::wstring current(info->FileName, info->FileNameLength / sizeof(wchar_t));
  const auto separator = current.find_last_of(L"\\/");
  if (separator != std::wstring::npos) current.erase(0, separator + 1);
  // The name that the classic removal gave it, or its own.
  if (const auto deleted = current.find(L".deleted-"); deleted != std::wstring::npos) current.erase(deleted);
  const std::wstring aside = current + L".mapped-" + std::to_wstring(::GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (rename_in_place(file, {}, attempt == 0 ? aside : aside + L"-" + std::to_wstring(attempt))) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

/// The classic removal: Windows removes a file when its last handle
/// closes and keeps its name until then, so that no new file can be made
/// under it while another program still holds the old one. The file first
/// takes a name of its own beside it ("zelok.in.deleted-PID"), which frees
/// the name at once, and is then marked for deletion.
void remove_classic(HANDLE file, const Text& name) {
  const std::wstring own_name = base_name_of(name);
  const std::wstring aside = own_name + L".deleted-" + std::to_wstring(::GetCurrentProcessId());
  bool renamed = false;
  for (int attempt = 0; attempt < 100 && !renamed; ++attempt) {
    renamed = rename_in_place(file, name, attempt == 0 ? aside : aside + L"-" + std::to_wstring(attempt));
    const DWORD error = ::GetLastError();
    if (!renamed && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  // Without a name aside the file is still removed; its name then goes
  // when the last handle closes.
  if (mark_for_deletion(file, name, true)) return;
  const DWORD error = ::GetLastError();
  if (removal_refused_while_mapped(error) && set_aside_answered(file)) return;
  if (renamed) rename_in_place(file, {}, own_name);
  fail_with(error, FileStep::remove, name);
}

}  // namespace

// The request file is removed through the handle it was read from, which
// asked for the right to remove it at the open: exactly the file that was
// read goes, whatever its name names now. Windows 10 (1709 and later) on
// NTFS removes it with POSIX semantics: the name is free at once, even
// while another program still holds the file. A batch put in its place is
// never touched, so it never needs the spare name.
bool remove_opened_file(Handle file, const Text& name, const FileIdentity&, const Text&) {
  ReadOnlyCleared writable(as_win32(file), name);
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (fails(Call::remove, name) ||
      !::SetFileInformationByHandle(as_win32(file), file_disposition_info_ex, &posix, sizeof posix)) {
    const DWORD error = ::GetLastError();
    if (removal_refused_while_mapped(error) && set_aside_answered(as_win32(file))) {
      writable.keep();
      return true;
    }
    if (!without_posix_removal(error)) fail_with(error, FileStep::remove, name);
    remove_classic(as_win32(file), name);
  }
  writable.keep();
  return true;
}

// Through the handle that the file was read from, which asked for the
// right to rename it at the open: exactly the file that was opened takes
// the name, whatever its old name names now.
bool rename_opened_file(Handle file, const Text& name, const FileIdentity&, const Text& to) {
  const std::wstring new_name = base_name_of(to);
  if (!retried_while_in_use(wide(name), [&] { return rename_in_place(as_win32(file), name, new_name); })) {
    fail_rename(::GetLastError(), name, to);
  }
  return true;
}

// What `from` is, is looked at first, without following it, through a
// handle that shares no writes: a batch that another program still has
// open for writing is in use, never renamed half-written. A file of the
// current directory that takes a name there is renamed through that same
// handle, so that the file looked at is the one renamed; another (a batch
// in another folder, which --put-batch alone renames) by MoveFileEx,
// while the handle keeps it from being written. Neither replaces a file
// that `to` names.
void rename_to_new_name(const Text& from, const Text& to) {
  const HANDLE file = create_file(Call::look, from, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                  OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) fail_rename(::GetLastError(), from, to);
  BY_HANDLE_FILE_INFORMATION information{};
  const Text refusal = refusal_of(file, from, information);
  // The file under its new name is an ordinary one, as a file renamed on
  // POSIX systems is: a read-only attribute (a batch copied from a CD, or
  // made so by the mailbox) would keep zelok from removing it later.
  if (refusal.empty() && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
  }
  if (!refusal.empty()) {
    ::CloseHandle(file);
    throw RunError(ErrorCode::path_file_access_error, FileStep::rename, from, to, refusal);
  }
  const std::wstring system_from = wide(from);
  const std::wstring system_to = wide(to);
  const bool in_place = from.find_first_of("\\/:") == Text::npos && to.find_first_of("\\/:") == Text::npos;
  const auto move = [&] {
    if (in_place) return rename_in_place(file, from, system_to);
    return !fails(Call::rename, from) && ::MoveFileExW(system_from.c_str(), system_to.c_str(), 0) != 0;
  };
  const bool moved = retried_while_in_use(system_from, move);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!moved) fail_rename(error, from, to);
}

bool rename_quietly(const Text& from, const Text& to) {
  const DWORD saved_error = ::GetLastError();
  const bool renamed = !fails(Call::rename, from) && ::MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) != 0;
  ::SetLastError(saved_error);
  return renamed;
}

namespace {

/// The whole of a file, for LockFileEx and UnlockFileEx.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

}  // namespace

// Windows cannot lock a directory: the lock is the file `lock_file` beside
// the exchange files, locked whole, made by the first run and kept. Reading
// is all that LockFileEx needs, so a read-only lock file serves. It is not
// opened sharing its removal: a lock file removed while it is held would
// let the next run lock a new one. LockFileEx without
// LOCKFILE_FAIL_IMMEDIATELY waits while another process holds the lock;
// the system drops it when its holder's handle closes, at the holder's end
// at the latest.
namespace {

/// How long a lock is waited for before the wait is told: a run takes
/// milliseconds, so a few seconds mean a long batch, a hung import or a
/// stuck process.
constexpr ULONGLONG patience_before_telling_ms = 3000;

/// Locks the file `name` whole, made when missing and kept, trying again
/// after a pause while another process holds it; once the pauses come to a
/// few seconds it says so on standard error, once, naming the file and
/// `holder`.
Handle lock_whole_file(const Text& name, const Text& shown, const char* holder) {
  const HANDLE file = create_file(Call::lock, name, GENERIC_READ, OPEN_ALWAYS, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(FileStep::lock, name);
  BY_HANDLE_FILE_INFORMATION information{};
  if (const Text refusal = refusal_of(file, name, information); !refusal.empty()) {
    ::CloseHandle(file);
    throw RunError(ErrorCode::path_file_access_error, FileStep::lock, name, refusal);
  }
  bool locked = false;
  ULONGLONG waited_ms = 0;
  DWORD pause_ms = 1;
  bool told = false;
  for (;;) {
    OVERLAPPED whole_file{};
    locked = !fails(Call::lock, name) && ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                                       whole_low, whole_high, &whole_file) != 0;
    if (locked || ::GetLastError() != ERROR_LOCK_VIOLATION) break;
    if (!told && waited_ms >= patience_before_telling_ms) {
      const Text line = "zelok: waiting for " + shown + ", which " + holder + " holds\n";
      write_standard(StandardStream::error, line.data(), line.size());
      told = true;
    }
    if (!fails(Call::pause, name)) ::Sleep(pause_ms);
    waited_ms += pause_ms;
    pause_ms = pause_ms < 50 ? pause_ms * 2 : 50;
  }
  if (locked) return reinterpret_cast<Handle>(file);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  fail_with(error, FileStep::lock, name);
}

}  // namespace

Handle lock_directory(const Text& directory, const Text& lock_file) {
  return lock_whole_file(directory + "\\" + lock_file, "the lock of " + utf8(full_name_wide(directory)), "another run");
}

Handle lock_file(const Text& lock_file) {
  return lock_whole_file(lock_file, utf8(full_name_wide(lock_file)), "another cycle");
}

bool posix_file_modes() noexcept { return false; }

// The folder's security descriptor against this process's own token, as
// the system would judge an attempt: may it add a file and remove one.
std::optional<bool> may_change_files_in(const Text& directory) {
  const std::wstring name = wide(directory);
  constexpr SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityW(name.c_str(), parts, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<BYTE> descriptor(needed);
  if (!::GetFileSecurityW(name.c_str(), parts, descriptor.data(), needed, &needed)) return std::nullopt;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return std::nullopt;
  HANDLE checked = nullptr;
  const bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &checked) != 0;
  ::CloseHandle(token);
  if (!duplicated) return std::nullopt;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD wanted = FILE_ADD_FILE | FILE_DELETE_CHILD | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
  ::MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool judged = ::AccessCheck(descriptor.data(), checked, wanted, &mapping, &privileges, &privileges_size,
                                    &granted, &allowed) != 0;
  ::CloseHandle(checked);
  if (!judged) return std::nullopt;
  return allowed != FALSE;
}

std::optional<std::uint64_t> free_bytes(const Text& directory) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(wide(directory).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

// The same lock as lock_directory's on its file, asked without waiting and
// dropped at once; no lock file, no run has held the lock there.
bool lock_held(const Text& directory, const Text& lock_file) {
  const HANDLE file = ::CreateFileW(wide(directory + "\\" + lock_file).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole_file{};
  const bool taken =
      ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, whole_low, whole_high, &whole_file);
  const bool held = !taken && ::GetLastError() == ERROR_LOCK_VIOLATION;
  if (taken) ::UnlockFileEx(file, 0, whole_low, whole_high, &whole_file);
  ::CloseHandle(file);
  return held;
}

// Windows names no holder of a lock.
std::optional<Text> lock_holder(const Text& /*directory*/) { return std::nullopt; }

// No systemd, no systemctl: --check asks no program on Windows.
std::optional<Text> program_output(const std::vector<Text>& /*words*/) { return std::nullopt; }

// Unlocked before it is closed, as the LockFileEx documentation asks: the
// system's own release at the close may come later.
void unlock_directory(Handle lock) noexcept {
  OVERLAPPED whole_file{};
  ::UnlockFileEx(as_win32(lock), 0, whole_low, whole_high, &whole_file);
  ::CloseHandle(as_win32(lock));
}

void close_file(Handle file) noexcept {
  ::CloseHandle(as_win32(file));
}

namespace {

/// True when `program` names a batch file, which only cmd.exe can run.
bool is_batch_file(const std::wstring& program) {
  if (program.size() < 4) return false;
  std::wstring extension = program.substr(program.size() - 4);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(::towlower(c));
  return extension == L".cmd" || extension == L".bat";
}

/// Windows' own cmd.exe, from the system directory, never one that the
/// current directory or the PATH offers.
std::wstring system_cmd() {
  wchar_t directory[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
  return std::wstring(directory, length) + L"\\cmd.exe";
}

/// A job that ends every process in it when its last handle closes, at this
/// process's end at the latest; none where the system refuses one.
HANDLE job_ending_with_this_process() {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

Text full_name_of(const Text& name) { return utf8(full_name_wide(name)); }

namespace {

/// The environment variables through which a batch file's import gets its
/// two words: cmd.exe expands a variable once, so that no %, !, ^, & or
/// blank in them is read again.
constexpr const wchar_t* program_variable = L"ZELOK_IMPORT_PROGRAM";
constexpr const wchar_t* argument_variable = L"ZELOK_IMPORT_FILE";

/// The directory for the import to start in: the current one, or, where
/// that is too long for a process to start in (MAX_PATH), its short form
/// where the volume has one; none (the current one, which then fails
/// with its reason) otherwise.
std::wstring start_directory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0 || size < MAX_PATH - 1) return {};
  std::wstring current(size, L'\0');
  current.resize(::GetCurrentDirectoryW(size, current.data()));
  const std::wstring prefixed = L"\\\\?\\" + current;
  const DWORD short_size = ::GetShortPathNameW(prefixed.c_str(), nullptr, 0);
  if (short_size == 0) return {};
  std::wstring short_name(short_size, L'\0');
  short_name.resize(::GetShortPathNameW(prefixed.c_str(), short_name.data(), short_size));
  if (short_name.rfind(L"\\\\?\\", 0) == 0) short_name.erase(0, 4);
  return short_name.size() < MAX_PATH - 1 ? short_name : std::wstring();
}

/// An exit status that is an NTSTATUS code of an error (0xC0000005, an
/// access violation), shown in hex as Windows' tools show it; empty for
/// any other.
Text status_text_of(DWORD status) {
  if ((status & 0xC0000000u) != 0xC0000000u) return "";
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

}  // namespace

// CreateProcessW with the program as the application name, so that no
// search and no shell reads it. A batch file is started by cmd.exe, as
// CreateProcess's documentation asks: /d leaves out AutoRun commands, /v:off
// keeps ! a character, /s takes the rest as it stands between its outer
// quotes, and the two words come from environment variables, which cmd
// expands once, inside quotes, where no character of a path is cmd's. The
// child goes into a job that ends it, and everything it started, at its
// time limit, at its end, and with this process: an import never outlives
// the cycle.
ProgramEnd run_program(const Text& program, const Text& argument, long time_limit_s) {
  const std::wstring system_program = wide(program);
  const std::wstring system_argument = full_name_wide(argument);
  std::wstring application = system_program;
  std::wstring command_line = L"\"" + system_program + L"\" \"" + system_argument + L"\"";
  const bool batch_file = is_batch_file(system_program);
  if (batch_file) {
    application = system_cmd();
    command_line = L"cmd.exe /d /v:off /s /c \"\"%" + std::wstring(program_variable) + L"%\" \"%" +
                   std::wstring(argument_variable) + L"%\"\"";
    ::SetEnvironmentVariableW(program_variable, system_program.c_str());
    ::SetEnvironmentVariableW(argument_variable, system_argument.c_str());
  }
  const std::wstring directory = start_directory();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const bool started =
      !fails(Call::start, program) &&
      ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  const DWORD start_error = ::GetLastError();
  if (batch_file) {
    ::SetEnvironmentVariableW(program_variable, nullptr);
    ::SetEnvironmentVariableW(argument_variable, nullptr);
  }
  if (!started) {
    const ErrorRow row = row_of(start_error, program);
    throw RunError(row.code, FileStep::import, argument, "cannot start " + program + ": " + reason_of(row));
  }
  const HANDLE job = job_ending_with_this_process();
  if (job != nullptr) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  const DWORD limit_ms = static_cast<DWORD>(time_limit_s) * 1000;
  bool timed_out = false;
  if (::WaitForSingleObject(process.hProcess, limit_ms) == WAIT_TIMEOUT) {
    timed_out = true;
    if (job == nullptr || !::TerminateJobObject(job, 1)) ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD status = 0;
  const bool known = ::GetExitCodeProcess(process.hProcess, &status) != 0;
  ::CloseHandle(process.hProcess);
  // The import has ended; what it started on its own ends with it.
  if (job != nullptr) ::CloseHandle(job);
  if (timed_out) return {false, 0, true, ""};
  if (!known) throw RunError(ErrorCode::internal_error, FileStep::import, argument, "its exit status is unknown");
  return {false, static_cast<int>(status), false, status_text_of(status)};
}

// Windows raises no signal for a file-size limit or a closed pipe: the
// call fails with its error. A fault of a drive (a USB stick pulled out)
// or of the program must not wait on a dialog box: the Task Scheduler's
// runs have nobody to answer it.
void prepare_process() noexcept { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

namespace {

/// The words of a Windows command line, split as the C runtime splits them
/// for `main`: blanks and tabs part the words; a double quote starts or ends
/// a quoted part, in which blanks belong to the word and two double quotes
/// stand for one; backslashes are themselves except before a double quote,
/// where each pair stands for one backslash and an odd one left over makes
/// the quote a character of the word. The program's name, first, ends at
/// the first blank outside double quotes and knows no backslash rule.
std::vector<std::wstring> split_command_line(const wchar_t* line) {
  std::vector<std::wstring> words;
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::wstring word;
  bool quoted = false;
  const wchar_t* c = line;
  for (; *c != L'\0' && (quoted || !blank(*c)); ++c) {
    if (*c == L'"') quoted = !quoted;
    else word.push_back(*c);
  }
  words.push_back(word);
  for (;;) {
    while (blank(*c)) ++c;
    if (*c == L'\0') break;
    word.clear();
    quoted = false;
    for (; *c != L'\0' && (quoted || !blank(*c)); ++c) {
      if (*c == L'\\') {
        std::size_t backslashes = 0;
        while (*c == L'\\') ++backslashes, ++c;
        if (*c != L'"') {
          word.append(backslashes, L'\\');
          --c;
          continue;
        }
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word.push_back(L'"');
          continue;
        }
      }
      if (*c == L'"') {
        if (quoted && c[1] == L'"') {
          word.push_back(L'"');
          ++c;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      word.push_back(*c);
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

// The C runtime's own words are made in the ANSI code page, where a call
// sign such as QX1ÄBC has other bytes than on Linux and ДЖ1ABC has none:
// the words are taken from the system's UTF-16 command line instead.
std::vector<Text> command_words(int, const char* const*) {
  std::vector<Text> words;
  for (const std::wstring& word : split_command_line(::GetCommandLineW())) words.push_back(utf8(word));
  return words;
}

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

std::tm local_time(std::int64_t seconds) {
  const __time64_t when = seconds;
  std::tm local{};
  if (fails(Call::clock, {}) || _localtime64_s(&local, &when) != 0) {
    throw RunError(ErrorCode::internal_error, "cannot read the clock");
  }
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

namespace {

/// Writes the UTF-8 `bytes` to the console `console` as text it shows,
/// whatever its code page (437 and 850 show no UTF-8), through a buffer on
/// the stack, a piece at a time and never within a character.
bool write_console(HANDLE console, const char* bytes, std::size_t count) noexcept {
  constexpr std::size_t piece_bytes = 1024;
  wchar_t text[piece_bytes];
  while (count > 0) {
    std::size_t piece = count < piece_bytes ? count : piece_bytes;
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; };
    while (piece < count && piece > 1 && continues(piece)) --piece;
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(piece), text, piece_bytes);
    for (int at = 0; at < length;) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, text + at, static_cast<DWORD>(length - at), &written, nullptr) || written == 0) {
        return false;
      }
      at += static_cast<int>(written);
    }
    bytes += piece;
    count -= piece;
  }
  return true;
}

}  // namespace

// To a console, text through WriteConsoleW; to a file or a pipe, the bytes
// as they are, the same as on POSIX systems.
bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept {
  const HANDLE handle = as_win32(standard_handle(stream));
  DWORD console_mode = 0;
  if (::GetConsoleMode(handle, &console_mode)) return write_console(handle, bytes, count);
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
