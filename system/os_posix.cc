// The operating-system layer on POSIX systems (Linux): descriptors, fsync of
// the file and of its directory, and errno mapped to the run error codes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <string>

#include "error/run_error.h"
#include "system/fault_seam.h"
#include "system/os.h"

// A log grows past 2 GiB and the clock past 2038 on 32-bit systems too:
// the build asks for the 64-bit forms there (CMakeLists.txt).
static_assert(sizeof(off_t) == 8 && sizeof(std::time_t) == 8, "32-bit file offsets or time");

namespace zelok::os {

// Its part before the last "/", or the current directory for a bare name.
Text directory_of(const Text& name) {
  const auto slash = name.rfind('/');
  if (slash == Text::npos) return ".";
  return slash == 0 ? Text("/") : name.substr(0, slash);
}

namespace {

using fault_seam::Call;
using fault_seam::fails;

/// Ordinary files are created readable and writable by all, less the umask.
constexpr mode_t new_file_permissions = 0666;

/// True when the directory part of `name` (if it has one) is no directory.
bool directory_missing(const Text& name) {
  if (name.rfind('/') == Text::npos) return false;
  struct stat status;
  return ::stat(directory_of(name).c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
}

/// The run error for the system's refusal `error` of an operation on `name`.
ErrorCode error_code_of(int error, const Text& name) {
  switch (error) {
    case ENOENT:
      return directory_missing(name) ? ErrorCode::path_not_found : ErrorCode::file_not_found;
    case ENOTDIR: return ErrorCode::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorCode::path_file_access_error;
    case EROFS: return ErrorCode::permission_denied;
    case EMFILE:
    case ENFILE: return ErrorCode::too_many_files;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorCode::disk_full;
    case EIO: return ErrorCode::device_io_error;
    case ENAMETOOLONG: return ErrorCode::bad_file_name;
    case EEXIST: return ErrorCode::file_already_exists;
    case ENOEXEC: return ErrorCode::path_file_access_error;
    case ENXIO:
    case ENODEV: return ErrorCode::disk_not_ready;
    default: return ErrorCode::internal_error;
  }
}

/// The directory's absolute name where the system can give it, for a
/// message that tells the operator which directory it is.
Text full_name(const Text& directory) {
  const int saved_errno = errno;
  char* resolved = ::realpath(directory.c_str(), nullptr);
  errno = saved_errno;
  if (resolved == nullptr) return directory;
  Text name = resolved;
  std::free(resolved);
  return name;
}

/// The run error of a step that the system refused, with the system's reason.
[[noreturn]] void fail_with_errno(FileStep step, const Text& name) {
  const int error = errno;
  throw RunError(error_code_of(error, name), step, name, system_reason(error));
}

/// Opens `name`: a call of kind `call` (a file's open, the lock's, the
/// directory's for its flush).
int open_retrying(const Text& name, int flags, Call call) {
  if (fails(call, name)) return -1;
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, new_file_permissions);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool sync_retrying(int fd, Call call, const Text& name) {
  if (fails(call, name)) return false;
  int result;
  do result = ::fsync(fd);
  while (result < 0 && errno == EINTR);
  return result == 0;
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

/// What keeps `status` from being a regular file, in the words of the run's
/// line; empty when nothing does.
Text refusal_of(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  // As the system says it when a directory is opened for writing.
  if (S_ISDIR(status.st_mode)) return system_reason(EISDIR);
  if (S_ISFIFO(status.st_mode)) return "it is a FIFO";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device";
  if (S_ISSOCK(status.st_mode)) return "it is a socket";
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  return "";
}

// O_NONBLOCK keeps a FIFO or a device from holding the open; for the
// regular file that is all that is kept, it changes nothing.
int open_nofollow(const Text& name, int flags) {
  return open_retrying(name, flags | O_NOFOLLOW | O_NONBLOCK, Call::open);
}

/// lstat: a look at a name, true when the system gave its facts.
bool looked_at(const Text& name, struct stat& status) {
  return !fails(Call::look, name) && ::lstat(name.c_str(), &status) == 0;
}

[[noreturn]] void fail_rename(int error, const Text& from, const Text& to) {
  // --put-batch alone renames from another directory: a batch on another
  // file system, which no rename reaches.
  if (error == EXDEV) {
    throw RunError(ErrorCode::rename_across_disks, FileStep::rename, from, to,
                   "it is on another file system: write the batch in the exchange directory");
  }
  const ErrorCode code = error == EEXIST ? ErrorCode::file_already_exists : error_code_of(error, from);
  throw RunError(code, FileStep::rename, from, to, system_reason(error));
}

/// Gives `from` the name `to` if `to` names nothing; false, with errno
/// (EEXIST when `to` names a file), when the system refuses. renameat2
/// with RENAME_NOREPLACE is one step that never replaces. A file system
/// that cannot do it gets, `by_link`, a new hard link and the old name's
/// removal, which never replace either; without (or where it has no hard
/// links, FAT) the look and the rename, which the directory's lock keeps
/// apart from every other caller that takes it.
bool rename_replacing_nothing(const Text& from, const Text& to, bool by_link) {
  if (fails(Call::rename, from)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (by_link) {
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  }
  struct stat status;
  if (::lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

/// The run error of the system's refusal `error` to remove `name`. Every
/// refusal to remove the file, a read-only medium or a busy file included,
/// is an access error.
[[noreturn]] void fail_remove(int error, const Text& name) {
  if (error == EROFS || error == EBUSY) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::remove, name, system_reason(error));
  }
  throw RunError(error_code_of(error, name), FileStep::remove, name, system_reason(error));
}

/// A look or a removal of the request file under its name aside `taken`
/// that failed: the batch, whichever it is, keeps its name `name` again, as
/// after any refused removal, and the run's line says why.
[[noreturn]] void keep_and_fail_remove(const Text& taken, const Text& name) {
  const int error = errno;
  rename_replacing_nothing(taken, name, true);
  fail_remove(error, name);
}

/// Takes the file that `name` names away under a name of this run's own
/// beside it, `name` and `kind` and the process number ("zelok.in.taken-PID"),
/// which replaces nothing, and puts that name in `taken`; false, with errno,
/// when the system refuses. Removing the old name by link and unlink would
/// remove whatever was renamed onto it in between, so there is no such
/// fallback.
bool take_away(const Text& name, const char* kind, Text& taken) {
  const Text own = name + kind + std::to_string(::getpid());
  constexpr int attempts = 100;  // names left by killed runs of the same number
  for (int attempt = 0; attempt < attempts; ++attempt) {
    taken = attempt == 0 ? own : own + "-" + std::to_string(attempt);
    if (rename_replacing_nothing(name, taken, false)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

/// Gives the file taken away as `taken` back the name `name`, or, when
/// another file has taken that since, the name `spare`, never replacing a
/// file; a failure says where it stays.
void give_back(const Text& taken, const Text& name, const Text& spare) {
  for (const Text& to : {name, spare}) {
    if (rename_replacing_nothing(taken, to, true)) return;
    if (errno != EEXIST) fail_rename(errno, taken, to);
  }
  throw RunError(ErrorCode::file_already_exists, "a batch put in place during the run stays as " + taken +
                                                     ": " + name + " and " + spare + " are taken");
}

}  // namespace

// The pattern of careful spool daemons: look at the name without following
// it, so that a FIFO or a device is never even opened; open it without
// following a link and without waiting; then check what the descriptor is,
// since the name may have been changed in between.
OpenedFile open_file(const Text& name, OpenMode mode) {
  FileStep step = open_step(mode);
  struct stat status;
  if (looked_at(name, status)) {
    if (const Text refusal = refusal_of(status); !refusal.empty()) {
      throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
    }
  }
  int fd = -1;
  switch (mode) {
    case OpenMode::read:
      fd = open_nofollow(name, O_RDONLY);
      break;
    case OpenMode::write:
      fd = open_nofollow(name, O_WRONLY | O_CREAT);
      break;
    case OpenMode::append:
      // Only a missing file is created; any other refusal (a read-only file)
      // stays a failure, so an existing log is never replaced.
      fd = open_nofollow(name, O_WRONLY | O_APPEND);
      if (fd < 0 && errno == ENOENT) {
        step = FileStep::create;
        fd = open_nofollow(name, O_WRONLY | O_APPEND | O_CREAT);
      }
      break;
  }
  // A bare name refused with ELOOP is a link put in place since the look.
  if (fd < 0 && errno == ELOOP) {
    throw RunError(ErrorCode::path_file_access_error, step, name, "it is a symbolic link");
  }
  if (fd < 0) fail_with_errno(step, name);
  if (const Text refusal = !fails(Call::look, name) && ::fstat(fd, &status) == 0 ? refusal_of(status) : system_reason(errno);
      !refusal.empty()) {
    ::close(fd);
    throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
  }
  if (mode == OpenMode::read) return {fd, identity_of(status), static_cast<std::uint64_t>(status.st_nlink)};
  // A file to be written: the name may have been swapped between the open
  // and the fstat (a hard link to a file outside the directory renamed onto
  // it, then another file over that, leaves the opened file one link). A
  // second look at the name cannot tell: the name and the link count are
  // read at two moments, and a swap in between passes. So whatever the name
  // names is taken away under a name of the run's own, where nobody else
  // changes it, looked at there, and given back: it must be the opened file
  // with no name but that one (LineFile counts the links). Reading needs
  // none of this: the request file is only read, and its removal checks
  // what it removes.
  Text own;
  if (!take_away(name, ".open-", own)) {
    const int error = errno;
    ::close(fd);
    if (error == ENOENT) {
      throw RunError(ErrorCode::path_file_access_error, step, name, "it was removed while it was opened");
    }
    throw RunError(error_code_of(error, name), step, name, system_reason(error));
  }
  struct stat taken {};
  const bool looked = looked_at(own, taken);
  const int look_error = errno;
  Text refusal;
  if (!rename_replacing_nothing(own, name, true)) {
    refusal = (errno == EEXIST ? Text("another file took its name while it was checked")
                               : "it could not be given its name back: " + system_reason(errno)) +
              "; it stays as " + own;
  } else if (!looked) {
    refusal = system_reason(look_error);
  } else if (identity_of(taken) != identity_of(status)) {
    refusal = "it was replaced while it was opened";
  }
  if (!refusal.empty()) {
    ::close(fd);
    throw RunError(ErrorCode::path_file_access_error, step, name, refusal);
  }
  return {fd, identity_of(status), static_cast<std::uint64_t>(taken.st_nlink)};
}

std::optional<FileFacts> look_at(const Text& name, FileStep step) {
  struct stat status;
  if (!looked_at(name, status)) {
    if (errno == ENOENT) return std::nullopt;
    fail_with_errno(step, name);
  }
  FileFacts facts;
  facts.identity = identity_of(status);
  facts.regular = S_ISREG(status.st_mode);
  facts.directory = S_ISDIR(status.st_mode);
  facts.link = S_ISLNK(status.st_mode);
  facts.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
  facts.owner = status.st_uid;
  facts.group = status.st_gid;
  return facts;
}

std::optional<FileIdentity> named_file(const Text& name, FileStep step) {
  const std::optional<FileFacts> facts = look_at(name, step);
  if (!facts) return std::nullopt;
  return facts->identity;
}

std::vector<Text> names_in_directory(const Text& directory, FileStep step) {
  DIR* listing = fails(Call::look, directory) ? nullptr : ::opendir(directory.c_str());
  if (listing == nullptr) fail_with_errno(step, directory);
  std::vector<Text> names;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const Text name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(listing);
  errno = error;
  if (error != 0) fail_with_errno(step, directory);
  return names;
}

void enter_directory(const Text& directory) {
  if (!fails(Call::enter, directory) && ::chdir(directory.c_str()) == 0) return;
  // A directory that is not there is a path not found, whatever its name.
  const int error = errno;
  const ErrorCode code = error == ENOENT ? ErrorCode::path_not_found : error_code_of(error, directory);
  throw RunError(code, FileStep::enter, directory, system_reason(error));
}

void empty_file(Handle file, const Text& name) {
  int result = -1;
  if (!fails(Call::empty, name)) {
    do result = ::ftruncate(static_cast<int>(file), 0);
    while (result < 0 && errno == EINTR);
  }
  if (result != 0) fail_with_errno(FileStep::create, name);
}

std::size_t read_some(Handle file, const Text& name, char* buffer, std::size_t size) {
  for (;;) {
    if (fails(Call::read, name)) fail_with_errno(FileStep::read, name);
    const ssize_t count = ::read(static_cast<int>(file), buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) fail_with_errno(FileStep::read, name);
  }
}

std::size_t write_some(Handle file, const Text& name, const char* bytes, std::size_t count) {
  ssize_t written = -1;
  if (!fails(Call::write, name)) {
    do written = ::write(static_cast<int>(file), bytes, count);
    while (written < 0 && errno == EINTR);
  }
  if (written < 0) fail_with_errno(FileStep::write, name);
  return static_cast<std::size_t>(written);
}

void flush_file(Handle file, const Text& name) {
  if (!sync_retrying(static_cast<int>(file), Call::flush, name)) fail_with_errno(FileStep::flush, name);
}

// fsync on the file alone does not make a newly created name durable: the
// directory entry is flushed too, or a power loss could keep the requests'
// deletion and lose the file that holds their replies. The flush commits the
// file system's journal, so one flush serves every file of the directory.
void flush_directory_of(const Text& name) {
  const int directory = open_retrying(directory_of(name), O_RDONLY | O_DIRECTORY, Call::flush_directory);
  if (directory < 0) fail_with_errno(FileStep::flush, name);
  const bool synced = sync_retrying(directory, Call::flush_directory, directory_of(name));
  const int sync_error = errno;
  ::close(directory);
  errno = sync_error;
  if (!synced) fail_with_errno(FileStep::flush, name);
}

// An unlink removes whatever the name names at that moment: between any
// look at the name and the unlink, a batch renamed onto it would be removed
// unread. So the name's file is first taken away under a name of the run's own,
// in one step that replaces nothing, and only what was taken is looked at:
// the file that was read is removed, and any other, a batch put in place
// during the run, goes back. Nothing can come between the look and the
// removal, since nobody else uses the run's own name.
bool remove_opened_file(Handle, const Text& name, const FileIdentity& opened, const Text& spare) {
  Text taken;
  if (!take_away(name, ".taken-", taken)) fail_remove(errno, name);
  struct stat status;
  if (!looked_at(taken, status)) keep_and_fail_remove(taken, name);
  if (identity_of(status) != opened) {
    give_back(taken, name, spare);
    return false;
  }
  if (!fails(Call::remove, taken) && ::unlink(taken.c_str()) == 0) return true;
  keep_and_fail_remove(taken, name);
}

bool rename_opened_file(Handle, const Text& name, const FileIdentity& opened, const Text& to) {
  struct stat status;
  if (!looked_at(name, status)) {
    if (errno == ENOENT) return false;
    fail_rename(errno, name, to);
  }
  if (identity_of(status) != opened) return false;
  if (!rename_replacing_nothing(name, to, false)) fail_rename(errno, name, to);
  const bool looked = looked_at(to, status);
  const int look_error = errno;
  if (looked && identity_of(status) == opened) return true;
  // Another file took the name between the look and the rename, or the
  // look failed: it goes back, whichever it is.
  if (!rename_replacing_nothing(to, name, true)) {
    throw RunError(ErrorCode::file_already_exists, "a batch put in place during the run stays as " + to);
  }
  if (!looked) fail_rename(look_error, name, to);
  return false;
}

// What `from` is, is looked at first, without following it.
void rename_to_new_name(const Text& from, const Text& to) {
  struct stat status;
  if (!looked_at(from, status)) fail_rename(errno, from, to);
  if (const Text refusal = refusal_of(status); !refusal.empty()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::rename, from, to, refusal);
  }
  if (!rename_replacing_nothing(from, to, true)) fail_rename(errno, from, to);
}

bool rename_quietly(const Text& from, const Text& to) {
  const int saved_errno = errno;
  const bool renamed = rename_replacing_nothing(from, to, true);
  errno = saved_errno;
  return renamed;
}

Text full_name_of(const Text& name) {
  if (name.starts_with("/")) return name;
  const Text directory = full_name(directory_of(name));
  const auto slash = name.rfind('/');
  const Text base = slash == Text::npos ? name : name.substr(slash + 1);
  return directory == "/" ? "/" + base : directory + "/" + base;
}

namespace {

/// Ends every process of the process group `group` that is left.
void end_group(pid_t group) { ::kill(-group, SIGKILL); }

}  // namespace

// posix_spawn, not a shell: the program's name and its argument are
// passed as they are. Every file of the run and the directory's lock are
// opened close-on-exec, so the child holds none of them. The child leads a
// process group of its own, so that at the time limit, and at its end,
// everything it started goes with it.
ProgramEnd run_program(const Text& program, const Text& argument, long time_limit_s) {
  Text program_word = program;
  Text argument_word = full_name_of(argument);
  char* const words[] = {program_word.data(), argument_word.data(), nullptr};
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int error =
      fails(Call::start, program) ? errno : ::posix_spawn(&child, program.c_str(), nullptr, &attributes, words, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw RunError(error_code_of(error, program), FileStep::import, argument,
                   "cannot start " + program + ": " + system_reason(error));
  }
  // Looked at every few milliseconds at first, then every 50: an import
  // that ends at once costs no pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_s);
  auto pause = std::chrono::milliseconds(1);
  int status = 0;
  bool timed_out = false;
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) {
      end_group(child);
      fail_with_errno(FileStep::import, argument);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      end_group(child);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  end_group(child);
  if (timed_out) return {false, 0, true, ""};
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status), false, ""};
  return {false, WEXITSTATUS(status), false, ""};
}

bool posix_file_modes() noexcept { return true; }

// The modes tell it, and --check judges them itself.
std::optional<bool> may_change_files_in(const Text& /*directory*/) { return std::nullopt; }

std::optional<std::uint64_t> free_bytes(const Text& directory) {
  struct statvfs space {};
  if (::statvfs(directory.c_str(), &space) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize);
}

// The same flock as lock_directory's, asked without waiting and dropped at
// once; a directory this process cannot open cannot tell.
bool lock_held(const Text& directory, const Text& /*lock_file*/) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int result = 0;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result < 0 && errno == EINTR);
  const bool held = result < 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

namespace {

/// The whole of a small file of the system (/proc's); empty when it cannot
/// be read.
Text whole_small_file(const char* name) {
  Text bytes;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

/// How long a lock is waited for before the wait is told: a run takes
/// milliseconds, so a few seconds mean a long batch, a hung import or a
/// stuck process.
constexpr auto patience_before_telling = std::chrono::seconds(3);

/// Takes the flock of `fd`, the lock of `name`, trying again after a pause
/// while another process holds it; once the pauses come to a few seconds
/// it says so on standard error, once, naming `what` and its holder. The
/// system's refusal is left in errno.
bool flock_telling(int fd, const Text& name, const Text& what, const char* holder) {
  auto waited = std::chrono::milliseconds(0);
  auto pause = std::chrono::milliseconds(1);
  bool told = false;
  for (;;) {
    if (!fails(Call::lock, name) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (!told && waited >= patience_before_telling) {
      const Text line = "zelok: waiting for " + what + ", which " + holder + " holds\n";
      write_standard(StandardStream::error, line.data(), line.size());
      told = true;
    }
    if (!fails(Call::pause, name)) std::this_thread::sleep_for(pause);
    waited += pause;
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

// /proc/locks names each lock's file as MAJOR:MINOR:INODE, the device's
// numbers in hexadecimal: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF".
std::optional<Text> lock_holder(const Text& directory) {
  struct stat facts {};
  if (::stat(directory.c_str(), &facts) != 0) return std::nullopt;
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", static_cast<unsigned>(major(facts.st_dev)),
                static_cast<unsigned>(minor(facts.st_dev)), static_cast<unsigned long long>(facts.st_ino));
  const Text locks = whole_small_file("/proc/locks");
  std::size_t start = 0;
  while (start < locks.size()) {
    const std::size_t end = std::min(locks.find('\n', start), locks.size());
    const Text line = locks.substr(start, end - start) + " ";
    start = end + 1;
    const auto at = line.find(file);
    if (line.find(" FLOCK ") == Text::npos || at == Text::npos) continue;
    const auto pid_start = line.rfind(' ', at - 1);
    if (pid_start == Text::npos) continue;
    const Text pid = line.substr(pid_start + 1, at - pid_start - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != Text::npos) continue;
    Text name = whole_small_file(("/proc/" + pid + "/comm").c_str());
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return "process " + pid + (name.empty() ? Text() : " (" + name + ")");
  }
  return std::nullopt;
}

std::optional<Text> program_output(const std::vector<Text>& words) {
  if (words.empty()) return std::nullopt;
  std::vector<Text> copies = words;
  std::vector<char*> argv;
  for (Text& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  Text output;
  if (error == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(ends[0]);
  if (error != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// flock on the directory itself, not fcntl: a byte-range lock needs a file
// open for writing, which a directory cannot be, and nothing is created
// beside the exchange files. A flock belongs to the open directory and goes
// when its last handle closes, at the holder's end at the latest.
Handle lock_directory(const Text& directory, const Text& /*lock_file*/) {
  const int fd = open_retrying(directory, O_RDONLY | O_DIRECTORY, Call::lock);
  if (fd < 0) fail_with_errno(FileStep::lock, full_name(directory));
  if (flock_telling(fd, directory, "the lock of " + full_name(directory), "another run")) return fd;
  const int error = errno;
  ::close(fd);
  throw RunError(ErrorCode::path_file_access_error, FileStep::lock, full_name(directory),
                 system_reason(error));
}

Handle lock_file(const Text& lock_file) {
  const int fd = open_retrying(lock_file, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, Call::lock);
  if (fd < 0 && errno == ELOOP) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::lock, full_name_of(lock_file), "it is a symbolic link");
  }
  if (fd < 0) fail_with_errno(FileStep::lock, full_name_of(lock_file));
  struct stat status;
  const Text refusal = ::fstat(fd, &status) == 0 ? refusal_of(status) : system_reason(errno);
  if (!refusal.empty()) {
    ::close(fd);
    throw RunError(ErrorCode::path_file_access_error, FileStep::lock, full_name_of(lock_file), refusal);
  }
  if (flock_telling(fd, lock_file, full_name_of(lock_file), "another cycle")) return fd;
  const int error = errno;
  ::close(fd);
  throw RunError(ErrorCode::path_file_access_error, FileStep::lock, full_name_of(lock_file), system_reason(error));
}

// Closing the directory drops its flock.
void unlock_directory(Handle lock) noexcept { ::close(static_cast<int>(lock)); }

void close_file(Handle file) noexcept { ::close(static_cast<int>(file)); }

void prepare_process() noexcept {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<Text> command_words(int argc, const char* const* argv) {
  return std::vector<Text>(argv, argv + argc);
}

std::tm local_time(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (when != seconds || fails(Call::clock, {}) || ::localtime_r(&when, &local) == nullptr) {
    throw RunError(ErrorCode::internal_error, "cannot read the clock");
  }
  return local;
}

std::tm local_now() {
  const std::time_t now = fails(Call::clock, {}) ? static_cast<std::time_t>(-1) : std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) throw RunError(ErrorCode::internal_error, "cannot read the clock");
  return local_time(now);
}

Handle standard_handle(StandardStream stream) noexcept {
  switch (stream) {
    case StandardStream::input: return STDIN_FILENO;
    case StandardStream::output: return STDOUT_FILENO;
    case StandardStream::error: return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

bool write_standard(StandardStream stream, const char* bytes, std::size_t count) noexcept {
  const int fd = static_cast<int>(standard_handle(stream));
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      // A write interrupted before it took anything is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace zelok::os
