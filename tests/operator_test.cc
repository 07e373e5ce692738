// The operator's side of the built server: options that never touch the
// exchange files, --put-batch, --requeue and --check; and, in the slow
// suites (OperatorSlowTest, real processes and signals), one run at a time
// in an exchange directory, with runs started side by side, a first run
// held up in the middle of its batch, a first run killed while it holds
// the directory, and a batch put in place while a run reads another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// The name of the group `number`, as --check and --put-batch name it.
std::string group_name(gid_t number) {
  const group* entry = ::getgrgid(number);
  return entry != nullptr ? entry->gr_name : std::to_string(number);
}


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
  const std::string usage_start = "Usage: zelok [-C DIR] [--bearings] [CALL]\n";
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
      // A call sign never begins with "-": an option after another is one.
      {{"--dry-run", "--version"}, 2, "", "zelok: unknown option --version" + unknown_end},
      {{"--service", "-h"}, 2, "", "zelok: unknown option -h" + unknown_end},
      {{"-C"}, 2, "", "zelok: -C takes a directory name" + unknown_end},
      {{"-C", ".", "--version"}, 2, "",
       "zelok: -C names the exchange directory of a run, --put-batch, --requeue, --cycle or --check only" + unknown_end},
      {{"--check", "a", "b"}, 2, "", "zelok: --check takes one directory name at most" + unknown_end},
      // The bearings are a form of the replies, before the command.
      {{"--bearings", "--check"}, 2, "",
       "zelok: --bearings is for a run, --service, --dry-run or --cycle only" + unknown_end},
      {{"--service", "--bearings"}, 2, "", "zelok: unknown option --bearings" + unknown_end},
      {{"--cycle", "--import", "imp", "--import-time-limit", "0"}, 2, "",
       "zelok: --import-time-limit takes a whole number of seconds from 1 to 86400" + unknown_end},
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
  for (const char* option :
       {"--help", "-h", "--version", "--dry-run", "--put-batch", "--requeue", "--crlf", "--service", "--check", "-C DIR",
        "--directory", "--bearings", "ZELOK_BEARINGS=yes", "zelok(1)"}) {
    EXPECT_NE(run.standard_output.find(option), std::string::npos) << option;
  }
}

