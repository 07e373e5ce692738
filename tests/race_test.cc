// Races against the built server in its exchange directory, repeated
// thousands of times: a mailbox that renames new batches onto zelok.in while
// runs go on, a member of the spool's group who swaps a hard link to a file
// outside the directory onto zelok.out or zelok.log, and runs killed at
// random moments. The other party is a child process in a loop of system
// calls, at random moments or back to back, so that every window between
// two of the run's calls is met many times. Each run is bounded in time and each test as a whole,
// only to end a hang. Linux only (renameat2, inotify).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/xorshift.h"

namespace {

using namespace zelok::end_to_end;
using Clock = std::chrono::steady_clock;

/// Runs per race: enough that a window of a microsecond between two system
/// calls of the run is met many times.
constexpr int race_runs = 2000;
/// The bounds that only end a hang: per run, and per test.
constexpr int seconds_per_run = 10;
constexpr auto seconds_per_test = std::chrono::seconds(240);

/// The races are the directory's, not the disk's: their scratch
/// directories are made in a memory file system where one is mounted for
/// all (/dev/shm), so that the flushes of thousands of runs cost nothing.
void scratch_in_memory() {
  static const bool chosen = [] {
    struct stat status;
    if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
    return true;
  }();
  (void)chosen;
}

#define SKIP_UNLESS_NATIVE()                                                                                   \
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "thousands of runs through an emulator take too long"; \
  scratch_in_memory()

/// Memory shared with the child: it lives across the fork.
template <typename T>
T* shared_memory(std::size_t count = 1) {
  void* memory = ::mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return new (memory) T[count]();
}

/// A child process that runs `loop` (plain system calls, no test
/// assertions) until it returns, then ends; it is killed if the test ends
/// first.
template <typename Loop>
pid_t start_loop(Loop loop) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
    loop();
    ::_exit(0);
  }
  return pid;
}

/// What became of the child `pid`, without reaping it: for the line of a
/// test whose child stopped answering.
std::string child_state(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return "unknown";
  if (info.si_pid == 0) return "still running";
  if (info.si_code == CLD_EXITED) return "ended with status " + std::to_string(info.si_status);
  return "ended by signal " + std::to_string(info.si_status);
}

