// The operator's side of the built server: options that never touch the
// exchange files, and one run at a time in an exchange directory, with runs
// started side by side, a first run held up in the middle of its batch, a
// first run killed while it holds the directory, and a batch put in place
// while a run reads another.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/reply_shape.h"

namespace {

using namespace zelok::end_to_end;

/// Equal texts, or where the first difference lies: a large batch is not
/// diffed line by line.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const auto [first, ignored] = std::mismatch(actual.begin(), actual.end(), expected.begin(),
                                              expected.end());
  return testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                     << ", first difference at byte " << (first - actual.begin());
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(OperatorTest, OptionsNeverTouchTheExchangeFiles) {
  const std::string version = "zelok " ZELOK_VERSION "\n";
  const std::string usage_start = "Usage: zelok [CALL]\n";
  const std::string unknown_end = " (zelok --help shows the usage)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output_start;  // the whole output for the version
    std::string error;
  };
  const Case cases[] = {
      {{"--help"}, 0, usage_start, ""},
      {{"-h"}, 0, usage_start, ""},
      {{"--help", "QX1ABC"}, 0, usage_start, ""},
      {{"--version"}, 0, version, ""},
      {{"-x"}, 2, "", "zelok: unknown option -x" + unknown_end},
      {{"--"}, 2, "", "zelok: unknown option --" + unknown_end},
      {{"-"}, 2, "", "zelok: unknown option -" + unknown_end},
      {{"--HELP", "QX1ABC"}, 2, "", "zelok: unknown option --HELP" + unknown_end},
      {{"-\r\nSP X"}, 2, "", "zelok: unknown option -??SP X" + unknown_end},
  };
  const std::string requests = fixture("distances.in");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Scratch scratch;
    write_file(scratch / "zelok.in", requests);

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(starts_with(run.standard_output, c.output_start)) << run.standard_output;
    if (c.output_start == version) {
      EXPECT_EQ(run.standard_output, version);
    }
    EXPECT_EQ(run.standard_error, c.error);
    EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
    EXPECT_EQ(names_in(scratch.dir()), std::vector<std::string>{"zelok.in"});
  }
}

TEST(OperatorTest, HelpNamesEveryOption) {
  Scratch scratch;
  const RunResult run = scratch.run({"--help"});
  for (const char* option : {"--help", "-h", "--version", "--dry-run", "--put-batch", "zelok(1)"}) {
    EXPECT_NE(run.standard_output.find(option), std::string::npos) << option;
  }
}

TEST(OperatorTest, TwoRunsStartedTogetherAnswerTheBatchOnce) {
  // Long enough that two unlocked runs would overlap for many lines.
  std::string requests;
  for (int i = 0; i < 6000; ++i) requests += fixture("distances.in");
  Scratch alone;
  write_file(alone / "zelok.in", requests);
  ASSERT_EQ(alone.run().status, 0);
  const std::string reply = read_file(alone / "zelok.out").value_or("");
  const std::string log = mask_clock(read_file(alone / "zelok.log").value_or(""));

  Scratch scratch;
  write_file(scratch / "zelok.in", requests);
  const Scratch::Started first = scratch.start({});
  const Scratch::Started second = scratch.start({});
  const RunResult runs[] = {scratch.finish(first), scratch.finish(second)};

  // Whichever took the directory first answered the batch; the other found
  // no request file once it had the directory.
  const bool first_won = runs[0].status == 0;
  const RunResult& winner = runs[first_won ? 0 : 1];
  const RunResult& loser = runs[first_won ? 1 : 0];
  EXPECT_EQ(winner.status, 0);
  EXPECT_EQ(winner.standard_error, "");
  EXPECT_EQ(loser.status, 1);
  EXPECT_TRUE(starts_with(loser.standard_error, "zelok: run error 53 (file not found)"))
      << loser.standard_error;
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_TRUE(same_bytes(read_file(scratch / "zelok.out").value_or("<none>"), reply));
  EXPECT_TRUE(same_bytes(mask_clock(read_file(scratch / "zelok.log").value_or("")), log));
}

