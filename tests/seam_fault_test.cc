// Faults at the system layer's seam (system/fault_seam.h): zelok_faulty
// runs real batches in a scratch directory with the Nth call of one kind
// to the operating system failed, for every N up to the number of such
// calls that the run makes, as SQLite's test VFS is looped: a hand run, a
// service run, and a cycle whose import takes the reply. Every failed run
// keeps the promises of a run that cannot go on: exit status 1 and one
// line on standard error naming the step, the file and the system's
// reason; zelok.in where it was with its bytes unless it was answered;
// what was written before kept (the log's earlier lines; once zelok.in is
// gone, the reply whole as zelok.out, or in a cycle as zelok.out or
// zelok.unimported, for the next cycle to import); and no name of the
// run's own left behind unless the line says where a file stays.
#include <algorithm>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "system/fault_seam.h"
#include "tests/end_to_end.h"
#include "tests/test_system.h"

namespace {

using namespace zelok::end_to_end;
using zelok::fault_seam::Call;
using zelok::fault_seam::call_names;
namespace test_system = zelok::test_system;

/// One fault of the system, in the words of each system, and the reason
/// that the run's line gives for it on both.
struct SystemError {
  const char* posix;
  const char* windows;
  const char* reason;
};

constexpr SystemError io_error{"EIO", "ERROR_IO_DEVICE", "Input/output error"};
constexpr SystemError disk_full{"ENOSPC", "ERROR_DISK_FULL", "No space left on device"};
constexpr SystemError access_denied{"EACCES", "ERROR_ACCESS_DENIED", "Permission denied"};
constexpr SystemError too_large{"EFBIG", "ERROR_FILE_TOO_LARGE", "File too large"};
constexpr SystemError other_device{"EXDEV", "ERROR_NOT_SAME_DEVICE",
                                   "it is on another file system: write the batch in the exchange directory"};

std::string name_of(const SystemError& error) { return test_system::posix_system() ? error.posix : error.windows; }

std::string kind_name(Call call) { return call_names[static_cast<std::size_t>(call)]; }

/// "write:3:ENOSPC"
std::string fault_text(Call call, long nth, const SystemError& error) {
  return kind_name(call) + ":" + std::to_string(nth) + ":" + name_of(error);
}

/// An environment variable of this process, and so of the runs it starts,
/// for as long as it lives.
class EnvironmentSetting {
 public:
  EnvironmentSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    test_system::set_environment(name_, value);
  }
  ~EnvironmentSetting() { test_system::set_environment(name_, ""); }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::string name_;
};

/// A run of zelok_faulty, and what the stand-in import of a cycle took.
struct FaultyRun : RunResult {
  std::optional<std::string> imported;  // the bytes of every file it was given; none when never started
};

/// A run of zelok_faulty in `scratch` with `args` and the faults `fault` ("" for
/// none); the calls it made, kind by kind, into `counts` when given, and
/// in order ("write zelok.out") into `calls`. A cycle's import
/// (tests/stand_in_import_main.cc) ends as `import_outcome` says: "ok"
/// takes what it is given.
FaultyRun faulty_run(const Scratch& scratch, const std::vector<std::string>& args, const std::string& fault,
                     std::map<std::string, long>* counts = nullptr, const std::string& import_outcome = "ok",
                     std::vector<std::string>* calls = nullptr) {
  const std::string counts_file = scratch.dir().string() + ".counts";
  const std::string log_file = scratch.dir().string() + ".calls";
  const std::string imported_file = scratch.dir().string() + ".imported";
  const EnvironmentSetting plan("ZELOK_FAULT", fault);
  const EnvironmentSetting report("ZELOK_FAULT_COUNTS", counts != nullptr ? counts_file : "");
  const EnvironmentSetting call_log("ZELOK_FAULT_LOG", calls != nullptr ? log_file : "");
  const EnvironmentSetting import("STAND_IN_IMPORT", import_outcome);
  const EnvironmentSetting copy("STAND_IN_COPY", imported_file);
  RunOptions options;
  options.binary = ZELOK_FAULTY_BINARY;
  options.args = args;
  FaultyRun run{scratch.run_with(options), read_file(imported_file)};
  fs::remove(imported_file);
  if (counts != nullptr) {
    std::ifstream in(counts_file);
    std::string kind;
    long count = 0;
    while (in >> kind >> count) (*counts)[kind] = count;
    in.close();
    fs::remove(counts_file);
  }
  if (calls != nullptr) {
    std::ifstream in(log_file);
    calls->clear();
    for (std::string line; std::getline(in, line);) calls->push_back(line);
    in.close();
    fs::remove(log_file);
  }
  return run;
}