TEST(OperatorSlowTest, TwoRunsStartedTogetherAnswerTheBatchOnce) {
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
  EXPECT_TRUE(starts_with(without_waiting_line(loser.standard_error), "zelok: run error 53 (file not found)"))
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

TEST(OperatorSlowTest, SecondRunWaitsAndFindsTheBatchAnswered) {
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
  EXPECT_TRUE(starts_with(without_waiting_line(second_run.standard_error), "zelok: run error 53 (file not found)"))
      << second_run.standard_error;
  // The second run left the first one's reply and log as they were.
  EXPECT_TRUE(same_bytes(read_file(scratch / "zelok.out").value_or(""),
                         read_file(alone / "zelok.out").value_or("<none>")));
  EXPECT_TRUE(same_bytes(mask_clock(read_file(scratch / "zelok.log").value_or("")),
                         mask_clock(read_file(alone / "zelok.log").value_or("<none>"))));
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
}

TEST(OperatorSlowTest, KilledRunLeavesNoLockAndTheNextAnswersTheNewBatch) {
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

/// The batch's bytes with every CR LF line end made a line feed alone.
std::string with_line_feeds_alone(const std::string& batch) {
  return std::regex_replace(batch, std::regex("\r\n"), "\n");
}

/// A directory on another file system than `dir`, for a batch written
/// there; none where the machine has none.
std::optional<fs::path> other_file_system(const fs::path& dir) {
  struct stat scratch_status {}, other_status {};
  for (const char* other : {"/dev/shm", "/run", "/tmp"}) {
    if (::stat(dir.c_str(), &scratch_status) == 0 && ::stat(other, &other_status) == 0 &&
        scratch_status.st_dev != other_status.st_dev && ::access(other, W_OK) == 0) {
      return fs::path(other);
    }
  }
  return std::nullopt;
}

TEST(OperatorTest, BatchIsPutInPlaceOnlyWhereTheServiceCanAnswerIt) {
  const std::string batch = fixture("references.in");
  const std::string waiting = fixture("distances.in");
  const std::string usage = "zelok: --put-batch takes one file name (zelok --help shows the usage)\n";
  const std::string cannot_rename = "cannot rename qrb.new to zelok.in: ";
  const bool root = ::geteuid() == 0;
  enum class Batch { plain, link, line_feeds_alone, owner_other_group_same, owner_and_group_other, elsewhere };
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "ELSEWHERE" stands for the batch on another file system
    Batch kind;
    bool request_file_there;  // an unanswered zelok.in waits already
    int status;
    std::string error;
    std::string exchange = "";  // the exchange directory inside the scratch one
  };
  const Case cases[] = {
      {"put in place", {"--put-batch", "qrb.new"}, Batch::plain, false, 0, ""},
      {"an unanswered batch waits", {"--put-batch", "qrb.new"}, Batch::plain, true, 1,
       "zelok: run error 58 (file already exists): " + cannot_rename + "File exists\n"},
      {"no such batch", {"--put-batch", "missing.new"}, Batch::plain, false, 1,
       "zelok: run error 53 (file not found): cannot rename missing.new to zelok.in: No such file or directory\n"},
      {"a link for a batch", {"--put-batch", "qrb.new"}, Batch::link, false, 1,
       "zelok: run error 75 (path/file access error): " + cannot_rename + "it is a symbolic link\n"},
      {"no file named", {"--put-batch"}, Batch::plain, false, 2, usage},
      {"two files named", {"--put-batch", "qrb.new", "other.new"}, Batch::plain, false, 2, usage},
      {"its lines end with LF", {"--put-batch", "qrb.new"}, Batch::line_feeds_alone, false, 1,
       "zelok: run error 54 (bad file mode): qrb.new refused: its lines end with LF, not CR LF\n"},
      {"the directory's group may not read it", {"--put-batch", "qrb.new"}, Batch::owner_other_group_same, false, 1,
       "zelok: run error 75 (path/file access error): " + cannot_rename +
           "the service cannot read it: its group has no read right (chmod g+r qrb.new)\n"},
      {"not of the directory's group", {"--put-batch", "qrb.new"}, Batch::owner_and_group_other, false, 1,
       "zelok: run error 75 (path/file access error): " + cannot_rename +
           "the service cannot read it: its group is not the exchange directory's (chgrp GROUP qrb.new, then "
           "chmod g+r qrb.new)\n"},
      {"on another file system", {"--put-batch", "ELSEWHERE"}, Batch::elsewhere, false, 1,
       "zelok: run error 74 (rename across disks): cannot rename ELSEWHERE to zelok.in: it is on another file "
       "system: write the batch in the exchange directory\n"},
      {"-C names the exchange directory", {"-C", "spool", "--put-batch", "qrb.new"}, Batch::plain, false, 0, "",
       "spool"},
      {"--directory names it too", {"--directory", "spool", "--put-batch", "qrb.new"}, Batch::plain, true, 1,
       "zelok: run error 58 (file already exists): " + cannot_rename + "File exists\n", "spool"},
      {"-C names no directory", {"-C", "missing", "--put-batch", "qrb.new"}, Batch::plain, false, 1,
       "zelok: run error 76 (path not found): cannot enter missing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const fs::path exchange = scratch.dir() / c.exchange;
    fs::create_directories(exchange);
    fs::path batch_file = exchange / "qrb.new";
    std::vector<std::string> args = c.args;
    std::string error = c.error;
    const auto replace = [](std::string& text, const std::string& word, const std::string& by) {
      if (const auto at = text.find(word); at != std::string::npos) text.replace(at, word.size(), by);
    };
    switch (c.kind) {
      case Batch::plain:
        write_file(batch_file, batch);
        break;
      case Batch::link:
        write_file(exchange / "batch.txt", batch);
        fs::create_symlink("batch.txt", batch_file);
        break;
      case Batch::line_feeds_alone:
        write_file(batch_file, with_line_feeds_alone(batch));
        break;
      case Batch::owner_other_group_same:
      case Batch::owner_and_group_other: {
        if (!root) GTEST_SKIP() << "needs root, to give the batch another owner";
        struct stat directory {};
        ASSERT_EQ(::stat(exchange.c_str(), &directory), 0);
        const bool same_group = c.kind == Batch::owner_other_group_same;
        const gid_t group = same_group ? directory.st_gid : directory.st_gid + 1;
        write_file(batch_file, batch);
        ASSERT_EQ(::chown(batch_file.c_str(), directory.st_uid + 1, group), 0);
        fs::permissions(batch_file, same_group ? fs::perms::owner_read | fs::perms::owner_write
                                               : fs::perms::owner_read | fs::perms::group_read);
        replace(error, "GROUP", group_name(directory.st_gid));
        break;
      }
      case Batch::elsewhere: {
        const std::optional<fs::path> other = other_file_system(scratch.dir());
        if (!other) GTEST_SKIP() << "no other file system to write a batch on";
        batch_file = *other / ("zelok-put-" + scratch.dir().filename().string());
        write_file(batch_file, batch);
        for (std::string& arg : args) replace(arg, "ELSEWHERE", batch_file.string());
        replace(error, "ELSEWHERE", batch_file.string());
        break;
      }
    }
    if (c.request_file_there) write_file(exchange / "zelok.in", waiting);

    const RunResult run = scratch.run(args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, error);
    if (c.status == 0) {
      EXPECT_EQ(names_in(exchange), std::vector<std::string>{"zelok.in"});
      EXPECT_EQ(read_file(exchange / "zelok.in"), batch);
    } else {
      // Nothing lost: the batch stays as it was, and so does a waiting one.
      EXPECT_EQ(read_file(batch_file), c.kind == Batch::line_feeds_alone ? with_line_feeds_alone(batch) : batch);
      EXPECT_EQ(read_file(exchange / "zelok.in"),
                c.request_file_there ? std::optional<std::string>(waiting) : std::nullopt);
    }
    if (c.kind == Batch::elsewhere) fs::remove(batch_file);
  }
}

TEST(OperatorTest, BatchRefusedForWhatItHoldsIsSetAsideByTheServiceAlone) {
  // A batch that no try can answer is set aside by a run of the service
  // (status 3), with an empty reply file, so that the next batch is
  // answered; a hand run keeps it, and so does the service on a passing
  // fault (status 1), which the next try may not meet.
  const std::string refused = with_line_feeds_alone(fixture("references.in"));
  const std::string earlier_reply = fixture("distances.out");
  const std::string refusal = "zelok: run error 54 (bad file mode): zelok.in refused: its lines end with LF, not CR LF";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> there;  // files already in the directory, besides zelok.in and zelok.out
    int status;
    std::string error;
    std::string set_aside_as;  // empty: zelok.in stays
  };
  // The service's lines are errors for the journal ("<3>"); a hand run's
  // stay plain.
  const std::string journal_error = "<3>";
  const Case cases[] = {
      {"the service", {"--service", "QX1ABC"}, {}, 3, journal_error + refusal + "; set aside as zelok.in.refused\n",
       "zelok.in.refused"},
      {"the service, one set aside before", {"--service"}, {"zelok.in.refused"}, 3,
       journal_error + refusal + "; set aside as zelok.in.refused.2\n", "zelok.in.refused.2"},
      {"-C and the service", {"-C", ".", "--service"}, {}, 3,
       journal_error + refusal + "; set aside as zelok.in.refused\n", "zelok.in.refused"},
      {"a hand run", {"QX1ABC"}, {}, 1, refusal + "\n", ""},
      {"the service, a passing fault", {"--service"}, {"zelok.log/"}, 1,
       journal_error + "zelok: run error 75 (path/file access error): cannot open zelok.log: Is a directory\n", ""},
      {"the service, a directory it cannot enter", {"-C", "missing", "--service"}, {}, 1,
       journal_error + "zelok: run error 76 (path not found): cannot enter missing: No such file or directory\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const bool passing_fault = c.error.find("zelok.log") != std::string::npos;
    write_file(scratch / "zelok.in", passing_fault ? fixture("references.in") : refused);
    write_file(scratch / "zelok.out", earlier_reply);
    for (const std::string& name : c.there) {
      if (name.ends_with("/")) {
        fs::create_directory(scratch / name);
      } else {
        write_file(scratch / name, "an earlier one\n");
      }
    }

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standard_error, c.error);
    if (c.set_aside_as.empty()) {
      EXPECT_TRUE(fs::exists(scratch / "zelok.in"));
      continue;
    }
    EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
    EXPECT_EQ(read_file(scratch / c.set_aside_as), refused);
    // The mailbox imports zelok.out once zelok.in is gone: it must find no
    // reply there that it took in before.
    EXPECT_EQ(read_file(scratch / "zelok.out"), "");
    for (const std::string& name : c.there) EXPECT_EQ(read_file(scratch / name), "an earlier one\n");

    // The queue goes on: the next batch is answered.
    write_file(scratch / "zelok.in", fixture("references.in"));
    const RunResult next = scratch.run({"--service", "QX9ZZZ"});
    EXPECT_EQ(next.status, 0) << next.standard_error;
    EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("references.out"));
    EXPECT_EQ(read_file(scratch / c.set_aside_as), refused);
  }
}