/// A first run held up in the middle of a long batch: it has taken the
/// directory, opened the request file and begun the replies, and is
/// stopped there until the test lets it go on.
class HeldFirstRun {
 public:
  explicit HeldFirstRun(const Scratch& scratch) : scratch_(scratch) {
    write_file(scratch / "zelok.in", long_batch());
    run_ = scratch.start({});
    // The reply file is written only by a run that holds the directory.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::file_size(scratch / "zelok.out", error_) == 0 || error_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the first run never began its replies";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held_ = zelok::test_system::pause_child(run_.child) && fs::exists(scratch / "zelok.in");
    if (!held_) ADD_FAILURE() << "the first run could not be held in the middle of its batch";
  }
  HeldFirstRun(const HeldFirstRun&) = delete;
  HeldFirstRun& operator=(const HeldFirstRun&) = delete;
  ~HeldFirstRun() {
    if (!finished_) kill_it();
  }

  /// Enough requests that the run is still at them when it is stopped.
  static const std::string& long_batch() {
    static const std::string batch = [] {
      std::string requests;
      for (int i = 0; i < 20000; ++i) requests += fixture("distances.in");
      return requests;
    }();
    return batch;
  }
  bool held() const { return held_; }

  /// True when zelok.out holds a whole reply to every request of the batch.
  testing::AssertionResult answered_whole() const {
    const zelok::ReplyShape shape = zelok::read_reply_shape(read_file(scratch_ / "zelok.out").value_or(""));
    if (!shape.fault.empty()) return testing::AssertionFailure() << shape.fault;
    if (shape.replies != 20000u) return testing::AssertionFailure() << shape.replies << " replies";
    return testing::AssertionSuccess();
  }

  RunResult finish() {
    finished_ = true;
    zelok::test_system::resume_child(run_.child);
    return scratch_.finish(run_);
  }
  RunResult kill_it() {
    finished_ = true;
    zelok::test_system::kill_child(run_.child);
    zelok::test_system::resume_child(run_.child);
    return scratch_.finish(run_);
  }

 private:
  const Scratch& scratch_;
  Scratch::Started run_;
  std::error_code error_;
  bool held_ = false;
  bool finished_ = false;
};

/// Gives a started run time to reach the directory's lock.
void let_it_reach_the_lock() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

TEST(OperatorTest, SecondRunWaitsAndFindsTheBatchAnswered) {
  Scratch alone;
  write_file(alone / "zelok.in", HeldFirstRun::long_batch());
  ASSERT_EQ(alone.run().status, 0);

  Scratch scratch;
  HeldFirstRun first(scratch);
  ASSERT_TRUE(first.held());
  const Scratch::Started second = scratch.start({});
  let_it_reach_the_lock();

  const RunResult first_run = first.finish();
  const RunResult second_run = scratch.finish(second);

  EXPECT_EQ(first_run.status, 0);
  EXPECT_EQ(second_run.status, 1);
  EXPECT_TRUE(starts_with(second_run.standard_error, "zelok: run error 53 (file not found)"))
      << second_run.standard_error;
  // The second run left the first one's reply and log as they were.
  EXPECT_TRUE(same_bytes(read_file(scratch / "zelok.out").value_or(""),
                         read_file(alone / "zelok.out").value_or("<none>")));
  EXPECT_TRUE(same_bytes(mask_clock(read_file(scratch / "zelok.log").value_or("")),
                         mask_clock(read_file(alone / "zelok.log").value_or("<none>"))));
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
}

TEST(OperatorTest, KilledRunLeavesNoLockAndTheNextAnswersTheNewBatch) {
  Scratch scratch;
  HeldFirstRun first(scratch);
  ASSERT_TRUE(first.held());
  RunOptions references_call;
  references_call.args = {"QX9ZZZ"};
  const Scratch::Started second = scratch.start(references_call);
  let_it_reach_the_lock();
  // A batch put in place while the first run holds the directory.
  write_file(scratch / "next.in", fixture("references.in"));
  fs::rename(scratch / "next.in", scratch / "zelok.in");

  EXPECT_EQ(first.kill_it().status, zelok::test_system::killed_status);
  const RunResult second_run = scratch.finish(second);

  EXPECT_EQ(second_run.status, 0) << second_run.standard_error;
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("references.out"));
  // The killed run's records stay in the log, before the second run's.
  EXPECT_TRUE(mask_clock(read_file(scratch / "zelok.log").value_or("")).ends_with(fixture("references.log")));
}

