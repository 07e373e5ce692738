// What the program asks of the operating system, in one interface. Each
// system has its own implementation file (os_posix.cc, os_windows.cc); the
// build compiles the one for its target, and nothing else in the program
// knows which it is. Every failure is thrown as a RunError naming the step,
// the file and the system's reason, with the same code for the same fault on
// every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "primitives/run_error.h"
#include "primitives/text.h"

namespace zelok {

enum class OpenMode { read, write, append };

enum class StandardStream { output, error };

/// The step that opening in `mode` is: a reply file is created, the others opened.
inline FileStep open_step(OpenMode mode) {
  return mode == OpenMode::write ? FileStep::create : FileStep::open;
}

namespace os {

/// An open file of the system: a descriptor, or a Windows handle.
using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

/// Opens `name` as `mode` says: read opens an existing file; write creates
/// it, emptying an existing one; append opens it for writing at its end,
/// creating it only when it is missing. Always in binary: no byte is ever
/// translated.
Handle open_file(const Text& name, OpenMode mode);
/// Reads up to `size` bytes into `buffer`; 0 only at the end of the file.
std::size_t read_some(Handle file, const Text& name, char* buffer, std::size_t size);
/// Hands `count` bytes to the system in one write and gives how many it
/// took: fewer only when it could take no more.
std::size_t write_some(Handle file, const Text& name, const char* bytes, std::size_t count);
/// Puts the file's data and its size on stable storage.
void flush_file(Handle file, const Text& name);
/// The directory that holds the file `name`, as the system names it.
Text directory_of(const Text& name);
/// Puts the directory entry that names `name` on stable storage, where the
/// system keeps it apart from the file; nothing where it does not.
void flush_directory_of(const Text& name);
/// Removes the file `name`, open in this process or not.
void remove_file(const Text& name);
/// Locks the directory `directory` for this process until `close_file`:
/// one run at a time in an exchange directory. Waits while another process
/// holds the lock. The system drops the lock when its holder ends in any
/// way, so a killed run never leaves one behind.
Handle lock_directory(const Text& directory);
/// Closes the file, ignoring failures: a handle is dropped all the same.
void close_file(Handle file) noexcept;

/// The local clock now, broken down (year, month, day, hours, minutes, seconds).
std::tm local_now();

/// Hands all of `bytes` to standard output or standard error, in as few
/// writes as the system takes. False when it refuses one; never throws,
/// needs no memory.
bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept;

}  // namespace os
}  // namespace zelok