/// The calls of a run of zelok_faulty in `scratch` with `args`, in order.
std::vector<std::string> calls_of_run(const Scratch& scratch, const std::vector<std::string>& args) {
  std::vector<std::string> calls;
  faulty_run(scratch, args, "", nullptr, "ok", &calls);
  return calls;
}

/// True when `text` is how `masked` begins, a digit in `text` standing for
/// a letter of the masked clock (a request line cut within its date).
bool begins_masked(const std::string& masked, const std::string& text) {
  if (text.size() > masked.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool clock_digit = std::isdigit(static_cast<unsigned char>(text[at])) &&
                             std::string("MDYHS").find(masked[at]) != std::string::npos;
    if (text[at] != masked[at] && !clock_digit) return false;
  }
  return true;
}

/// A batch run again and again with one call failed, and what it leaves
/// when it completes.
struct Batch {
  const char* what;
  const char* fixture;
  std::vector<std::string> args;  // "DIR" stands for the scratch directory, "IMPORT" for the stand-in import
  /// A cycle: the batch answered, its reply kept as zelok.unimported,
  /// imported, and removed once the import has taken it.
  bool cycle = false;
};

const std::string old_reply = "old reply\r\n";
const std::string old_log = "old log\r\n";

/// The batch's files put in place: its requests, a reply file and a log
/// of an earlier run.
void put_batch(const Scratch& scratch, const Batch& batch) {
  write_file(scratch / "zelok.in", fixture(std::string(batch.fixture) + ".in"));
  write_file(scratch / "zelok.out", old_reply);
  write_file(scratch / "zelok.log", old_log);
}

/// The program that a cycle imports with: the stand-in import, or, where
/// zelok_faulty runs through an emulator for another processor
/// (qemu-user), a shell script of this machine that starts the stand-in
/// through the emulator too, which starts no program of the target on its
/// own (the tests register no binfmt handler).
std::string import_program() {
  const std::string emulator = ZELOK_EMULATOR;
  if (emulator.empty()) return ZELOK_STAND_IN_IMPORT;
  static const Scratch tools;
  const fs::path script = tools / "import.sh";
  if (!fs::exists(script)) {
    write_file(script, "#!/bin/sh\nexec " + emulator + " '" ZELOK_STAND_IN_IMPORT "' \"$1\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  return script.string();
}

std::vector<std::string> args_of(const Scratch& scratch, const Batch& batch) {
  std::vector<std::string> args = batch.args;
  for (std::string& arg : args) {
    if (arg == "DIR") arg = scratch.dir().string();
    if (arg == "IMPORT") arg = import_program();
  }
  return args;
}

/// The names of the exchange directory beyond its three files and the
/// reply that a cycle keeps: none, or the lock files that Windows and a
/// cycle keep.
std::vector<std::string> strays_in(const Scratch& scratch) {
  std::vector<std::string> strays;
  for (const std::string& name : names_in(scratch.dir())) {
    if (name != "zelok.in" && name != "zelok.out" && name != "zelok.log" && name != "zelok.lck" &&
        name != "zelok.cycle.lck" && name != "zelok.unimported") {
      strays.push_back(name);
    }
  }
  return strays;
}

/// What a completed run leaves: every log line, no request file; the whole
/// reply as zelok.out, or, from a cycle, taken by the import with no reply
/// file left.
void expect_completed(const Scratch& scratch, const Batch& batch, const FaultyRun& run) {
  const std::string reply = fixture(std::string(batch.fixture) + ".out");
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_EQ(read_file(scratch / "zelok.out"), batch.cycle ? std::nullopt : std::optional(reply));
  EXPECT_FALSE(fs::exists(scratch / "zelok.unimported"));
  EXPECT_EQ(run.imported, batch.cycle ? std::optional(reply) : std::nullopt);
  EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")),
            old_log + fixture(std::string(batch.fixture) + ".log"));
  EXPECT_EQ(strays_in(scratch), std::vector<std::string>{});
}

/// The promises of a run that failed at a fault of `error`.
void expect_failed_run(const Scratch& scratch, const Batch& batch, const FaultyRun& run, Call call,
                       const SystemError& error) {
  const std::string requests = fixture(std::string(batch.fixture) + ".in");
  const std::string reply = fixture(std::string(batch.fixture) + ".out");
  const std::string log = fixture(std::string(batch.fixture) + ".log");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, "");
  // One line, naming the step, the file and the system's reason; the clock
  // has no file, and a file that stays under a name of the run's own is
  // named with it. The service's line is an error for the journal ("<3>").
  const bool service =
      std::find(batch.args.begin(), batch.args.end(), std::string("--service")) != batch.args.end();
  const std::string journal_error = service ? "<3>" : "";
  static const std::regex line(
      "(?:<3>)?zelok: run error [0-9]+ \\([^)]+\\): cannot (open|create|read|write|flush|delete|rename|lock|enter|import) "
      "[^ ].*: (.*)\n");
  std::smatch parts;
  if (call == Call::clock) {
    EXPECT_EQ(run.standard_error, journal_error + "zelok: run error 51 (internal error): cannot read the clock\n");
  } else if (std::regex_match(run.standard_error, parts, line)) {
    EXPECT_EQ(run.standard_error.substr(0, 3) == "<3>", service) << run.standard_error;
    const std::string reason = parts[2].str();
    // A file left under the run's own name says so, after the reason.
    EXPECT_TRUE(reason == error.reason || (reason.find(error.reason) != std::string::npos &&
                                           reason.find("; it stays as ") != std::string::npos))
        << run.standard_error;
  } else {
    ADD_FAILURE() << "not a run's line: " << run.standard_error;
  }
  const bool answered = !fs::exists(scratch / "zelok.in");
  if (!answered) {
    EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  }
  // The log's earlier lines stay, and what follows them is the run's lines
  // up to the fault.
  const std::optional<std::string> log_now = read_file(scratch / "zelok.log");
  if (log_now) {
    EXPECT_EQ(log_now->substr(0, old_log.size()), old_log);
    EXPECT_TRUE(begins_masked(old_log + log, mask_clock(*log_now))) << *log_now;
  } else {
    EXPECT_NE(run.standard_error.find("it stays as zelok.log."), std::string::npos);
  }
  // The reply file is whole once the requests are gone, or a cycle's
  // reply kept whole for the next cycle to import (zelok.out, which it
  // keeps first, or zelok.unimported, whatever the import took); else the
  // earlier one, or the run's replies up to the fault. An import takes
  // the whole reply or nothing.
  const std::optional<std::string> reply_now = read_file(scratch / "zelok.out");
  const std::optional<std::string> unimported = read_file(scratch / "zelok.unimported");
  if (answered && unimported) {
    EXPECT_TRUE(batch.cycle);
    EXPECT_EQ(unimported, reply);
    EXPECT_EQ(reply_now, std::nullopt);
  } else if (answered) {
    EXPECT_EQ(reply_now, reply);
  } else {
    EXPECT_EQ(unimported, std::nullopt);
    if (reply_now) {
      EXPECT_TRUE(*reply_now == old_reply || reply.starts_with(*reply_now)) << *reply_now;
    }
  }
  EXPECT_TRUE(run.imported == std::nullopt || run.imported == reply) << run.imported.value_or("");
  for (const std::string& stray : strays_in(scratch)) {
    EXPECT_NE(run.standard_error.find("it stays as " + stray), std::string::npos) << stray << " left behind";
  }
  EXPECT_TRUE(reply_now || unimported || run.standard_error.find("it stays as zelok.out.") != std::string::npos);
}

