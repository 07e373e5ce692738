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
#include <optional>
#include <vector>

#include "error/run_error.h"
#include "text/text.h"

namespace zelok {

enum class OpenMode { read, write, append };

enum class StandardStream { input, output, error };

/// The step that opening in `mode` is: a reply file is created, the others opened.
inline FileStep open_step(OpenMode mode) {
  return mode == OpenMode::write ? FileStep::create : FileStep::open;
}

namespace os {

/// An open file of the system: a descriptor, or a Windows handle.
using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

/// What tells one file from another on its system, whatever names it has:
/// the device and the inode number, or the volume and the file id (128
/// bits on Windows where the volume has them, as ReFS has; `file_high` is
/// 0 elsewhere).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t file_high = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// An open file, which file it is, and how many names (hard links) it has.
struct OpenedFile {
  Handle handle = no_handle;
  FileIdentity identity;
  std::uint64_t links = 0;
};

/// Opens `name` as `mode` says: read opens an existing file; write opens
/// or creates it; append opens it for writing at its end, creating it only
/// when it is missing. Always in binary: no byte is ever translated.
///
/// The exchange directory is shared with others, so a name there is a
/// question, not an answer. A symbolic link is never followed, opening
/// never waits (a FIFO, a device), and what was opened is checked: it must
/// be a regular file. A file to be written (modes write and append) must
/// still be the one that `name` names once it is open, with its links
/// counted where no swap of the name can come in between (POSIX systems
/// take the name's file away under a name of the run's own for the look),
/// so that a name swapped during the open cannot lead a write out of the
/// directory. Anything else is run error
/// `path_file_access_error` saying what it is ("it is a symbolic link",
/// "it was replaced while it was opened"), and nothing has been changed.
/// Mode write empties nothing: `empty_file` does, once the caller has
/// checked the file too.
OpenedFile open_file(const Text& name, OpenMode mode);
/// Which file `name` names now, looked at without following a symbolic
/// link and without opening it for any use; none when no file has that
/// name (on Windows also one whose removal is pending). The system's
/// refusal to look is a run error of `step` on `name`.
std::optional<FileIdentity> named_file(const Text& name, FileStep step);
/// What a look at a name shows of its file, without following a symbolic
/// link and without opening it.
struct FileFacts {
  FileIdentity identity;
  bool regular = false;
  bool directory = false;
  bool link = false;
  /// The permission bits, the set-id and sticky bits with them (07777).
  std::uint32_t permissions = 0;
  /// The user and the group that own it, by number; 0 where the system
  /// has no such numbers.
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};
/// The facts of the file that `name` names; none when no file has that
/// name. The system's refusal to look is a run error of `step` on `name`.
std::optional<FileFacts> look_at(const Text& name, FileStep step);
/// The names of the entries of `directory`, "." and ".." left out, in
/// the order the system gives them. A look (a call of kind `look`); the
/// system's refusal is a run error of `step` on `directory`.
std::vector<Text> names_in_directory(const Text& directory, FileStep step);
/// Makes `directory` the process's working directory, whose files the
/// names without a directory part then name. The system's refusal is a run
/// error of the step enter on `directory`.
void enter_directory(const Text& directory);
/// Cuts the open file to length 0; the next write goes to its start.
void empty_file(Handle file, const Text& name);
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
/// Removes the file `file`, open in this process as `name` and known as
/// `opened`: exactly the file that was read, and never one put in its
/// place since the open, even in the last moment. True when it is removed.
/// False when `name` named another file (where the system removes a name,
/// not an open file): that file, a batch put in place during the run, is
/// given back the name `name`, or, when yet another file has taken that
/// name since, the name `spare`, and is never lost; run error
/// `file_already_exists` when both are taken, saying where it stays. The
/// name is free for a new file at once.
bool remove_opened_file(Handle file, const Text& name, const FileIdentity& opened, const Text& spare);
/// Gives the file `file`, open in this process as `name` and known as
/// `opened`, the new name `to`, which must name nothing (run error
/// `file_already_exists` otherwise): exactly the file that was opened,
/// through its handle where the system renames so (Windows), or by its
/// name, looked at after the rename. False, with nothing renamed, when
/// `name` names another file now (where the system renames names: a batch
/// put in place since the open).
bool rename_opened_file(Handle file, const Text& name, const FileIdentity& opened, const Text& to);
/// Gives the regular file `from` the new name `to`, which must name nothing:
/// a file already there is never replaced (run error `file_already_exists`, and `from` keeps
/// its name).
void rename_to_new_name(const Text& from, const Text& to);
/// Gives `from` the name `to` if `to` names nothing, on the way out of a
/// failed step: no look first, no run error (memory running out aside),
/// never a file replaced, the system's error left as it was. True when it
/// is renamed.
bool rename_quietly(const Text& from, const Text& to);
/// Locks the directory `directory` for this process until `unlock_directory`:
/// one run at a time in an exchange directory. Waits while another process
/// holds the lock. The system drops the lock when its holder ends in any
/// way, so a killed run never leaves one behind. A system that cannot lock
/// a directory (Windows) locks the file `lock_file` in it instead, made by
/// the first run and kept; the others lock the directory itself.
Handle lock_directory(const Text& directory, const Text& lock_file);
/// Locks the file `lock_file` (made when missing, and kept; never a link
/// followed) for this process until `unlock_directory`, waiting while
/// another process holds it; the system drops it when its holder ends.
Handle lock_file(const Text& lock_file);
/// Drops the lock and closes its handle. Never fails.
void unlock_directory(Handle lock) noexcept;
/// Closes the file, ignoring failures: a handle is dropped all the same.
void close_file(Handle file) noexcept;

/// How a program that `run_program` started ended: with an exit status, or
/// killed by the signal `number` (POSIX systems only), or ended by
/// `run_program` at its time limit.
struct ProgramEnd {
  bool signalled = false;
  int number = 0;
  bool timed_out = false;
  /// The exit status as the system shows it where that is not a plain
  /// number ("0xC0000005", a Windows NTSTATUS); empty otherwise.
  Text status_text;
  bool succeeded() const { return !signalled && !timed_out && number == 0; }
};

/// Runs the program `program` with the one argument the full name of the
/// file `argument` (`full_name_of`) in the current directory, with this process's standard streams, and waits for
/// it to end, `time_limit_s` seconds at most: then it is ended, with every
/// process that it started (its process group on POSIX systems, its job on
/// Windows). What it started on its own goes when it ends, as well. No
/// shell reads the words: a program is started as it is, and a batch file
/// (Windows) is started by cmd.exe, which takes both words from the
/// environment, unchanged whatever they hold. The child inherits no file
/// of the run and no lock, and on Windows it does not outlive this
/// process (its job). A program that cannot be started is run error of
/// step `import` on `argument`.
ProgramEnd run_program(const Text& program, const Text& argument, long time_limit_s);

/// The full name of the file `name` of the current directory, as the
/// system names it (a long name on Windows in its \\?\ form where the
/// ordinary form would be too long); `name` itself where the system cannot
/// tell the directory.
Text full_name_of(const Text& name);

/// Whether files have POSIX owners, groups and modes; on Windows `look_at`
/// gives every folder mode 0777 and a file 0666, or 0444 when it is
/// read-only, owned by 0.
bool posix_file_modes() noexcept;

/// Whether this process may make, rename and remove files in the directory
/// `directory` by its access rights alone, where the system judges them
/// by more than the modes that `look_at` gives (Windows' access control
/// lists); none where it cannot tell or the modes tell it.
std::optional<bool> may_change_files_in(const Text& directory);

/// The bytes that an unprivileged user may still write on the file system
/// of `directory`; none where the system cannot tell.
std::optional<std::uint64_t> free_bytes(const Text& directory);

/// Whether a run or --put-batch holds the lock of `directory` (the lock of
/// `lock_directory`, or the file `lock_file` in it) right now: a look,
/// which never waits and never keeps the lock; false when it cannot tell.
bool lock_held(const Text& directory, const Text& lock_file);

/// Who holds the lock of `directory`, where the system says (Linux's
/// /proc/locks): "process PID (NAME)"; none where it cannot tell.
std::optional<Text> lock_holder(const Text& directory);

/// The standard output of the program `words[0]`, found on PATH, run with
/// the words after it, its standard error discarded; none when it could not
/// be started or did not end with exit status 0. For looking only
/// (--check asks systemctl).
std::optional<Text> program_output(const std::vector<Text>& words);

/// Readies the process for a run: a signal that would end it without its
/// line (a file-size limit reached, standard error a closed pipe) is
/// ignored, so that the call that met the limit fails with its error; and
/// no fault waits on a dialog box that nobody sees (a drive pulled out).
void prepare_process() noexcept;

/// The words of the process's command line, the program's name first, in
/// UTF-8: as `main` got them where the system passes bytes, or read from the
/// system's own Unicode command line where it passes UTF-16, so that a call
/// sign gives the same bytes on every system.
std::vector<Text> command_words(int argc, const char* const* argv);

/// The local clock now, broken down (year, month, day, hours, minutes, seconds).
std::tm local_now();
/// The local time `seconds` after 1970-01-01 00:00:00 UTC, broken down: the
/// clock's seam, through which local_now breaks down the system's clock on
/// POSIX systems and the tests give it a time of their own. Run error
/// `internal_error` where the system cannot break it down.
std::tm local_time(std::int64_t seconds);

/// The process's own standard input, output or error, as it was given:
/// not opened by the program, and not to be closed by it.
Handle standard_handle(StandardStream stream) noexcept;

/// Hands all of `bytes` to standard output or standard error, in as few
/// writes as the system takes. False when it refuses one; never throws,
/// needs no memory.
bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept;

}  // namespace os
}  // namespace zelok
