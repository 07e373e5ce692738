// Exchange files that are not what their names promise, as a careless
// mailbox script or a member of the spool's group can leave them: links to
// each other, to a file outside the directory or to a device, a FIFO, a
// dangling link. Each run ends at once with status 1 and one line naming
// the file and what it is, keeps zelok.in, and changes nothing outside the
// directory; a refused reply file or log is never emptied or written.
// Then the limits that would end a run without its line.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/test_system.h"

namespace {

using namespace zelok::end_to_end;

/// What a row needs that not every system can give.
enum class Needs { nothing, posix, device_nodes };

struct HostileCase {
  const char* what;
  Needs needs;
  /// Puts the hostile file in place; `outside` is a directory beside the
  /// exchange directory, holding the file "victim".
  std::function<void(const Scratch& dir, const fs::path& outside)> set_up;
  std::string error;  // the line after "zelok: "
  /// Regular files of the directory afterwards, read through any link:
  /// their bytes, or nullopt for none.
  std::vector<std::pair<std::string, std::optional<std::string>>> files_after;
};

const std::string victim = "someone else's file\r\n";

TEST(HostileDirectoryTest, ExchangeFileThatIsNotARegularFileOfItsOwn) {
  const std::string requests = fixture("distances.in");
  const std::string access = "run error 75 (path/file access error): ";
  auto link = [](const fs::path& target, const fs::path& name) { fs::create_symlink(target, name); };
  const HostileCase cases[] = {
      {"zelok.in a FIFO, which would hold the run and the directory for ever", Needs::posix,
       [](const Scratch& dir, const fs::path&) { ASSERT_TRUE(zelok::test_system::make_fifo((dir / "zelok.in").string())); },
       access + "cannot open zelok.in: it is a FIFO", {{"zelok.out", std::nullopt}}},
      {"zelok.in a link to /dev/zero", Needs::posix,
       [&](const Scratch& dir, const fs::path&) { link("/dev/zero", dir / "zelok.in"); },
       access + "cannot open zelok.in: it is a symbolic link", {{"zelok.out", std::nullopt}}},
      {"zelok.in a link to a file outside", Needs::posix,
       [&](const Scratch& dir, const fs::path& outside) { link(outside / "victim", dir / "zelok.in"); },
       access + "cannot open zelok.in: it is a symbolic link",
       {{"zelok.out", std::nullopt}, {"zelok.log", std::nullopt}}},
      {"zelok.out a link to zelok.in", Needs::posix,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         link("zelok.in", dir / "zelok.out");
       },
       access + "cannot create zelok.out: it is a symbolic link",
       {{"zelok.in", requests}, {"zelok.log", std::nullopt}}},
      {"zelok.out a hard link to zelok.in", Needs::nothing,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         fs::create_hard_link(dir / "zelok.in", dir / "zelok.out");
       },
       access + "cannot create zelok.out: it has 2 hard links",
       {{"zelok.in", requests}, {"zelok.out", requests}, {"zelok.log", std::nullopt}}},
      {"zelok.out a link to a file outside", Needs::posix,
       [&](const Scratch& dir, const fs::path& outside) {
         write_file(dir / "zelok.in", requests);
         link(outside / "victim", dir / "zelok.out");
       },
       access + "cannot create zelok.out: it is a symbolic link", {{"zelok.log", std::nullopt}}},
      {"zelok.out a hard link to a file outside", Needs::nothing,
       [&](const Scratch& dir, const fs::path& outside) {
         write_file(dir / "zelok.in", requests);
         fs::create_hard_link(outside / "victim", dir / "zelok.out");
       },
       access + "cannot create zelok.out: it has 2 hard links", {{"zelok.out", victim}}},
      {"zelok.out a link to /dev/full", Needs::posix,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         link("/dev/full", dir / "zelok.out");
       },
       access + "cannot create zelok.out: it is a symbolic link", {{"zelok.log", std::nullopt}}},
      {"zelok.out a device", Needs::device_nodes,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         ASSERT_TRUE(zelok::test_system::make_full_device((dir / "zelok.out").string()));
       },
       access + "cannot create zelok.out: it is a device", {{"zelok.log", std::nullopt}}},
      {"zelok.log a link to zelok.in", Needs::posix,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         link("zelok.in", dir / "zelok.log");
       },
       access + "cannot open zelok.log: it is a symbolic link", {{"zelok.in", requests}, {"zelok.out", ""}}},
      {"zelok.log a hard link to zelok.in", Needs::nothing,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         fs::create_hard_link(dir / "zelok.in", dir / "zelok.log");
       },
       access + "cannot open zelok.log: it has 2 hard links",
       {{"zelok.in", requests}, {"zelok.log", requests}, {"zelok.out", ""}}},
      {"zelok.log a dangling link to a name outside", Needs::posix,
       [&](const Scratch& dir, const fs::path& outside) {
         write_file(dir / "zelok.in", requests);
         link(outside / "made-by-the-run", dir / "zelok.log");
       },
       access + "cannot open zelok.log: it is a symbolic link", {{"zelok.out", ""}}},
      {"zelok.log a device", Needs::device_nodes,
       [&](const Scratch& dir, const fs::path&) {
         write_file(dir / "zelok.in", requests);
         ASSERT_TRUE(zelok::test_system::make_full_device((dir / "zelok.log").string()));
       },
       access + "cannot open zelok.log: it is a device", {{"zelok.out", ""}}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs != Needs::nothing && !zelok::test_system::posix_system()) continue;
    if (c.needs == Needs::device_nodes) {
      Scratch probe;
      if (!zelok::test_system::make_full_device((probe / "device").string())) {
        std::cout << "[   SKIP   ] " << c.what << ": this user may not make device nodes\n";
        continue;
      }
    }
    Scratch outside;
    write_file(outside / "victim", victim);
    Scratch scratch;
    c.set_up(scratch, outside.dir());
    if (testing::Test::HasFatalFailure()) return;

    // A run held by a FIFO would never end: it is given half a minute.
    RunOptions options;
    options.seconds_at_most = 30;
    const RunResult run = scratch.run_with(options);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "zelok: " + c.error + "\n");
    for (const auto& [name, bytes] : c.files_after) EXPECT_EQ(read_file(scratch / name), bytes) << name;
    // Nothing outside the directory changed, and no file was made there.
    EXPECT_EQ(read_file(outside / "victim"), victim);
    EXPECT_FALSE(fs::exists(outside / "made-by-the-run"));
  }
}

