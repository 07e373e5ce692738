// Runs that cannot go on, staged on real files where only the real thing
// shows it: a directory where a file should be, a file-size limit (a write
// taken in part, the signal it raises ignored), a directory that its user
// may not change, a read-only mount (FaultSlowTest: it needs a namespace
// of its own; a read-only file system is staged at the seam too), a reply
// file that another program holds on Windows. Each ends with status 1 and one line on standard
// error, keeps the request file byte for byte, and leaves in the reply file
// and the log everything written before the failure. (The system's
// refusal of any one call, for every user and on every system, is failed
// at the seam in seam_fault_test.cc; a missing request file and a log that
// cannot be opened are in end_to_end_test.cc; exchange files that are
// links, devices or FIFOs in hostile_directory_test.cc.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "tests/end_to_end.h"
#include "tests/test_system.h"

namespace {

using namespace zelok::end_to_end;

void expect_failed_run(const RunResult& run, const std::string& error_line) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "zelok: " + error_line + "\n");
}

/// Skips a test of a fault that only a POSIX system can stage.
#define SKIP_UNLESS_POSIX()                                                          \
  if (const std::string reason = zelok::test_system::posix_only_reason(); !reason.empty()) \
  GTEST_SKIP() << reason

/// The first `count` lines of `text`, each with its CR LF.
std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

TEST(FaultTest, DirectoryWhereAFileShouldBe) {
  // The failure comes at the open of that file, before anything is written:
  // every other file stays as it was.
  const std::pair<std::string, std::string> files[] = {
      {"zelok.in", fixture("distances.in")},
      {"zelok.out", "old reply\r\n"},
      {"zelok.log", "old log\r\n"},
  };
  // The request file fails at its open, the reply file at its creation.
  struct Case {
    std::string name;
    std::string step;
  };
  for (const Case& c : {Case{"zelok.in", "open"}, Case{"zelok.out", "create"}}) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    Scratch scratch;
    for (const auto& [file, bytes] : files) {
      if (file != name) write_file(scratch / file, bytes);
    }
    fs::create_directory(scratch / name);
    write_file(scratch / name / "held", "AB\r\n");

    const RunResult run = scratch.run();

    expect_failed_run(run, "run error 75 (path/file access error): cannot " + c.step + " " +
                               c.name + ": Is a directory");
    EXPECT_EQ(read_file(scratch / name / "held"), "AB\r\n");
    for (const auto& [file, bytes] : files) {
      if (file == name) continue;
      EXPECT_EQ(read_file(scratch / file), bytes) << file;
    }
  }
}

TEST(FaultTest, FileSizeLimitCutsAReplyLine) {
  SKIP_UNLESS_POSIX();
  const std::string requests = fixture("distances.in");
  const std::string reply = fixture("distances.out");
  // The second distance line is written as " QRB  ", "JO62QM", " > ", ...
  const std::size_t piece = reply.find(" > JP62QM");
  ASSERT_NE(piece, std::string::npos);
  struct Case {
    const char* what;
    std::size_t limit;
    const char* reason;
  };
  const Case cases[] = {
      {"inside a piece: the write is taken in part", piece + 2, "only 2 of 3 bytes written"},
      {"between two pieces: the write is refused", piece, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / "zelok.in", requests);
    RunOptions options;
    options.in_child = zelok::test_system::file_size_limit(c.limit);

    const RunResult run = scratch.run_with(options);

    expect_failed_run(run, std::string("run error 61 (disk full): cannot write zelok.out: ") + c.reason);
    EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
    EXPECT_EQ(read_file(scratch / "zelok.out"), reply.substr(0, c.limit));
    // The log holds the request line and the body lines up to the target
    // whose distance line was cut.
    EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")),
              first_lines(fixture("distances.log"), 4));
  }
}

TEST(FaultTest, RequestFileInADirectoryThatItsUserMayNotChange) {
  SKIP_UNLESS_POSIX();
  // No name in it can be removed, and no name can be taken away to check
  // the reply file: the run stops before it writes a byte. (A removal that
  // the system refuses at the last step is a seam test, seam_fault_test.cc.)
  const std::string requests = fixture("distances.in");
  const auto writable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  Scratch scratch;
  write_file(scratch / "zelok.in", requests);
  write_file(scratch / "zelok.out", "");
  write_file(scratch / "zelok.log", "");
  fs::permissions(scratch / "zelok.out", writable);
  fs::permissions(scratch / "zelok.log", writable);
  RunOptions options = scratch.unprivileged_run();
  fs::permissions(scratch.dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

  const RunResult run = scratch.run_with(options);

  expect_failed_run(run, "run error 75 (path/file access error): cannot create zelok.out: Permission denied");
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_EQ(read_file(scratch / "zelok.out"), "");
  EXPECT_EQ(read_file(scratch / "zelok.log"), "");
}

TEST(FaultSlowTest, ReadOnlyMount) {
  SKIP_UNLESS_POSIX();
  // An exchange directory on a file system mounted read-only (a full SD
  // card that the kernel remounted so): the lock and the request file
  // open, the reply file cannot be made.
  Scratch scratch;
  const std::string requests = fixture("distances.in");
  write_file(scratch / "zelok.in", requests);
  RunOptions options;
  options.in_child = zelok::test_system::read_only_file_system(scratch.dir().string());

  const RunResult run = scratch.run_with(options);

  if (run.status == 126) GTEST_SKIP() << "needs root, to mount the directory read-only in a namespace of its own";
  expect_failed_run(run, "run error 70 (permission denied): cannot create zelok.out: Read-only file system");
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_FALSE(fs::exists(scratch / "zelok.out"));
  EXPECT_FALSE(fs::exists(scratch / "zelok.log"));
}

TEST(FaultTest, WindowsReplyFileHeldByAnotherProgram) {
  if (zelok::test_system::posix_system()) {
    GTEST_SKIP() << "Windows only: a POSIX system has no sharing modes";
  }
  // Held open without sharing; a read-only file that the system refuses is
  // a seam test (seam_fault_test.cc), for every user.
  const std::string requests = fixture("distances.in");
  Scratch scratch;
  write_file(scratch / "zelok.in", requests);
  write_file(scratch / "zelok.out", "old reply\r\n");
  write_file(scratch / "zelok.log", "old log\r\n");
  std::optional<zelok::test_system::ExclusiveHold> hold;
  hold.emplace((scratch / "zelok.out").string());
  ASSERT_TRUE(hold->held());

  const RunResult run = scratch.run();
  hold.reset();

  expect_failed_run(run,
                    "run error 70 (permission denied): cannot create zelok.out: it is in use by another program");
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_EQ(read_file(scratch / "zelok.out"), "old reply\r\n");
  EXPECT_EQ(read_file(scratch / "zelok.log"), "old log\r\n");
}

}  // namespace