/// Where a failed call of a kind is harmless by design, so that the run may
/// complete all the same.
enum class Harmless { never, on_posix, on_windows };

/// A kind of call, the fault it is failed with, and where its failure may
/// be harmless:
/// - a look at a name before its open, which only keeps a FIFO or a
///   device from being opened (POSIX systems): the open and the look at
///   what it opened decide;
/// - the name aside that the classic removal gives the request file, or
///   the reply that a cycle's import took (Windows, where Wine has no
///   removal with POSIX semantics): without it the file is removed all the
///   same.
/// A cycle adds no harmless failure: each of its looks decides whether a
/// reply waits to be imported or a batch to be answered, the import's
/// start is the import, and a reply that the import took but that could
/// not be removed stays as zelok.unimported and is imported again by the
/// next cycle, which the run's status and line must tell.
struct Kind {
  Call call;
  SystemError error;
  Harmless harmless = Harmless::never;
  /// False where the system has no such call in a run: the directory's
  /// flush and a clock that can fail, on Windows.
  bool on_windows = true;
};

bool may_complete(const Kind& kind) {
  switch (kind.harmless) {
    case Harmless::never: return false;
    case Harmless::on_posix: return test_system::posix_system();
    case Harmless::on_windows: return !test_system::posix_system();
  }
  return false;
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind_name(kind.call); }

const Kind kinds[] = {
    {Call::open, access_denied},
    {Call::look, io_error, Harmless::on_posix},
    {Call::empty, io_error},
    {Call::read, io_error},
    {Call::write, disk_full},
    {Call::flush, io_error},
    {Call::flush_directory, io_error, Harmless::never, false},
    {Call::rename, io_error, Harmless::on_windows},
    // A refused removal of a file that the run may remove is, on Windows,
    // a mapping's, which sets the batch aside (windows_fault_test.cc); a
    // device's fault fails the run on both.
    {Call::remove, io_error},
    {Call::lock, io_error},
    {Call::enter, io_error},
    {Call::clock, io_error, Harmless::never, false},
    {Call::start, io_error},
};