TEST(OperatorTest, SetAsideBatchIsMendedAndPutBackWithTheUsualChecks) {
  // A batch the service set aside goes back as zelok.in, its line feeds
  // made CR LF on request, and is then answered as any batch; whatever is
  // refused leaves the set-aside batch as it was and nothing else behind.
  const std::string good = fixture("references.in");
  const std::string lf = with_line_feeds_alone(good);
  // Half its lines mended by hand already: those keep their one CR.
  std::string mixed = lf.substr(0, lf.size() / 2);
  for (std::size_t at = 0; (at = mixed.find('\n', at)) != std::string::npos; at += 2) mixed.insert(at, "\r");
  mixed += lf.substr(lf.size() / 2);
  const std::string refused = "zelok: run error 54 (bad file mode): ";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string set_aside;        // its name
    std::string bytes;            // its bytes
    bool batch_waits;             // a zelok.in there already
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"mended and put back", {"--requeue", "zelok.in.refused", "--crlf"}, "zelok.in.refused", lf, false, 0, ""},
      {"a later one", {"--requeue", "zelok.in.refused.3", "--crlf"}, "zelok.in.refused.3", lf, false, 0, ""},
      {"half mended by hand", {"--requeue", "zelok.in.refused", "--crlf"}, "zelok.in.refused", mixed, false, 0, ""},
      {"mended by hand, put back", {"--requeue", "zelok.in.refused"}, "zelok.in.refused", good, false, 0, ""},
      {"-C names the directory", {"-C", ".", "--requeue", "zelok.in.refused", "--crlf"}, "zelok.in.refused", lf, false,
       0, ""},
      {"not mended", {"--requeue", "zelok.in.refused"}, "zelok.in.refused", lf, false, 1,
       refused + "zelok.in.refused refused: its lines end with LF, not CR LF\n"},
      {"a batch waits", {"--requeue", "zelok.in.refused", "--crlf"}, "zelok.in.refused", lf, true, 1,
       "zelok: run error 58 (file already exists): cannot rename zelok.in.refused to zelok.in: zelok.in waits still: "
       "put this one back once it is answered\n"},
      {"no set-aside batch by name", {"--requeue", "batch.txt", "--crlf"}, "batch.txt", lf, false, 1,
       "zelok: run error 64 (bad file name): cannot rename batch.txt to zelok.in: not a set-aside batch "
       "(zelok.in.refused, or zelok.in.refused.N)\n"},
      {"a name like one", {"--requeue", "zelok.in.refused.02"}, "zelok.in.refused.02", good, false, 1,
       "zelok: run error 64 (bad file name): cannot rename zelok.in.refused.02 to zelok.in: not a set-aside batch "
       "(zelok.in.refused, or zelok.in.refused.N)\n"},
      {"--crlf in the wrong place", {"--requeue", "--crlf", "zelok.in.refused"}, "zelok.in.refused", lf, false, 2,
       "zelok: --requeue takes one set-aside batch and --crlf at most (zelok --help shows the usage)\n"},
      {"two batches named", {"--requeue", "zelok.in.refused", "zelok.in.refused.2"}, "zelok.in.refused", lf, false, 2,
       "zelok: --requeue takes one set-aside batch and --crlf at most (zelok --help shows the usage)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / c.set_aside, c.bytes);
    if (c.batch_waits) write_file(scratch / "zelok.in", good);

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standard_error, c.error);
    if (c.status != 0) {
      EXPECT_EQ(read_file(scratch / c.set_aside), c.bytes);
      EXPECT_EQ(read_file(scratch / "zelok.in"), c.batch_waits ? std::optional(good) : std::nullopt);
      std::vector<std::string> expected = {c.set_aside};
      if (c.batch_waits) expected.push_back("zelok.in");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names_in(scratch.dir()), expected);
      continue;
    }
    EXPECT_EQ(names_in(scratch.dir()), std::vector<std::string>{"zelok.in"});
    EXPECT_EQ(read_file(scratch / "zelok.in"), good);
    const RunResult answered = scratch.run({"--service", "QX9ZZZ"});
    EXPECT_EQ(answered.status, 0) << answered.standard_error;
    EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("references.out"));
  }
}