TEST(OperatorTest, BatchIsPutInPlaceOnlyWhereNoneWaits) {
  const std::string batch = fixture("references.in");
  const std::string waiting = fixture("distances.in");
  const std::string usage = "zelok: --put-batch takes one file name (zelok --help shows the usage)\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool request_file_there;  // an unanswered zelok.in waits already
    bool batch_is_link;       // qrb.new a symbolic link to the batch
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"put in place", {"--put-batch", "qrb.new"}, false, false, 0, ""},
      {"an unanswered batch waits", {"--put-batch", "qrb.new"}, true, false, 1,
       "zelok: run error 58 (file already exists): cannot rename qrb.new to zelok.in: File exists\n"},
      {"no such batch", {"--put-batch", "missing.new"}, false, false, 1,
       "zelok: run error 53 (file not found): cannot rename missing.new to zelok.in: No such file or directory\n"},
      {"a link for a batch", {"--put-batch", "qrb.new"}, false, true, 1,
       "zelok: run error 75 (path/file access error): cannot rename qrb.new to zelok.in: it is a symbolic link\n"},
      {"no file named", {"--put-batch"}, false, false, 2, usage},
      {"two files named", {"--put-batch", "qrb.new", "other.new"}, false, false, 2, usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (c.batch_is_link) {
      write_file(scratch / "batch.txt", batch);
      fs::create_symlink("batch.txt", scratch / "qrb.new");
    } else {
      write_file(scratch / "qrb.new", batch);
    }
    if (c.request_file_there) write_file(scratch / "zelok.in", waiting);

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, c.error);
    if (c.status == 0) {
      EXPECT_EQ(names_in(scratch.dir()), std::vector<std::string>{"zelok.in"});
      EXPECT_EQ(read_file(scratch / "zelok.in"), batch);
    } else {
      EXPECT_EQ(read_file(scratch / "qrb.new"), batch);
      EXPECT_EQ(read_file(scratch / "zelok.in"),
                c.request_file_there ? std::optional<std::string>(waiting) : std::nullopt);
    }
  }
}

