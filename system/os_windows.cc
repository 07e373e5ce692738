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
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error/run_error.h"
#include "system/os.h"

namespace zelok::os {

namespace {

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

// Errors that the headers of every MinGW-w64 release do not name.
constexpr DWORD error_virus_infected = 225;
constexpr DWORD error_virus_deleted = 226;
constexpr DWORD error_disk_quota_exceeded = 1295;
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

// A virus scanner, a backup agent or an indexer opens a new file for a
// moment, and may hold it without sharing: a step that meets such a holder
// is tried again for about two seconds before it fails ("in use by another
// program"). `attempt` gives true when it succeeded, and leaves the
// system's error otherwise.
template <typename Attempt>
bool retried_while_in_use(Attempt attempt) {
  constexpr ULONGLONG patience_ms = 2000;
  constexpr DWORD pause_ms = 50;
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION || ::GetTickCount64() - start >= patience_ms) {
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
// attributes.
HANDLE create_file(const Text& name, DWORD access, DWORD disposition, DWORD share = share_all,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring system_name = wide(name);
  HANDLE file = INVALID_HANDLE_VALUE;
  retried_while_in_use([&] {
    file = ::CreateFileW(system_name.c_str(), access, share, nullptr, disposition,
                         flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file != INVALID_HANDLE_VALUE;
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
  if (!::GetFileInformationByHandle(file, &information)) return reason_of(row_of(::GetLastError(), ""));
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "Is a directory";
  return "";
}

}  // namespace

OpenedFile open_file(const Text& name, OpenMode mode) {
  HANDLE file = INVALID_HANDLE_VALUE;
  FileStep step = open_step(mode);
  switch (mode) {
    case OpenMode::read:
      file = create_file(name, read_access, OPEN_EXISTING);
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
  Text refusal = refusal_of(file, information);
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
      } else if (*named != identity_of(information)) {
        refusal = "it was replaced while it was opened";
      } else if (!::GetFileInformationByHandle(file, &information)) {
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
  return {reinterpret_cast<Handle>(file), identity_of(information), information.nNumberOfLinks};
}

// Opened for no access at all, sharing everything: the look disturbs no
// other program and needs no right to the file. A file whose removal is
// pending (the classic removal, while a handle still holds it) refuses
// every open with "access denied": its name is going, and names nothing.
std::optional<FileIdentity> named_file(const Text& name, FileStep step) {
  const HANDLE file = ::CreateFileW(wide(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED) return std::nullopt;
    fail_with(error, step, name);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!known) fail_with(error, step, name);
  return identity_of(information);
}

// Windows has no mode bits and no owner numbers: a file is read-write for
// everyone or read-only, and the owners are left 0.
std::optional<FileFacts> look_at(const Text& name, FileStep step) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data)) {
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

void enter_directory(const Text& directory) {
  if (!::SetCurrentDirectoryW(wide(directory).c_str())) fail_with_last_error(FileStep::enter, directory);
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
bool rename_in_place(HANDLE file, const std::wstring& new_name) {
  const std::size_t name_bytes = new_name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, new_name.data(), name_bytes);
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

bool mark_for_deletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

/// True when `error` says that the system or the file system knows no
/// removal with POSIX semantics (before Windows 10 1709, FAT32, exFAT, most
/// network shares).
bool without_posix_removal(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

/// The classic removal: Windows removes a file when its last handle
/// closes and keeps its name until then, so that no new file can be made
/// under it while another program still holds the old one. The file first
/// takes a name of its own beside it ("zelok.in.deleted-PID"), which frees
/// the name at once, and is then marked for deletion.
void remove_classic(HANDLE file, const Text& name) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) fail_with_last_error(FileStep::remove, name);
  // A read-only file may be renamed but not removed: it keeps its name.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    fail_with(ERROR_ACCESS_DENIED, FileStep::remove, name);
  }
  const std::wstring own_name = base_name_of(name);
  const std::wstring aside = own_name + L".deleted-" + std::to_wstring(::GetCurrentProcessId());
  bool renamed = false;
  for (int attempt = 0; attempt < 100 && !renamed; ++attempt) {
    renamed = rename_in_place(file, attempt == 0 ? aside : aside + L"-" + std::to_wstring(attempt));
    const DWORD error = ::GetLastError();
    if (!renamed && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  // Without a name aside the file is still removed; its name then goes
  // when the last handle closes.
  if (mark_for_deletion(file, true)) return;
  const DWORD error = ::GetLastError();
  if (renamed) rename_in_place(file, own_name);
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
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (::SetFileInformationByHandle(as_win32(file), file_disposition_info_ex, &posix, sizeof posix)) return true;
  const DWORD error = ::GetLastError();
  if (!without_posix_removal(error)) fail_with(error, FileStep::remove, name);
  remove_classic(as_win32(file), name);
  return true;
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces a file that
// `to` names. What `from` is, is looked at first, without following it.
void rename_to_new_name(const Text& from, const Text& to) {
  const HANDLE file = create_file(from, FILE_READ_ATTRIBUTES, OPEN_EXISTING, share_all, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) fail_rename(::GetLastError(), from, to);
  BY_HANDLE_FILE_INFORMATION information{};
  const Text refusal = refusal_of(file, information);
  ::CloseHandle(file);
  if (!refusal.empty()) throw RunError(ErrorCode::path_file_access_error, FileStep::rename, from, to, refusal);
  const std::wstring system_from = wide(from);
  const std::wstring system_to = wide(to);
  if (!retried_while_in_use([&] { return ::MoveFileExW(system_from.c_str(), system_to.c_str(), 0) != 0; })) {
    fail_rename(::GetLastError(), from, to);
  }
}

namespace {

/// The whole of a file, for LockFileEx and UnlockFileEx.
constexpr DWORD whole_low = MAXDWORD;
constexpr DWORD whole_high = MAXDWORD;

}  // namespace

// Windows cannot lock a directory: the lock is the file zelok.lck beside
// the exchange files, locked whole, made by the first run and kept. Reading
// is all that LockFileEx needs, so a read-only zelok.lck serves. It is not
// opened sharing its removal: a lock file removed while it is held would
// let the next run lock a new one. LockFileEx without
// LOCKFILE_FAIL_IMMEDIATELY waits while another process holds the lock;
// the system drops it when its holder's handle closes, at the holder's end
// at the latest.
Handle lock_directory(const Text& directory) {
  const Text name = directory + "\\zelok.lck";
  const HANDLE file = create_file(name, GENERIC_READ, OPEN_ALWAYS, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (file == INVALID_HANDLE_VALUE) fail_with_last_error(FileStep::lock, name);
  OVERLAPPED whole_file{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, whole_low, whole_high, &whole_file)) {
    return reinterpret_cast<Handle>(file);
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  fail_with(error, FileStep::lock, name);
}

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
  if (_localtime64_s(&local, &when) != 0) throw RunError(ErrorCode::internal_error, "cannot read the clock");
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