const Batch batches[] = {
    {"a hand run", "distances", {}},
    {"a service run in a directory named", "references", {"-C", "DIR", "--service", "QX9ZZZ"}},
    {"a cycle whose import takes the reply", "distances", {"--cycle", "--import", "IMPORT"}, true},
};

/// Under Wine, or through an emulator for another processor, a run costs
/// ten to a hundred times as much: each loop then fails about fifteen of
/// its calls, the first two and the last two among them and the rest
/// spread between, and says so.
constexpr long emulated_calls = 12;

bool emulated() { return !test_system::posix_system() || !std::string(ZELOK_EMULATOR).empty(); }

std::vector<long> calls_to_fail(long count) {
  std::vector<long> nths;
  if (!emulated() || count <= emulated_calls) {
    for (long nth = 1; nth <= count; ++nth) nths.push_back(nth);
    return nths;
  }
  std::set<long> picked{1, 2, count - 1, count};
  const long step = (count + emulated_calls - 1) / emulated_calls;
  for (long nth = 1 + step; nth < count - 1; nth += step) picked.insert(nth);
  return {picked.begin(), picked.end()};
}

class SeamFaultLoop : public ::testing::TestWithParam<Kind> {};

TEST_P(SeamFaultLoop, EveryCallOfTheKindFails) {
  const Kind& kind = GetParam();
  long failed_in_all = 0;
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.what);
    std::map<std::string, long> counts;
    long count = 0;
    {
      Scratch scratch;
      put_batch(scratch, batch);
      const FaultyRun run = faulty_run(scratch, args_of(scratch, batch), "", &counts);
      ASSERT_EQ(run.status, 0) << run.standard_error;
      expect_completed(scratch, batch, run);
      count = counts[kind_name(kind.call)];
    }
    if (kind.call == Call::start) {
      EXPECT_EQ(count, batch.cycle ? 1 : 0) << "the import is a cycle's, started once";
    }
    const std::vector<long> nths = calls_to_fail(count);
    if (static_cast<long>(nths.size()) < count) {
      std::cout << "[  SHRUNK  ] " << batch.what << ": " << nths.size() << " of its " << count << " "
                << kind_name(kind.call) << " calls failed in turn, since each run goes through "
                << (test_system::posix_system() ? "an emulator" : "Wine") << "\n";
    }
    for (const long nth : nths) {
      const std::string fault = fault_text(kind.call, nth, kind.error);
      SCOPED_TRACE(fault);
      Scratch scratch;
      put_batch(scratch, batch);
      const FaultyRun run = faulty_run(scratch, args_of(scratch, batch), fault);
      if (run.status == 0 && may_complete(kind)) {
        expect_completed(scratch, batch, run);
      } else {
        expect_failed_run(scratch, batch, run, kind.call, kind.error);
      }
      if (::testing::Test::HasFailure()) return;
    }
    failed_in_all += count;
  }
  // Each kind is a call that the runs make where the system has it.
  if (kind.on_windows || test_system::posix_system()) {
    EXPECT_GT(failed_in_all, 0);
  } else {
    EXPECT_EQ(failed_in_all, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeamFaultLoop, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param.call); });

