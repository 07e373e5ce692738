// zelok --cycle with the real binary in a scratch exchange directory and a
// shell script for the mailbox's import that does as IMPORT_OUTCOME says:
// takes the messages (ok), after two seconds (slow), fails having taken
// nothing (fail), is killed by a signal (kill), hangs past its time limit
// (hang), changes folder first (cd), puts the next batch in place with
// zelok --put-batch first (put); or takes the messages and then edits the
// file in place (edit), deletes it (delete), moves it away (move), exits 1
// (fail_after) or kills the cycle (kill_parent). Each row gives the cycles
// one after another and ends with what matters: every batch's reply taken,
// in order, a second time only where the import lied or the cycle was
// killed during it, no stalled queue, and nothing left behind. POSIX only
// (the import is a shell script); Windows runs the same cycles through
// examples/zelok.cmd (tests/windows/zelok_cmd_test.cc).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"

namespace {

using namespace zelok::end_to_end;

struct Cycle {
  const char* new_batch;  // the sender of a batch written to qrb.new first; "" for none
  const char* outcome;    // the import's IMPORT_OUTCOME
  int status;
  const char* error;      // the cycle's line after "cannot import zelok.unimported: IMPORT "; "" for none
  /// Started beside the one before it while that one's import is under way.
  bool beside_the_last = false;
  const char* time_limit = "600";  // --import-time-limit
};

struct CycleCase {
  const char* name;
  std::vector<Cycle> cycles;
  std::vector<std::string> taken;  // the senders whose replies the import took
};

const char* const kept = "; the reply is kept and imported first by the next cycle\n";

const CycleCase cases[] = {
    {"NothingToDo", {{"", "ok", 0, ""}}, {}},
    {"AnsweredAndImported", {{"QX2AAA", "ok", 0, ""}, {"", "ok", 0, ""}}, {"QX2AAA"}},
    {"FailedImportFirstNextTime",
     {{"QX2AAA", "fail", 1, "ended with exit status 1"}, {"QX2BBB", "ok", 0, ""}},
     {"QX2AAA", "QX2BBB"}},
    {"NewBatchWaitsWhileTheImportFails",
     {{"QX2AAA", "fail", 1, "ended with exit status 1"},
      {"QX2BBB", "fail", 1, "ended with exit status 1"},
      {"", "ok", 0, ""}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportKilled", {{"QX2AAA", "kill", 1, "was killed by signal 9"}, {"", "ok", 0, ""}}, {"QX2AAA"}},
    {"ImportEditsTheFileInPlace",
     {{"QX2AAA", "edit", 0, ""}, {"QX2BBB", "edit", 0, ""}, {"", "ok", 0, ""}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportDeletesTheFile", {{"QX2AAA", "delete", 0, ""}, {"QX2BBB", "ok", 0, ""}}, {"QX2AAA", "QX2BBB"}},
    {"ImportMovesTheFile", {{"QX2AAA", "move", 0, ""}, {"QX2BBB", "ok", 0, ""}}, {"QX2AAA", "QX2BBB"}},
    // An import that took the messages and then reports failure is asked
    // again: the one second copy is its own.
    {"ImportDeliversAndFails",
     {{"QX2AAA", "fail_after", 1, "ended with exit status 1"}, {"QX2BBB", "ok", 0, ""}},
     {"QX2AAA", "QX2AAA", "QX2BBB"}},
    // Killed during the import, the cycle cannot know what it took.
    {"ImportKillsTheCycle", {{"QX2AAA", "kill_parent", 137, ""}, {"QX2BBB", "ok", 0, ""}},
     {"QX2AAA", "QX2AAA", "QX2BBB"}},
    {"ImportHangsPastItsLimit",
     {{"QX2AAA", "hang", 1, "was ended after 1 s, its time limit", false, "1"}, {"QX2BBB", "ok", 0, ""}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportChangesFolderFirst", {{"QX2AAA", "cd", 0, ""}, {"QX2BBB", "cd", 0, ""}}, {"QX2AAA", "QX2BBB"}},
    // The import puts QX2CCC's batch in place itself, while the cycle
    // waits for it: the next cycle answers it.
    {"ImportPutsTheNextBatch", {{"QX2AAA", "put", 0, ""}, {"", "ok", 0, ""}, {"", "ok", 0, ""}},
     {"QX2AAA", "QX2CCC"}},
};

/// Two cycles as real processes side by side, the second started while
/// the first one's import is under way (the slow suite: it waits for the
/// import's two seconds).
const CycleCase side_by_side[] = {
    {"SecondCycleWaitsForTheFirst",
     {{"QX2AAA", "slow", 0, ""}, {"QX2BBB", "ok", 0, "", true}},
     {"QX2AAA", "QX2BBB"}},
};

std::string batch_from(const std::string& sender) {
  return "SP QRB @ QX1ABC < " + sender + "\r\nQX2BBS\r\n*JO62QM\r\nJO63QM\r\n/EX\r\n";
}

/// The lines of `text`, each without its CR.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

void PrintTo(const CycleCase& row, std::ostream* out) { *out << row.name; }

class CycleTest : public testing::TestWithParam<CycleCase> {};
class CycleSlowTest : public testing::TestWithParam<CycleCase> {};

/// The cycles of `row` in a scratch exchange directory, and what the import
/// took of them.
void expect_every_reply_imported_once(const CycleCase& row) {
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "the import is a script of this machine";
  const Scratch exchange;
  const Scratch tools;
  const fs::path import = tools / "import.sh";
  const fs::path taken = tools / "taken";
  const fs::path started = tools / "started";
  write_file(tools / "qrb.later", batch_from("QX2CCC"));
  write_file(import,
             "#!/bin/sh\necho \"$1\" >> '" + started.string() + "'\n"
             "case \"$IMPORT_OUTCOME\" in\n  slow) sleep 2 ;;\n  fail) exit 1 ;;\n  kill) kill -9 $$ ;;\n"
             "  hang) sleep 1000 ;;\n  cd) cd / ;;\n"
             "  put) cp '" + (tools / "qrb.later").string() + "' qrb.later && '" ZELOK_BINARY "' --put-batch qrb.later "
             "|| exit 1 ;;\nesac\n"
             "grep '^SP ' \"$1\" >> '" + taken.string() + "'\n"
             "case \"$IMPORT_OUTCOME\" in\n  edit) sed -i 's/^/ /' \"$1\" ;;\n  delete) rm \"$1\" ;;\n"
             "  move) mv \"$1\" '" + (tools / "moved").string() + "' ;;\n  fail_after) exit 1 ;;\n"
             "  kill_parent) kill -9 $PPID ;;\nesac\nexit 0\n");
  fs::permissions(import, fs::perms::owner_all);
  RunOptions options;
  for (std::size_t i = 0; i < row.cycles.size(); ++i) {
    const Cycle& cycle = row.cycles[i];
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    options.args = {"--cycle", "--import", import.string(), "--batch", "qrb.new", "--import-time-limit",
                    cycle.time_limit, "QX1ABC"};
    const std::string sender = cycle.new_batch;
    if (!sender.empty()) write_file(exchange / "qrb.new", batch_from(sender));
    ::setenv("IMPORT_OUTCOME", cycle.outcome, 1);
    const bool second_beside = i + 1 < row.cycles.size() && row.cycles[i + 1].beside_the_last;
    if (!second_beside) {
      const RunResult run = exchange.run_with(options);
      EXPECT_EQ(run.status, cycle.status);
      const std::string line = std::string(cycle.error).empty()
                                   ? ""
                                   : "zelok: run error 75 (path/file access error): cannot import zelok.unimported: " +
                                         import.string() + " " + cycle.error + kept;
      EXPECT_EQ(run.standard_error, line);
      continue;
    }
    const Scratch::Started first = exchange.start(options);
    for (int waited_ms = 0; waited_ms < 30000 && !fs::exists(started); waited_ms += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Cycle& next = row.cycles[++i];
    write_file(exchange / "qrb.new", batch_from(next.new_batch));
    ::setenv("IMPORT_OUTCOME", next.outcome, 1);
    const Scratch::Started second = exchange.start(options);
    EXPECT_EQ(exchange.finish(first).status, cycle.status);
    EXPECT_EQ(exchange.finish(second).status, next.status);
  }
  std::vector<std::string> expected;
  for (const std::string& sender : row.taken) expected.push_back("SP " + sender + " @ QX2BBS");
  EXPECT_EQ(lines_of(read_file(taken).value_or("")), expected);
  // Nothing but the log and the cycles' lock file is left: no batch, no reply.
  std::vector<std::string> left = names_in(exchange.dir());
  std::erase(left, "zelok.log");
  std::erase(left, "zelok.cycle.lck");
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_P(CycleTest, EveryReplyImportedOnce) { expect_every_reply_imported_once(GetParam()); }
TEST_P(CycleSlowTest, EveryReplyImportedOnce) { expect_every_reply_imported_once(GetParam()); }

// A cycle with the bearings answers as a run with them does: the import
// takes the example's reply with its bearings.
TEST(CycleBearingsTest, ImportTakesTheReplyWithItsBearings) {
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "the import is a script of this machine";
  const Scratch exchange;
  const Scratch tools;
  const fs::path import = tools / "import.sh";
  const fs::path imported = tools / "imported";
  write_file(import, "#!/bin/sh\ncat \"$1\" > '" + imported.string() + "'\n");
  fs::permissions(import, fs::perms::owner_all);
  const fs::path examples = fs::path(ZELOK_FIXTURES) / ".." / ".." / "examples";
  write_file(exchange / "qrb.new", read_file(examples / "zelok.in").value_or(""));
  RunOptions options;
  options.args = {"--bearings", "--cycle", "--import", import.string(), "--batch", "qrb.new", "QX1ABC"};

  const RunResult run = exchange.run_with(options);

  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(read_file(imported), read_file(examples / "zelok-bearings.out"));
}

std::string name_of(const testing::TestParamInfo<CycleCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, CycleTest, testing::ValuesIn(cases), name_of);
INSTANTIATE_TEST_SUITE_P(Table, CycleSlowTest, testing::ValuesIn(side_by_side), name_of);

}  // namespace