bool child_ended_well(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Tells a child loop to stop and waits for it, however the test ends.
template <typename Control>
class LoopStop {
 public:
  LoopStop(Control* control, pid_t pid) : control_(control), pid_(pid) {}
  ~LoopStop() {
    if (pid_ <= 0) return;
    control_->stop.store(1);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  /// Stops it now: true when it ended by itself, as it should.
  bool stopped_well() {
    control_->stop.store(1);
    const bool well = child_ended_well(pid_);
    pid_ = 0;
    return well;
  }
  LoopStop(const LoopStop&) = delete;
  LoopStop& operator=(const LoopStop&) = delete;

 private:
  Control* control_;
  pid_t pid_;
};

/// Waits until `done` holds; false after a run's time bound.
template <typename Done>
bool wait_until(Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds_per_run);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

bool write_all(const char* name, const std::string& bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

// ---------------------------------------------------------------------------
// New batches renamed onto zelok.in while runs go on.

/// The sender's call sign of batch `id` ("B000042"): the reply's send line
/// names it, and so does the file's first line.
std::string sender_of(int id) {
  char call[16];
  std::snprintf(call, sizeof call, "B%06d", id);
  return call;
}

std::string batch_of(int id) {
  return "SP QRB @ QX1ABC < " + sender_of(id) + "\r\nQX3BBS\r\n*JO62QM\r\nJO63QM\r\n/EX\r\n";
}

/// Every batch id named by a send line ("SP B000042 @ ...") or the sender
/// of a request file ("< B000042") in `text`.
std::vector<int> ids_in(const std::string& text, const std::string& before) {
  std::vector<int> ids;
  for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    const std::size_t digits = at + before.size();
    if (digits + 6 <= text.size()) ids.push_back(std::stoi(text.substr(digits, 6)));
  }
  return ids;
}

/// What the mailbox's child knows of each batch it made.
enum BatchState : unsigned char { unmade = 0, placed, withdrawn };

struct MailboxControl {
  std::atomic<int> stop{0};
  std::atomic<int> batches{0};  // ids made so far
};

/// The mailbox: makes batch after batch and renames each onto zelok.in at
/// once, at random moments less than a millisecond apart. A plain rename would remove a batch still waiting there, which is
/// the mailbox's own loss, not the run's: it exchanges the two names
/// instead (renameat2 RENAME_EXCHANGE), which to the run is the same
/// rename, and takes back what was there. A batch of its own taken back
/// so is withdrawn; the file that a run is reading is removed.
void mailbox_loop(MailboxControl& control, BatchState* states, int capacity) {
  constexpr const char* made = "batch.tmp";
  char head[64];
  zelok::Xorshift pick;
  for (int id = 0; id < capacity && control.stop.load() == 0; ++id) {
    if (!write_all(made, batch_of(id))) ::_exit(2);
    control.batches.store(id + 1);
    for (;;) {
      if (::renameat2(AT_FDCWD, made, AT_FDCWD, "zelok.in", RENAME_NOREPLACE) == 0) break;
      if (errno != EEXIST) ::_exit(3);
      if (::renameat2(AT_FDCWD, made, AT_FDCWD, "zelok.in", RENAME_EXCHANGE) == 0) {
        const int fd = ::open(made, O_RDONLY | O_CLOEXEC);
        const ssize_t count = fd < 0 ? 0 : ::read(fd, head, sizeof head - 1);
        if (fd >= 0) ::close(fd);
        head[count > 0 ? count : 0] = '\0';
        if (const char* sender = std::strstr(head, "< B"); sender != nullptr) {
          states[std::atoi(sender + 3)] = withdrawn;
        }
        ::unlink(made);
        break;
      }
      if (errno != ENOENT) ::_exit(4);  // taken away in between: tried again
    }
    states[id] = placed;
    // The next batch comes at a random moment of the next run or so.
    ::usleep(static_cast<useconds_t>(pick.below(1000)));
  }
}

/// `runs_wanted` runs against the mailbox.
void rename_race(int runs_wanted) {
  constexpr int capacity = 1000000;  // six digits of an id
  Scratch scratch;
  {
    // The kernel's own check that it can exchange names here.
    write_file(scratch / "a", "a");
    write_file(scratch / "b", "b");
    if (::renameat2(AT_FDCWD, (scratch / "a").c_str(), AT_FDCWD, (scratch / "b").c_str(), RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "the file system cannot exchange two names: " << std::strerror(errno);
    }
    fs::remove(scratch / "a");
    fs::remove(scratch / "b");
  }
  auto* control = shared_memory<MailboxControl>();
  auto* states = shared_memory<BatchState>(capacity);
  ASSERT_TRUE(control != nullptr && states != nullptr);
  const pid_t mailbox = start_loop([&] {
    if (::chdir(scratch.dir().c_str()) != 0) ::_exit(1);
    mailbox_loop(*control, states, capacity);
  });
  ASSERT_GT(mailbox, 0);
  LoopStop<MailboxControl> mailbox_stop(control, mailbox);

  const auto start = Clock::now();
  std::vector<unsigned char> answered(capacity);
  int runs = 0, answers = 0, twice = 0, no_request_file = 0, spare_taken = 0;
  RunOptions options;
  options.seconds_at_most = seconds_per_run;
  for (int run_number = 0; run_number < runs_wanted && !testing::Test::HasFailure(); ++run_number) {
    if (Clock::now() - start > seconds_per_test) {
      ADD_FAILURE() << "only " << run_number << " runs in " << seconds_per_test.count() << " s";
      break;
    }
    if (fs::exists(scratch / "zelok.in.next")) ++spare_taken;
    const RunResult run = scratch.run_with(options);
    ++runs;
    if (run.status != 0) {
      // zelok.in away for a moment, between a run's removal and the next rename.
      EXPECT_EQ(without_waiting_line(run.standard_error).rfind("zelok: run error 53 (file not found): cannot open zelok.in:", 0),
                0u)
          << "status " << run.status << ": " << run.standard_error;
      ++no_request_file;
      continue;
    }
    for (const int id : ids_in(read_file(scratch / "zelok.out").value_or(""), "SP B")) {
      if (answered[id]++ > 0) ++twice;
      ++answers;
    }
  }
  ASSERT_TRUE(mailbox_stop.stopped_well());
  const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  // Every batch placed and not taken back by the mailbox is answered, or is
  // still there under a name that a run takes.
  std::vector<unsigned char> waiting(capacity);
  for (const std::string& name : names_in(scratch.dir())) {
    if (name.rfind("zelok.in", 0) != 0) continue;
    for (const int id : ids_in(read_file(scratch / name).value_or(""), "< B")) waiting[id] = 1;
  }
  int made = control->batches.load(), placed_batches = 0, lost = 0;
  std::string first_lost;
  for (int id = 0; id < made; ++id) {
    if (states[id] == unmade) continue;
    ++placed_batches;
    if (states[id] == placed && !answered[id] && !waiting[id]) {
      if (lost++ == 0) first_lost = sender_of(id);
    }
  }
  EXPECT_EQ(lost, 0) << "batches lost, the first " << first_lost;
  EXPECT_EQ(twice, 0) << "batches answered twice";
  EXPECT_GT(answers, runs_wanted / 2);
  std::cout << "[   INFO   ] " << runs << " runs in " << elapsed << " s: " << placed_batches
            << " batches placed, " << answers << " answered, " << lost << " lost; " << spare_taken
            << " runs took the spare name first, " << no_request_file << " found no zelok.in\n";
  ::munmap(states, sizeof(BatchState) * capacity);
  ::munmap(control, sizeof(MailboxControl));
}

TEST(RaceTest, BatchRenamedOntoTheRequestFileIsNeverLost) {
  SKIP_UNLESS_NATIVE();
  rename_race(race_runs);
}

// ---------------------------------------------------------------------------
// A hard link to a file outside the directory swapped onto zelok.out or
// zelok.log around the run's open of it.

struct SwapControl {
  std::atomic<int> stop{0};
  std::atomic<int> attack{0};   // the run number to attack; 0 for none
  std::atomic<int> started{0};  // the last run number whose attack began
  std::atomic<int> done{0};     // the last run number attacked
  std::atomic<long> cycles{0};
};

/// The swapper: while a run starts, renames a hard link to the outside
/// file `victim` onto `name` and then a new empty file over it, again and
/// again (now and then after a pause), until the run has begun to write its log (the inotify event, which
/// comes after both files are open and checked and long before the run
/// checks them again at its end) or has ended. It always leaves a new empty
/// file under `name`, as a group member's junk.
void swap_loop(SwapControl& control, const char* victim, const char* name) {
  const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0 || ::inotify_add_watch(events, ".", IN_MODIFY) < 0) ::_exit(1);
  alignas(inotify_event) char buffer[4096];
  zelok::Xorshift pick;
  auto log_written = [&] {
    bool seen = false;
    for (ssize_t count; (count = ::read(events, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::strcmp(event->name, "zelok.log") == 0) seen = true;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  };
  while (control.stop.load() == 0) {
    const int run = control.attack.load();
    if (run == 0 || run == control.done.load()) {
      ::usleep(20);
      continue;
    }
    log_written();  // what came before this run
    control.started.store(run);
    while (control.attack.load() == run && !log_written()) {
      // A rename onto a name that already names the same file (the run gave
      // the linked file back under it) does nothing and leaves swap.link:
      // it goes first.
      if (::unlink("swap.link") != 0 && errno != ENOENT) ::_exit(2);
      if (::link(victim, "swap.link") != 0 || ::rename("swap.link", name) != 0) ::_exit(2);
      const int fd = ::open("swap.new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || ::close(fd) != 0 || ::rename("swap.new", name) != 0) ::_exit(3);
      control.cycles.fetch_add(1);
      // A pause of a random length now and then, so that some runs open
      // their files between two swaps and go on to their end.
      if (pick.percent(10)) ::usleep(static_cast<useconds_t>(pick.below(200)));
    }
    control.done.store(run);
  }
}

/// The order in which the directory's names changed, as the kernel queues
/// it: for a run, whether the swapper's last rename onto `name` came before
/// the run's last write to `other`, which the run makes before it checks its
/// files at the end. Only then is a success with junk under `name` the
/// run's fault; a rename queued later may have come after that check, and
/// no check can stop it.
class NameEvents {
 public:
  explicit NameEvents(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_MODIFY);
  }
  ~NameEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  NameEvents(const NameEvents&) = delete;
  NameEvents& operator=(const NameEvents&) = delete;
  bool watching() const { return fd_ >= 0; }

  /// Forgets what came so far.
  void clear() { read_all([](const inotify_event&) {}); }
  /// True when, since the last call, no rename onto `name` came after the
  /// last write to `other`.
  bool renames_before_last_write(const std::string& name, const std::string& other) {
    long at = 0, last_rename = -1, last_write = -1;
    read_all([&](const inotify_event& event) {
      ++at;
      if (event.len == 0) return;
      if ((event.mask & IN_MOVED_TO) != 0 && name == event.name) last_rename = at;
      if ((event.mask & IN_MODIFY) != 0 && other == event.name) last_write = at;
    });
    return last_rename < last_write;
  }

 private:
  template <typename Each>
  void read_all(Each each) {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t count; (count = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        each(*event);
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  int fd_;
};

/// The reply file or the log, swapped.
class SwapRaceTest : public testing::TestWithParam<const char*> {};

TEST_P(SwapRaceTest, HardLinkSwappedOntoAnOutputFileGetsNoByte) {
  SKIP_UNLESS_NATIVE();
  // Long enough that the run's end comes well after its log's first write.
  std::string requests, reply, log;
  for (int i = 0; i < 20; ++i) {
    requests += fixture("distances.in");
    reply += fixture("distances.out");
    log += fixture("distances.log");
  }
  const std::string victim = "someone else's file\r\n";
  const char* name = GetParam();
  {
    Scratch outside;
    write_file(outside / "victim", victim);
    Scratch scratch;
    auto* control = shared_memory<SwapControl>();
    ASSERT_NE(control, nullptr);
    const std::string victim_path = (outside / "victim").string();
    const pid_t swapper = start_loop([&] {
      if (::chdir(scratch.dir().c_str()) != 0) ::_exit(1);
      swap_loop(*control, victim_path.c_str(), name);
    });
    ASSERT_GT(swapper, 0);
    LoopStop<SwapControl> swapper_stop(control, swapper);

    const std::string other = std::string(name) == "zelok.out" ? "zelok.log" : "zelok.out";
    NameEvents events(scratch.dir());
    ASSERT_TRUE(events.watching());
    const auto start = Clock::now();
    int runs = 0, answered = 0, undecided = 0, refused_at_open = 0, refused_at_end = 0;
    RunOptions options;
    options.seconds_at_most = seconds_per_run;
    for (int run_number = 1; run_number <= race_runs && !testing::Test::HasFailure(); ++run_number) {
      if (Clock::now() - start > seconds_per_test) {
        ADD_FAILURE() << "only " << run_number << " runs in " << seconds_per_test.count() << " s";
        break;
      }
      SCOPED_TRACE("run " + std::to_string(run_number));
      write_file(scratch / "zelok.in", requests);
      // Neither file is left from the run before: a run that succeeds holds
      // this run's records alone, whatever the swapper left under the name.
      fs::remove(scratch / other);
      fs::remove(scratch / name);
      events.clear();
      control->attack.store(run_number);
      ASSERT_TRUE(wait_until([&] { return control->started.load() == run_number; }))
          << "the swapper is stuck: " << child_state(swapper);
      const RunResult run = scratch.run_with(options);
      ++runs;
      control->attack.store(0);
      ASSERT_TRUE(wait_until([&] { return control->done.load() == run_number; }))
          << "the swapper is stuck: " << child_state(swapper);

      ASSERT_EQ(read_file(outside / "victim"), victim) << "the run wrote outside its directory";
      const bool decided = events.renames_before_last_write(name, other);
      if (run.status == 0 && !decided) {
        ++undecided;  // the swapper was held up past the run's last write
        continue;
      }
      if (run.status == 0) {
        ++answered;
        EXPECT_EQ(run.standard_error, "");
        EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
        EXPECT_EQ(read_file(scratch / "zelok.out"), reply) << "success, but the replies are not under zelok.out";
        EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")), log)
            << "success, but the log is not under zelok.log";
        continue;
      }
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
      const std::string access = "zelok: run error 75 (path/file access error): ";
      const std::string file = name;
      const std::string step = file == "zelok.out" ? "cannot create " : "cannot open ";
      if (run.standard_error == access + file + " was replaced during the run\n") {
        ++refused_at_end;
      } else {
        // The swapper's next file may come while the name is taken away to
        // be checked: the run's file then stays under the name it took.
        const std::string refused = access + step + file + ": ";
        EXPECT_TRUE(run.standard_error == refused + "it was replaced while it was opened\n" ||
                    (run.standard_error.rfind(refused + "it has ", 0) == 0 &&
                     run.standard_error.ends_with(" hard links\n")) ||
                    run.standard_error.rfind(refused + "another file took its name while it was checked; it stays as " +
                                                 file + ".open-", 0) == 0)
            << run.standard_error;
        ++refused_at_open;
      }
    }
    ASSERT_TRUE(swapper_stop.stopped_well());
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "[   INFO   ] " << name << ": " << runs << " runs in " << elapsed << " s, "
              << control->cycles.load() << " swaps: " << answered << " answered (" << undecided
              << " more with a swap after their last write), " << refused_at_open
              << " refused at the open, " << refused_at_end << " at the end; the outside file unchanged\n";
    ::munmap(control, sizeof(SwapControl));
  }
}

INSTANTIATE_TEST_SUITE_P(OutputFiles, SwapRaceTest, testing::Values("zelok.out", "zelok.log"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "zelok.out" ? "ReplyFile" : "Log";
                         });

// ---------------------------------------------------------------------------
// Runs killed at random moments.

TEST(RaceTest, KilledRunThatDeletedTheRequestFileLeftTheWholeReply) {
  SKIP_UNLESS_NATIVE();
  std::string requests, reply;
  for (int i = 0; i < 20; ++i) {
    requests += fixture("distances.in");
    reply += fixture("distances.out");
  }
  Scratch scratch;
  // How long a whole run takes here, at best of a few: the kills fall
  // anywhere in it.
  long run_us = 0;
  for (int i = 0; i < 5; ++i) {
    write_file(scratch / "zelok.in", requests);
    const auto timed = Clock::now();
    ASSERT_EQ(scratch.run().status, 0);
    const long us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timed).count());
    run_us = i == 0 ? us : std::min(run_us, us);
  }

  zelok::Xorshift pick;
  const auto start = Clock::now();
  int runs = 0, gone = 0, kept = 0, whole_runs = 0, taken_left = 0;
  constexpr int kills = 500;
  for (int i = 0; i < kills && !testing::Test::HasFailure(); ++i) {
    if (Clock::now() - start > seconds_per_test) {
      ADD_FAILURE() << "only " << i << " runs in " << seconds_per_test.count() << " s";
      break;
    }
    for (const std::string& name : names_in(scratch.dir())) fs::remove(scratch / name);
    write_file(scratch / "zelok.in", requests);
    RunOptions options;
    options.seconds_at_most = seconds_per_run;
    const Scratch::Started started = scratch.start(options);
    std::this_thread::sleep_for(std::chrono::microseconds(pick.below(static_cast<int>(run_us) + 1)));
    zelok::test_system::kill_child(started.child);
    const RunResult run = scratch.finish(started);
    ++runs;

    if (run.status == 0) ++whole_runs;
    if (fs::exists(scratch / "zelok.in")) {
      ++kept;
      continue;
    }
    ++gone;
    EXPECT_EQ(read_file(scratch / "zelok.out"), reply) << "zelok.in is gone, but the replies are not whole";
    // Killed between the taking away and the removal: the batch it answered.
    for (const std::string& name : names_in(scratch.dir())) {
      if (name.rfind("zelok.in.taken-", 0) != 0) continue;
      ++taken_left;
      EXPECT_EQ(read_file(scratch / name), requests) << name;
    }
  }
  std::cout << "[   INFO   ] " << runs << " runs killed within " << run_us << " us: " << kept
            << " kept zelok.in, " << gone << " had deleted it (" << whole_runs << " had ended), " << taken_left
            << " left it under the name taken\n";
}

}  // namespace