TEST(HostileDirectoryTest, RequestFileWithAnotherNameIsAnsweredAndOnlyItsNameGoes) {
  // A mailbox may link its batch in instead of renaming it.
  Scratch scratch;
  const std::string requests = fixture("distances.in");
  write_file(scratch / "batch.keep", requests);
  fs::create_hard_link(scratch / "batch.keep", scratch / "zelok.in");

  const RunResult run = scratch.run();

  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_EQ(read_file(scratch / "batch.keep"), requests);
  EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("distances.out"));
}

TEST(HostileDirectoryTest, BatchUnderTheSpareNameIsAnsweredFirst) {
  // A run that could not give a batch put in place during it back its name
  // left it under the spare name: it came before what zelok.in holds now.
  Scratch scratch;
  write_file(scratch / "zelok.in.next", fixture("references.in"));
  write_file(scratch / "zelok.in", fixture("distances.in"));

  const RunResult first = scratch.run({"QX9ZZZ"});

  EXPECT_EQ(first.status, 0) << first.standard_error;
  EXPECT_FALSE(fs::exists(scratch / "zelok.in.next"));
  EXPECT_EQ(read_file(scratch / "zelok.in"), fixture("distances.in"));
  EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("references.out"));

  const RunResult second = scratch.run();

  EXPECT_EQ(second.status, 0) << second.standard_error;
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_FALSE(fs::exists(scratch / "zelok.in.next"));
  EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("distances.out"));
}

