// The system errors that a planned fault may give on Windows, by the names
// of its headers.
#include <windows.h>

#include "system/fault_seam.h"

namespace zelok::fault_seam {

namespace {

constexpr NamedError named_errors[] = {
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
    {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL},
    {"ERROR_FILE_TOO_LARGE", ERROR_FILE_TOO_LARGE},
    {"ERROR_IO_DEVICE", ERROR_IO_DEVICE},
    {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE},
    {"ERROR_CRC", ERROR_CRC},
    {"ERROR_NOT_READY", ERROR_NOT_READY},
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
    {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND},
    {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES},
    {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS},
    {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS},
    {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY},
    {"ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER},
    {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED},
    {"ERROR_NOT_SAME_DEVICE", ERROR_NOT_SAME_DEVICE},
};

}  // namespace

std::span<const NamedError> named_system_errors() { return named_errors; }

void set_system_error(std::uint32_t error) { ::SetLastError(static_cast<DWORD>(error)); }

bool rename_as_another_program(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// As the Task Scheduler's stop or taskkill /f ends a process.
void end_process_now() {
  ::TerminateProcess(::GetCurrentProcess(), 1);
  ::ExitProcess(1);
}

}  // namespace zelok::fault_seam