TEST(OperatorTest, NextBatchDuringARunIsKeptForTheNextRun) {
  // The mailbox's next batch arrives while a run reads the last one: renamed
  // onto zelok.in by a mailbox that does not take the directory's lock (the
  // run answers the batch it read and deletes that one only), or put in
  // place by --put-batch, which waits for the run.
  for (const bool put_batch : {false, true}) {
    SCOPED_TRACE(put_batch ? "zelok --put-batch" : "renamed without the lock");
    Scratch scratch;
    HeldFirstRun first(scratch);
    ASSERT_TRUE(first.held());
    const std::string next_batch = fixture("references.in");
    write_file(scratch / "qrb.new", next_batch);
    std::optional<Scratch::Started> put;
    if (put_batch) {
      RunOptions options;
      options.args = {"--put-batch", "qrb.new"};
      put = scratch.start(options);
      let_it_reach_the_lock();
      // While the run reads, the batch waits beside it.
      EXPECT_EQ(read_file(scratch / "qrb.new"), next_batch);
    } else {
      fs::rename(scratch / "qrb.new", scratch / "zelok.in");
    }

    const RunResult run = first.finish();

    EXPECT_EQ(run.status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    if (put) {
      const RunResult put_run = scratch.finish(*put);
      EXPECT_EQ(put_run.status, 0) << put_run.standard_error;
    }
    EXPECT_EQ(read_file(scratch / "zelok.in"), next_batch);
    EXPECT_FALSE(fs::exists(scratch / "qrb.new"));
    EXPECT_TRUE(first.answered_whole());
  }
}

TEST(OperatorTest, ReplyFileOrLogTakenAwayDuringARunKeepsTheBatch) {
  // The manual promises that status 0 means zelok.out holds the complete
  // replies: a reply file or log that is no longer under its name at the
  // end fails the run, and the batch stays to be answered again.
  const std::string access = "zelok: run error 75 (path/file access error): ";
  struct Case {
    const char* what;
    std::function<void(const Scratch&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"rm zelok.out", [](const Scratch& dir) { fs::remove(dir / "zelok.out"); },
       access + "zelok.out was removed or renamed during the run\n"},
      {"mv zelok.out elsewhere", [](const Scratch& dir) { fs::rename(dir / "zelok.out", dir / "elsewhere"); },
       access + "zelok.out was removed or renamed during the run\n"},
      {"another file renamed onto zelok.out",
       [](const Scratch& dir) {
         write_file(dir / "other", "");
         fs::rename(dir / "other", dir / "zelok.out");
       },
       access + "zelok.out was replaced during the run\n"},
      {"rm zelok.log", [](const Scratch& dir) { fs::remove(dir / "zelok.log"); },
       access + "zelok.log was removed or renamed during the run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    HeldFirstRun first(scratch);
    ASSERT_TRUE(first.held());
    c.change(scratch);

    const RunResult run = first.finish();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_error, c.error);
    EXPECT_TRUE(same_bytes(read_file(scratch / "zelok.in").value_or(""), HeldFirstRun::long_batch()));
  }
}

TEST(OperatorTest, RepliesLogAndTheirDirectoryAreFlushedBeforeTheDelete) {
  // What reaches stable storage shows only in the system calls: the run is
  // traced, and the reply file, the log and the directory that names them
  // must each be flushed before zelok.in is deleted.
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "needs strace, to see the run's system calls";
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "the run goes through an emulator";
  if (ZELOK_SANITIZED) GTEST_SKIP() << "LeakSanitizer does not work under ptrace; the plain build traces the run";
  Scratch scratch;
  write_file(scratch / "zelok.in", fixture("distances.in"));
  const std::string trace = scratch.dir().string() + ".trace";
  RunOptions traced;
  traced.emulator = strace.string() + " -qq -o " + trace +
                    " -e trace=openat,fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2";
  const RunResult run = scratch.run_with(traced);
  const std::string calls = read_file(trace).value_or("");
  fs::remove(trace);
  if (run.status != 0 && calls.empty()) GTEST_SKIP() << "strace cannot trace here: " << run.standard_error;
  ASSERT_EQ(run.status, 0) << run.standard_error;

  // The descriptor that each open gave, and the order of the flushes.
  const std::regex open_call(R"re(openat\(AT_FDCWD, "([^"]*)", ([^,)]*).*\)\s*= ([0-9]+))re");
  const std::regex flush_call(R"re((?:fsync|fdatasync)\(([0-9]+)\)\s*= 0)re");
  std::map<std::string, std::string> name_of_fd;
  std::vector<std::string> flushed;
  bool deleted = false;
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, open_call)) {
      name_of_fd[match[3]] = match[1];
    } else if (std::regex_search(line, match, flush_call)) {
      EXPECT_FALSE(deleted) << "a flush after the delete: " << line;
      flushed.push_back(name_of_fd[match[1]]);
    } else if ((line.find("unlink") != std::string::npos || line.find("rename") != std::string::npos) &&
               line.find("\"zelok.in\"") != std::string::npos) {
      // The request file is taken away under a name of the run's own, then removed.
      deleted = true;
    }
  }
  EXPECT_TRUE(deleted) << calls;
  EXPECT_EQ(flushed, (std::vector<std::string>{"zelok.out", "zelok.log", "."})) << calls;
}

TEST(OperatorTest, DirectoryThatCannotBeLockedKeepsTheBatch) {
  // A directory its user may enter and write but not open: it cannot be
  // locked.
  Scratch scratch;
  const std::string requests = fixture("distances.in");
  write_file(scratch / "zelok.in", requests);
  fs::permissions(scratch / "zelok.in", fs::perms::all);
  RunOptions options = scratch.unprivileged_run();
  fs::permissions(scratch.dir(), fs::perms::owner_write | fs::perms::owner_exec |
                                     fs::perms::group_write | fs::perms::group_exec |
                                     fs::perms::others_write | fs::perms::others_exec);

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(starts_with(run.standard_error, "zelok: run error 75 (path/file access error)"))
      << run.standard_error;
  EXPECT_NE(run.standard_error.find(fs::canonical(scratch.dir()).string()), std::string::npos)
      << run.standard_error;
  fs::permissions(scratch.dir(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_FALSE(fs::exists(scratch / "zelok.out"));
  EXPECT_FALSE(fs::exists(scratch / "zelok.log"));
}

}  // namespace