TEST(HostileDirectoryTest, ClosedStandardErrorCostsOnlyTheLine) {
  if (const std::string reason = zelok::test_system::posix_only_reason(); !reason.empty()) GTEST_SKIP() << reason;
  Scratch scratch;  // no zelok.in: the run fails and has a line to write
  RunOptions options;
  options.in_child = zelok::test_system::closed_standard_error();

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(scratch / "zelok.out"));
}

TEST(HostileDirectorySlowTest, EveryAddressSpaceLimitEndsWithTheRunsLine) {
  if (const std::string reason = zelok::test_system::posix_only_reason(); !reason.empty()) GTEST_SKIP() << reason;
  if (ZELOK_SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit leaves";
  if (!std::string(ZELOK_EMULATOR).empty()) GTEST_SKIP() << "the limit would bind the emulator, not the server";
  // From a limit at which the program cannot even be loaded upward, a page
  // pair at a time, until runs have finished for a good stretch. Below the
  // range the kernel or the loader refuses the program before its first
  // instruction (a crash, or status 127 with the loader's line); from the
  // first limit at which it is loaded on, every run, of a batch or of an
  // option, does its whole job or ends with the out-of-memory line. None
  // aborts, and none is refused again.
  constexpr std::uint64_t step = 8 * 1024;
  constexpr std::uint64_t stretch = 512 * 1024;
  const std::string requests = fixture("distances.in");
  const std::string out_of_memory = "zelok: run error 14 (out of string space): no memory left\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;  // standard output of the whole job
    std::optional<std::string> reply;  // zelok.out of the whole job
  };
  const Case cases[] = {
      {{}, "", fixture("distances.out")},
      {{"--version"}, "zelok " ZELOK_VERSION "\n", std::nullopt},
  };
  auto not_loaded = [](int status) { return status == 127 || status == 128 + SIGSEGV; };
  Scratch scratch;
  std::optional<std::uint64_t> first_loaded, first_answer;
  int out_of_memory_runs = 0;
  for (std::uint64_t limit = 1024 * 1024; !first_answer || limit < *first_answer + stretch; limit += step) {
    ASSERT_LT(limit, 256u * 1024 * 1024) << "no run ever finished";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(limit / 1024) + " KiB of address space, " +
                   (c.args.empty() ? std::string("a batch") : c.args.front()));
      write_file(scratch / "zelok.in", requests);
      fs::remove(scratch / "zelok.out");
      fs::remove(scratch / "zelok.log");
      RunOptions options;
      options.args = c.args;
      options.in_child = zelok::test_system::address_space_limit(limit);
      options.seconds_at_most = 30;

      const RunResult run = scratch.run_with(options);

      if (not_loaded(run.status)) {
        EXPECT_FALSE(first_loaded) << "refused with status " << run.status << " after it was loaded at "
                                   << *first_loaded / 1024 << " KiB: " << run.standard_error;
      } else if (run.status == 0) {
        if (!first_loaded) first_loaded = limit;
        if (c.reply && !first_answer) first_answer = limit;
        EXPECT_EQ(run.standard_output, c.output);
        EXPECT_EQ(run.standard_error, "");
        EXPECT_EQ(read_file(scratch / "zelok.out"), c.reply);
      } else {
        if (!first_loaded) first_loaded = limit;
        ++out_of_memory_runs;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.standard_error, out_of_memory);
        EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
      }
      if (testing::Test::HasFailure()) return;
    }
  }
  std::cout << "[   INFO   ] loaded from " << *first_loaded / 1024 << " KiB on; " << out_of_memory_runs
            << " runs ended with the out-of-memory line; the first answer came at " << *first_answer / 1024
            << " KiB\n";
}

}  // namespace