/// Every name in a directory with its bytes and its mode: what --check
/// must leave as it was.
std::map<std::string, std::string> directory_state(const fs::path& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto status = fs::symlink_status(entry.path());
    const std::string mode = std::to_string(static_cast<int>(status.permissions()));
    state[entry.path().filename().string()] =
        mode + ":" + (fs::is_regular_file(status) ? read_file(entry.path()).value_or("") : "");
  }
  return state;
}

TEST(OperatorSlowTest, WaitForAHeldLockIsToldOnce) {
  // A run and --put-batch wait while another process holds the directory's
  // lock, and say so once on standard error, naming the directory; each
  // goes on when the lock is dropped. The lock is held here until the line
  // has come.
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "the lock is taken by this machine's own process";
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a run", {"QX1ABC"}},
      {"--put-batch", {"--put-batch", "qrb.new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / (c.args.front() == "--put-batch" ? "qrb.new" : "zelok.in"), fixture("distances.in"));
    const int held = ::open(scratch.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RunOptions options;
    options.args = c.args;
    const Scratch::Started started = scratch.start(options);
    const std::string line =
        "zelok: waiting for the lock of " + fs::canonical(scratch.dir()).string() + ", which another run holds\n";
    bool told = false;
    for (int waited_ms = 0; waited_ms < 60000 && !told; waited_ms += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      told = read_file(started.err).value_or("") == line;
    }
    EXPECT_TRUE(told) << read_file(started.err).value_or("");
    ::close(held);

    const RunResult run = scratch.finish(started);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error, line);
    EXPECT_TRUE(fs::exists(scratch / (c.args.front() == "--put-batch" ? "zelok.in" : "zelok.out")));
  }
}

TEST(OperatorTest, SetAsideNamesNeverRunOut) {
  // The 101st set-aside batch, and one after names that others took: a
  // directory, a link and a file in the way are passed over, never
  // replaced, and the service goes on.
  const std::string refused = with_line_feeds_alone(fixture("references.in"));
  struct Case {
    const char* what;
    int set_aside_before;  // zelok.in.refused to .N there already
    std::vector<std::string> in_the_way;  // other names taken; "NAME/" a directory, "NAME@" a link
    const char* set_aside_as;
  };
  const Case cases[] = {
      {"a hundred before", 100, {}, "zelok.in.refused.101"},
      {"a directory and a link in the way", 1, {"zelok.in.refused.2/", "zelok.in.refused.3@"}, "zelok.in.refused.4"},
      {"a gap is filled", 3, {}, "zelok.in.refused.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const Scratch outside;
    for (int number = 1; number <= c.set_aside_before; ++number) {
      write_file(scratch / (number == 1 ? std::string("zelok.in.refused") : "zelok.in.refused." + std::to_string(number)),
                 "an earlier one\n");
    }
    if (std::string(c.set_aside_as) == "zelok.in.refused.2") fs::remove(scratch / "zelok.in.refused.2");
    for (const std::string& name : c.in_the_way) {
      const std::string bare = name.substr(0, name.size() - 1);
      if (name.ends_with("/")) fs::create_directory(scratch / bare);
      else fs::create_symlink(outside / "target", scratch / bare);
    }
    write_file(scratch / "zelok.in", refused);

    const RunResult run = scratch.run({"--service"});

    EXPECT_EQ(run.status, 3);
    // A service run's line carries the journal's error priority.
    EXPECT_EQ(run.standard_error, "<3>zelok: run error 54 (bad file mode): zelok.in refused: its lines end with LF, "
                                  "not CR LF; set aside as " + std::string(c.set_aside_as) + "\n");
    EXPECT_EQ(read_file(scratch / c.set_aside_as), refused);
    EXPECT_FALSE(fs::exists(outside / "target"));
    write_file(scratch / "zelok.in", fixture("references.in"));
    EXPECT_EQ(scratch.run({"--service", "QX9ZZZ"}).status, 0);
    EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("references.out"));
  }
}

TEST(OperatorTest, CheckNamesEveryProblemWithItsCureAndChangesNothing) {
  const bool root = ::geteuid() == 0;
  const fs::perms exchange_mode = fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid;
  const fs::perms shared_file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    fs::perms directory_mode;
    std::string batch;          // zelok.in's bytes; empty for none
    bool batch_of_another = false;  // zelok.in of another user, in the directory's group, mode 600
    bool reply_of_another = false;  // zelok.out of another user and group, mode 644
    bool batch_is_link = false;
    std::vector<std::string> problems;  // GROUP stands for the directory's group, by name
    std::vector<std::string> also_there = {};  // files besides, each holding a batch
    bool locked = false;                       // another holds the directory's lock
  };
  const std::string set_aside_cure =
      ": a batch set aside, refused for what it holds, which waits to be mended and put back (zelok -C . --requeue ";
  const std::string good = fixture("distances.in");
  const Case cases[] = {
      {"all is well", {"--check"}, exchange_mode, good, false, false, false, {}},
      {"all is well, named", {"--check", "."}, exchange_mode, "", false, false, false, {}},
      {"no such directory", {"--check", "missing"}, exchange_mode, "",
       false, false, false,
       {"missing: no such directory (the package's set-up makes /var/spool/zelok; or name the exchange directory)"}},
      {"the group may not use it", {"--check"}, fs::perms::owner_all, "", false, false, false,
       {".: its group, the mailbox's, cannot read and write it (chmod g+rwx .)",
        ".: new files do not take its group, so the service may not read them (chmod g+s .)"}},
      {"anyone may write it", {"--check"}, exchange_mode | fs::perms::others_all, "", false, false, false,
       {".: anyone may write it (chmod o-w .)"}},
      {"a batch written with LF", {"--check"}, exchange_mode, with_line_feeds_alone(good), false, false, false,
       {"zelok.in: a run refuses it, its lines end with LF, not CR LF (write it with CR LF line ends, and put it "
        "in place again)"}},
      {"a batch the service cannot read", {"--check"}, exchange_mode, good, true, false, false,
       {"zelok.in: the service cannot read it: its group has no read right (chmod g+r zelok.in)"}},
      {"a reply file the service cannot write", {"--check"}, exchange_mode, "", false, true, false,
       {"zelok.out: the service cannot write it (chgrp GROUP zelok.out && chmod g+rw zelok.out, or remove it)"}},
      {"a link for a batch", {"--check"}, exchange_mode, good, false, false, true,
       {"zelok.in: it is a symbolic link, which no run uses (remove it)"}},
      // Every set-aside batch by the names a run gives them, in its order;
      // a name of no such batch is none.
      {"set-aside batches",
       {"--check"},
       exchange_mode,
       "",
       false,
       false,
       false,
       {"zelok.in.refused" + set_aside_cure + "zelok.in.refused --crlf, once its line ends are the one fault)",
        "zelok.in.refused.2" + set_aside_cure + "zelok.in.refused.2 --crlf, once its line ends are the one fault)",
        "zelok.in.refused.10" + set_aside_cure + "zelok.in.refused.10 --crlf, once its line ends are the one fault)"},
       {"zelok.in.refused.10", "zelok.in.refused.2", "zelok.in.refused", "zelok.in.refused.02", "zelok.in.refused.x",
        "zelok.in.refusedx"}},
      // What a killed run or round left under a name of the run's own, a
      // reply that waits for the import, a batch that a mapping kept: each
      // named with what becomes of it.
      {"names that no mailbox writes",
       {"--check"},
       exchange_mode,
       "",
       false,
       false,
       false,
       {"zelok.in.answered: a cycle's answered batch, left by a round that was killed (the next run or round "
        "removes it once its reply is kept)",
        "zelok.in.mapped-7: an answered batch that another program had mapped, which no run reads (delete it once "
        "that program has let it go)",
        "zelok.in.taken-123: left by a run that was killed while it removed it (the next run gives it back or "
        "removes it)",
        "zelok.log.open-45: left by a run that was killed while it checked zelok.log (the next run gives it its "
        "name back when the name is free)",
        "zelok.unimported: a reply that the import has not taken (the next zelok --cycle imports it first; the "
        "round's line says why the import failed)"},
       {"zelok.unimported", "zelok.log.open-45", "zelok.in.taken-123", "zelok.in.mapped-7", "zelok.in.answered",
        "zelok.in.takenx"}},
      {"a run holds the lock",
       {"--check"},
       exchange_mode,
       good,
       false,
       false,
       false,
       {".: a run or --put-batch holds its lock now, and every other waits for it (if it does not end, HOLDER "
        "holds it)"},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.batch_of_another || c.reply_of_another) && !root) continue;  // another owner needs root
    Scratch scratch;
    struct stat directory {};
    ASSERT_EQ(::stat(scratch.dir().c_str(), &directory), 0);
    const fs::path batch = c.batch_is_link ? scratch / "batch.txt" : scratch / "zelok.in";
    if (!c.batch.empty()) {
      write_file(batch, c.batch);
      fs::permissions(batch, c.batch_of_another ? fs::perms::owner_read | fs::perms::owner_write : shared_file);
      if (c.batch_of_another) {
        ASSERT_EQ(::chown(batch.c_str(), directory.st_uid + 1, directory.st_gid), 0);
      }
      if (c.batch_is_link) fs::create_symlink("batch.txt", scratch / "zelok.in");
    }
    if (c.reply_of_another) {
      write_file(scratch / "zelok.out", "");
      fs::permissions(scratch / "zelok.out", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
      ASSERT_EQ(::chown((scratch / "zelok.out").c_str(), directory.st_uid + 1, directory.st_gid + 1), 0);
    }
    for (const std::string& name : c.also_there) write_file(scratch / name, with_line_feeds_alone(good));
    fs::permissions(scratch.dir(), c.directory_mode);
    const auto before = directory_state(scratch.dir());
    const int lock = c.locked ? ::open(scratch.dir().c_str(), O_RDONLY | O_DIRECTORY) : -1;
    if (c.locked) {
      ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    }

    const RunResult run = scratch.run(c.args);
    if (lock >= 0) ::close(lock);

    std::vector<std::string> problems;
    std::istringstream lines(run.standard_output);
    std::string last;
    for (std::string line; std::getline(lines, line); last = line) {
      if (starts_with(line, "problem: ")) problems.push_back(line.substr(9));
    }
    std::vector<std::string> expected = c.problems;
    for (std::string& problem : expected) {
      if (const auto at = problem.find("GROUP"); at != std::string::npos) {
        problem.replace(at, 5, group_name(directory.st_gid));
      }
      // The holder, this test's process, as the system names it.
      if (const auto at = problem.find("HOLDER"); at != std::string::npos) {
        const std::string pid = std::to_string(::getpid());
        std::string name = read_file("/proc/" + pid + "/comm").value_or("");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        problem.replace(at, 6, "process " + pid + " (" + name + ")");
      }
    }
    EXPECT_EQ(run.status, expected.empty() ? 0 : 1);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(problems, expected) << run.standard_output;
    EXPECT_EQ(last, expected.empty() ? "all is well"
                                     : std::to_string(expected.size()) + (expected.size() == 1 ? " problem" : " problems"));
    EXPECT_EQ(directory_state(scratch.dir()), before);
  }
}