/// How many lines of `text` are `line`.
long count_of(const std::string& text, const std::string& line) {
  long count = 0;
  for (std::size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size()) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

/// A cycle of zelok_faulty without a fault. Under Wine, which now and then
/// fails to start a process when the machine is busy (the cycle itself, or
/// its import: "cannot start ...: Windows error 1359"), the cycle is tried
/// again, at most twice: the failure is Wine's, and a cycle that could not
/// start its import keeps the reply as any failed import does.
FaultyRun cycle_started(const Scratch& scratch, const std::vector<std::string>& args) {
  FaultyRun run = faulty_run(scratch, args, "");
  for (int attempt = 0; attempt < 2 && !test_system::posix_system(); ++attempt) {
    const bool not_started = run.status == -1 && run.standard_error.empty();
    const bool import_not_started = run.standard_error.find(": cannot start ") != std::string::npos;
    if (!not_started && !import_not_started) break;
    run = faulty_run(scratch, args, "");
  }
  return run;
}

// A cycle killed at every call it makes to the system, of every kind, as
// the Task Scheduler's stop, a reboot or a power loss would end it, with a
// second batch waiting: put in place by --put-batch after the kill, or
// waiting as zelok.in after one as zelok.in.next. The cycles after it end
// with every reply imported, twice only where the kill came during the
// import (after its start), nothing stalled, and no name left behind that
// no run or cycle takes up.
TEST(SeamFaultTest, KilledCycleLosesNoReply) {
  const std::string first = fixture("distances.in");
  std::string second = first;
  second.replace(second.find("QX2DEF"), 6, "QX2BBB");
  const std::string first_taken = "SP QX2DEF @ QX3BBS";
  const std::string second_taken = "SP QX2BBB @ QX3BBS";
  std::map<std::string, long> counts;
  {
    Scratch scratch;
    write_file(scratch / "zelok.in", first);
    write_file(scratch / "zelok.log", old_log);
    const FaultyRun run = faulty_run(scratch, {"--cycle", "--import", import_program()}, "", &counts);
    ASSERT_EQ(run.status, 0) << run.standard_error;
  }
  for (const std::string waiting : {"put", "next"}) {
    for (const char* const kind : call_names) {
      for (const long nth : calls_to_fail(counts[kind])) {
        const std::string fault = std::string(kind) + ":" + std::to_string(nth) + ":kill";
        SCOPED_TRACE(waiting + " " + fault);
        Scratch scratch;
        const std::string taken_file = scratch.dir().string() + ".taken";
        const std::string started_file = scratch.dir().string() + ".started";
        const EnvironmentSetting taken_setting("STAND_IN_TAKEN", taken_file);
        const EnvironmentSetting started_setting("STAND_IN_LOG", started_file);
        write_file(scratch / "zelok.log", old_log);
        write_file(scratch / (waiting == "next" ? "zelok.in.next" : "zelok.in"), first);
        if (waiting == "next") write_file(scratch / "zelok.in", second);

        const FaultyRun killed = faulty_run(scratch, {"--cycle", "--import", import_program()}, fault);
        const bool import_started = read_file(started_file).has_value();

        if (waiting == "put") {
          write_file(scratch / "qrb.new", second);
          faulty_run(scratch, {"--put-batch", "qrb.new"}, "");
        }
        for (int cycle = 0; cycle < 3; ++cycle) {
          const FaultyRun next = cycle_started(scratch, {"--cycle", "--import", import_program(), "--batch", "qrb.new"});
          EXPECT_EQ(next.status, 0) << next.standard_error;
        }
        const std::string taken = read_file(taken_file).value_or("");
        fs::remove(taken_file);
        fs::remove(started_file);
        const long first_copies = count_of(taken, first_taken);
        EXPECT_GE(first_copies, 1) << taken;
        EXPECT_LE(first_copies, import_started ? 2 : 1) << taken;
        EXPECT_EQ(count_of(taken, second_taken), 1) << taken;
        // The log holds every request line of each batch once at least.
        EXPECT_EQ(read_file(scratch / "zelok.log").value_or("").substr(0, old_log.size()), old_log);
        EXPECT_EQ(strays_in(scratch), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
        EXPECT_FALSE(fs::exists(scratch / "zelok.out"));
        EXPECT_FALSE(fs::exists(scratch / "zelok.unimported"));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A hand run killed at every call it makes to the system, of every kind:
// the next run takes up whatever it left. The batch is answered (by the
// killed run or the next), the log is whole under its own name with its
// earlier lines first, and no name of the run's own is left.
TEST(SeamFaultTest, KilledRunLeavesNothingBehind) {
  std::map<std::string, long> counts;
  {
    Scratch scratch;
    write_file(scratch / "zelok.in", fixture("distances.in"));
    write_file(scratch / "zelok.log", old_log);
    ASSERT_EQ(faulty_run(scratch, {}, "", &counts).status, 0);
  }
  for (const char* const kind : call_names) {
    for (const long nth : calls_to_fail(counts[kind])) {
      const std::string fault = std::string(kind) + ":" + std::to_string(nth) + ":kill";
      SCOPED_TRACE(fault);
      Scratch scratch;
      write_file(scratch / "zelok.in", fixture("distances.in"));
      write_file(scratch / "zelok.out", old_reply);
      write_file(scratch / "zelok.log", old_log);

      faulty_run(scratch, {}, fault);
      const FaultyRun next = faulty_run(scratch, {}, "");

      // The next run answers the batch, or finds it answered.
      EXPECT_TRUE(next.status == 0 ||
                  next.standard_error == "zelok: run error 53 (file not found): cannot open zelok.in: No such file or "
                                         "directory\n")
          << next.standard_error;
      EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
      EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("distances.out"));
      const std::string log = mask_clock(read_file(scratch / "zelok.log").value_or(""));
      EXPECT_TRUE(log.starts_with(old_log) && log.ends_with(fixture("distances.log"))) << log;
      EXPECT_EQ(strays_in(scratch), std::vector<std::string>{});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

/// Where the first call of `calls` that `is` picks stands; calls.size()
/// when none does.
template <typename Pick>
std::size_t first_call(const std::vector<std::string>& calls, Pick is) {
  return static_cast<std::size_t>(std::find_if(calls.begin(), calls.end(), is) - calls.begin());
}

// The order of a run's calls, from the seam's call log: the directory's
// lock is taken before the batch is first looked at, and the replies, the
// log and (on POSIX systems) their directory reach stable storage before
// the batch is first taken away or removed. A hand run, a service run and
// a cycle's run.
TEST(SeamFaultTest, CallsComeInTheirOrder) {
  const std::vector<std::vector<std::string>> commands = {
      {}, {"--service", "QX1ABC"}, {"--cycle", "--import", "IMPORT"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.empty() ? "a hand run" : args.front());
    Scratch scratch;
    write_file(scratch / "zelok.in", fixture("distances.in"));
    Batch batch{"", "distances", args};
    const std::vector<std::string> calls = calls_of_run(scratch, args_of(scratch, batch));
    ASSERT_FALSE(calls.empty());
    std::string all;
    for (const std::string& call : calls) all += call + "\n";
    SCOPED_TRACE(all);

    const auto on_batch = [](const std::string& call) {
      return call.ends_with(" zelok.in") || call.find(" zelok.in.") != std::string::npos;
    };
    const std::size_t lock = first_call(calls, [](const std::string& call) { return call.starts_with("lock "); });
    EXPECT_LT(lock, first_call(calls, on_batch)) << "the batch looked at before the lock";
    const std::size_t batch_goes = first_call(calls, [](const std::string& call) {
      return call == "rename zelok.in" || call == "remove zelok.in" || call.starts_with("remove zelok.in.");
    });
    ASSERT_LT(batch_goes, calls.size()) << "the batch never went";
    std::vector<std::string> flushes(calls.begin(), calls.begin() + static_cast<long>(batch_goes));
    std::erase_if(flushes, [](const std::string& call) { return !call.starts_with("flush"); });
    std::vector<std::string> expected = {"flush zelok.out", "flush zelok.log"};
    if (test_system::posix_system()) expected.push_back("flush_directory .");
    for (const std::string& flush : expected) {
      EXPECT_NE(std::find(flushes.begin(), flushes.end(), flush), flushes.end()) << flush << " only after";
    }
  }
}

// The system's refusals that a test could stage only as another user or
// on Windows' read-only files, each failed once at the seam: the line
// that the run gives, and what it leaves.
TEST(SeamFaultTest, RefusalsOfTheSystem) {
  const std::string requests = fixture("distances.in");
  struct Case {
    const char* what;
    Call call;
    long nth;
    SystemError error;
    const char* line;
    std::optional<std::string> reply;  // zelok.out afterwards
    bool answered;                     // every reply and log line written
  };
  // The opens of a run come in the same order on every system: zelok.in,
  // zelok.out, zelok.log.
  const Case cases[] = {
      {"a request file that the user may not read", Call::open, 1, access_denied,
       "run error 75 (path/file access error): cannot open zelok.in: Permission denied", old_reply, false},
      {"a reply file that the user may not write", Call::open, 2, access_denied,
       "run error 75 (path/file access error): cannot create zelok.out: Permission denied", old_reply, false},
      {"a log that the user may not write", Call::open, 3, access_denied,
       "run error 75 (path/file access error): cannot open zelok.log: Permission denied", "", false},
      {"a request file that the user may not delete", Call::remove, 1, access_denied,
       "run error 75 (path/file access error): cannot delete zelok.in: Permission denied", std::nullopt, true},
      {"a reply file that reached its size limit", Call::write, 1, too_large,
       "run error 61 (disk full): cannot write zelok.out: File too large", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On Windows such a refusal is a mapping's (windows_fault_test.cc).
    if (c.call == Call::remove && !test_system::posix_system()) continue;
    Scratch scratch;
    write_file(scratch / "zelok.in", requests);
    write_file(scratch / "zelok.out", old_reply);
    write_file(scratch / "zelok.log", old_log);

    const RunResult run = faulty_run(scratch, {}, fault_text(c.call, c.nth, c.error));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "zelok: " + std::string(c.line) + "\n");
    EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
    EXPECT_EQ(read_file(scratch / "zelok.out"), c.answered ? fixture("distances.out") : c.reply.value_or(""));
    EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")),
              old_log + (c.answered ? fixture("distances.log") : ""));
    EXPECT_EQ(strays_in(scratch), std::vector<std::string>{});
  }
}

// The import of a cycle that the system cannot start, whose failure the
// loop checks in its shape only: the line word for word, which names the
// program that could not be started; the batch answered, and its reply
// kept for the next cycle to import.
TEST(SeamFaultTest, ImportThatCannotBeStarted) {
  Scratch scratch;
  write_file(scratch / "zelok.in", fixture("distances.in"));

  const RunResult run = faulty_run(scratch, {"--cycle", "--import", "importer"}, fault_text(Call::start, 1, io_error));

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "zelok: run error 57 (device I/O error): cannot import zelok.unimported: cannot start "
                                "importer: Input/output error\n");
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_EQ(read_file(scratch / "zelok.unimported"), fixture("distances.out"));
}

// An import that hangs past its time limit, or crashes: the cycle's line
// says how it ended (a crash's status in hex where it is a Windows error
// code), the reply is kept, and the next cycle imports it once.
TEST(SeamFaultTest, ImportThatHangsOrCrashes) {
  struct Case {
    const char* outcome;  // STAND_IN_IMPORT
    std::string how;      // after the import's name
  };
  const Case cases[] = {
      {"hang", " was ended after 1 s, its time limit"},
      {"crash", test_system::posix_system() ? " ended with exit status 5" : " ended with exit status 0xC0000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    Scratch scratch;
    write_file(scratch / "zelok.in", fixture("distances.in"));
    const std::string taken_file = scratch.dir().string() + ".taken";
    const EnvironmentSetting taken("STAND_IN_TAKEN", taken_file);
    const std::vector<std::string> cycle = {"--cycle", "--import", import_program(), "--import-time-limit", "1"};
    const FaultyRun run = faulty_run(scratch, cycle, "", nullptr, c.outcome);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_error, "zelok: run error 75 (path/file access error): cannot import zelok.unimported: " +
                                      import_program() + c.how +
                                      "; the reply is kept and imported first by the next cycle\n");
    EXPECT_EQ(read_file(scratch / "zelok.unimported"), fixture("distances.out"));
    EXPECT_EQ(read_file(taken_file), std::nullopt);
    const FaultyRun next = faulty_run(scratch, cycle, "");
    EXPECT_EQ(next.status, 0) << next.standard_error;
    EXPECT_EQ(read_file(taken_file), "SP QX2DEF @ QX3BBS\n");
    EXPECT_FALSE(fs::exists(scratch / "zelok.unimported"));
    fs::remove(taken_file);
  }
}

// A cycle in an exchange directory whose path is longer than 260
// characters, Windows' old limit: the import starts, and is given the kept
// reply by its full name, as in a shorter one.
TEST(SeamFaultTest, CycleInALongDirectory) {
  Scratch scratch;
  const fs::path exchange = scratch.dir() / std::string(120, 'a') / std::string(120, 'b');
  fs::create_directories(exchange);
  ASSERT_GT(fs::absolute(exchange).string().size(), 260u);
  write_file(exchange / "zelok.in", fixture("distances.in"));

  const FaultyRun run = faulty_run(scratch, {"-C", exchange.string(), "--cycle", "--import", import_program()}, "");

  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.imported, fixture("distances.out"));
  EXPECT_FALSE(fs::exists(exchange / "zelok.in"));
  EXPECT_FALSE(fs::exists(exchange / "zelok.unimported"));
}

// A batch on another file system, which a test can stage only where the
// machine has one: --put-batch says why the rename cannot reach it, and the
// batch stays where it is.
// A file system that the kernel remounted read-only (a full SD card):
// every open to write, every rename and every removal refused with EROFS
// from the first on. The lock and the request file open; the reply file
// cannot be made; nothing changes.
TEST(SeamFaultTest, ReadOnlyFileSystem) {
  const std::string requests = fixture("distances.in");
  Scratch scratch;
  write_file(scratch / "zelok.in", requests);
  const std::string read_only = test_system::posix_system() ? "EROFS" : "ERROR_WRITE_PROTECT";
  std::string faults;
  for (const char* call : {"open@zelok.out", "open@zelok.log", "rename", "remove", "empty", "write"}) {
    faults += std::string(faults.empty() ? "" : ",") + call + ":1+:" + read_only;
  }

  const FaultyRun run = faulty_run(scratch, {}, faults);

  EXPECT_EQ(run.status, 1);
  if (test_system::posix_system()) {
    EXPECT_EQ(run.standard_error,
              "zelok: run error 70 (permission denied): cannot create zelok.out: Read-only file system\n");
  } else {
    EXPECT_TRUE(run.standard_error.starts_with("zelok: run error ")) << run.standard_error;
    EXPECT_NE(run.standard_error.find("cannot create zelok.out: "), std::string::npos) << run.standard_error;
  }
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_FALSE(fs::exists(scratch / "zelok.out"));
  EXPECT_FALSE(fs::exists(scratch / "zelok.log"));
}

// Another program changes the exchange directory in the middle of a run,
// at a call that the seam's hook picks: the reply file or the log taken
// away or replaced fails the run at its end, whatever the run wrote, and
// the batch stays to be answered again (status 0 means that zelok.out
// holds the replies); the mailbox's next batch renamed onto zelok.in
// without the lock is kept for the next run, and only the batch that was
// read goes.
TEST(SeamFaultTest, DirectoryChangedDuringARun) {
  const std::string access = "zelok: run error 75 (path/file access error): ";
  struct Case {
    const char* what;
    const char* fault;
    std::string error;  // empty: the run succeeds
    /// Windows keeps the name of a removed open file until its last handle
    /// closes, and replaces no file that is open: only a rename to a new
    /// name is staged there.
    bool on_windows = false;
  };
  const Case cases[] = {
      {"rm zelok.out", "write@zelok.out:1:remove=zelok.out",
       access + "zelok.out was removed or renamed during the run\n"},
      {"mv zelok.out elsewhere", "write@zelok.out:1:rename=zelok.out>elsewhere",
       access + "zelok.out was removed or renamed during the run\n", true},
      {"another file renamed onto zelok.out", "write@zelok.out:1:rename=other>zelok.out",
       access + "zelok.out was replaced during the run\n"},
      {"rm zelok.log", "flush@zelok.out:1:remove=zelok.log",
       access + "zelok.log was removed or renamed during the run\n"},
      {"mv zelok.log elsewhere", "flush@zelok.out:1:rename=zelok.log>elsewhere",
       access + "zelok.log was removed or renamed during the run\n", true},
      {"another file renamed onto zelok.log", "flush@zelok.out:1:rename=other>zelok.log",
       access + "zelok.log was replaced during the run\n"},
      {"the next batch renamed onto zelok.in", "write@zelok.out:1:rename=qrb.new>zelok.in", ""},
  };
  const std::string requests = fixture("distances.in");
  const std::string next_batch = fixture("references.in");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!test_system::posix_system() && !c.on_windows) continue;
    Scratch scratch;
    write_file(scratch / "zelok.in", requests);
    write_file(scratch / "other", "another program's file\r\n");
    write_file(scratch / "qrb.new", next_batch);

    const FaultyRun run = faulty_run(scratch, {}, c.fault);

    if (c.error.empty()) {
      EXPECT_EQ(run.status, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(read_file(scratch / "zelok.in"), next_batch);
      EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("distances.out"));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.standard_error, c.error);
      EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
    }
    // Nothing but what the other program left.
    std::vector<std::string> left;
    for (const char* name : {"elsewhere", "other", "qrb.new"}) {
      if (fs::exists(scratch / name)) left.push_back(name);
    }
    std::vector<std::string> strays = strays_in(scratch);
    std::sort(strays.begin(), strays.end());
    EXPECT_EQ(strays, left);
  }
}

// A run or --put-batch that finds the directory's lock held tries again
// after each pause; once the pauses come to three seconds it says so,
// once, naming the directory, and goes on when the lock comes free. The
// lock is held at the seam (each try refused as a held lock's, up to the
// Nth) and the pauses are not made, so no clock is waited for: a short
// wait says nothing.
TEST(SeamFaultTest, WaitForTheLockIsToldOnce) {
  const std::string held = test_system::posix_system() ? "EWOULDBLOCK" : "ERROR_LOCK_VIOLATION";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int tries_refused;
    bool told;
  };
  const Case cases[] = {
      {"a run, a long wait", {}, 200, true},
      {"--put-batch, a long wait", {"--put-batch", "qrb.new"}, 200, true},
      {"a run, a short wait", {}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const bool put = !c.args.empty();
    write_file(scratch / (put ? "qrb.new" : "zelok.in"), fixture("distances.in"));
    // The lock's first call is its open; each try after it is one more.
    const std::string faults =
        "lock:2-" + std::to_string(1 + c.tries_refused) + ":" + held + ",pause:1+:" + name_of(io_error);
    std::map<std::string, long> counts;

    const FaultyRun run = faulty_run(scratch, c.args, faults, &counts);

    EXPECT_EQ(run.status, 0) << run.standard_error;
    const std::string line =
        "zelok: waiting for the lock of " + fs::canonical(scratch.dir()).string() + ", which another run holds\n";
    EXPECT_EQ(run.standard_error, c.told ? line : "");
    EXPECT_EQ(counts["pause"], c.tries_refused);
    EXPECT_TRUE(fs::exists(scratch / (put ? "zelok.in" : "zelok.out")));
  }
}

TEST(SeamFaultTest, BatchThatNoRenameReaches) {
  const std::string batch = fixture("distances.in");
  Scratch scratch;
  write_file(scratch / "qrb.new", batch);

  const RunResult run = faulty_run(scratch, {"--put-batch", "qrb.new"}, fault_text(Call::rename, 1, other_device));

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "zelok: run error 74 (rename across disks): cannot rename qrb.new to zelok.in: " +
                                    std::string(other_device.reason) + "\n");
  EXPECT_EQ(read_file(scratch / "qrb.new"), batch);
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
}

}  // namespace