TEST(OperatorTest, ServiceRunSaysWhatItDidInOneLineAndAHandRunNothing) {
  // The same replies and log either way; the service's run adds its line
  // for the journal, the time taken masked here.
  struct Case {
    const char* fixture_name;
    std::vector<std::string> args;
    std::string summary;  // standard error, "T" for the seconds taken
  };
  const Case cases[] = {
      {"references", {"--service", "QX9ZZZ"},
       "zelok: 1 request answered, 13 lines, 1 error line, 0 titles that named no mailbox, in T s\n"},
      {"headers", {"--service", "  qx7own  "},
       "zelok: 8 requests answered, 40 lines, 0 error lines, 5 titles that named no mailbox, in T s\n"},
      {"headers", {"  qx7own  "}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Scratch scratch;
    write_file(scratch / "zelok.in", fixture(std::string(c.fixture_name) + ".in"));

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::regex_replace(run.standard_error, std::regex("in [0-9]+\\.[0-9]{3} s\n"), "in T s\n"),
              c.summary);
    EXPECT_EQ(read_file(scratch / "zelok.out"), fixture(std::string(c.fixture_name) + ".out"));
    EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")),
              fixture(std::string(c.fixture_name) + ".log"));
  }
}

TEST(OperatorSlowTest, NextBatchPutInPlaceDuringARunWaitsForIt) {
  // The mailbox's next batch arrives while a run reads the last one, put in
  // place by --put-batch, which waits for the run's lock: while the run
  // reads, the batch waits beside it, and it is put in place after. (A
  // batch renamed in without the lock is staged at the seam.)
  Scratch scratch;
  HeldFirstRun first(scratch);
  ASSERT_TRUE(first.held());
  const std::string next_batch = fixture("references.in");
  write_file(scratch / "qrb.new", next_batch);
  RunOptions options;
  options.args = {"--put-batch", "qrb.new"};
  const Scratch::Started put = scratch.start(options);
  let_it_reach_the_lock();
  EXPECT_EQ(read_file(scratch / "qrb.new"), next_batch);

  const RunResult run = first.finish();

  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  const RunResult put_run = scratch.finish(put);
  EXPECT_EQ(put_run.status, 0) << put_run.standard_error;
  EXPECT_EQ(read_file(scratch / "zelok.in"), next_batch);
  EXPECT_FALSE(fs::exists(scratch / "qrb.new"));
  EXPECT_TRUE(first.answered_whole());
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
