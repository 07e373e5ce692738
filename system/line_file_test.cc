#include "system/line_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "error/run_error.h"
#include "system/fault_seam.h"
#include "tests/planned_fault.h"
#include "tests/run_error_code.h"
#include "tests/temp_path.h"
#include "tests/test_system.h"

namespace zelok {
namespace {

using namespace std::string_literals;

/// A fresh scratch directory for each test, removed with all it holds.
class LineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_directory("zelok-line-file");
  }
  void TearDown() override {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }

  Text path(const Text& name) const { return dir_ + "/" + name; }

  Text make_file(const Text& name, const std::string& bytes) const {
    const Text full = path(name);
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

  static std::string contents(const Text& full) {
    std::ifstream in(full, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static bool exists(const Text& full) { return std::filesystem::exists(full); }

  Text dir_;
};

TEST_F(LineFileTest, ReadsLinesByTheLineEndRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Text> lines;
  };
  const std::string a127(127, 'a');
  std::string many_lines;
  std::vector<Text> many_expected;
  for (int i = 0; i < 200; ++i) {
    many_lines += "L" + std::to_string(i) + "\r\n";
    many_expected.push_back("L" + std::to_string(i));
  }
  std::string lf_only;
  for (int i = 0; i < 100; ++i) lf_only += "ABC\n";
  const Case cases[] = {
      {"CR LF line ends", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"end mark after the last line end", "AB\r\nCD\r\n\x1A", {"AB", "CD"}},
      {"end mark in the middle", "AB\r\nCD\x1A" "EF\r\nGH\r\n", {"AB", "CD"}},
      {"end mark alone", "\x1A", {}},
      {"last line without line end", "AB\r\nCD", {"AB", "CD"}},
      {"empty file", "", {}},
      {"CR LF CR LF", "AB\r\n\r\nCD\r\n", {"AB", "", "CD"}},
      {"CR CR LF", "AB\r\r\nCD", {"AB", "", "CD"}},
      {"line end first", "\r\nAB", {"", "AB"}},
      {"CR LF LF LF", "AB\r\n\n\n\nCD\r\n", {"AB", "CD"}},
      {"LF only", "AB\nCD\nEF\n", {"AB\nCD\nEF\n"}},
      // A cut line is one line: what stands after the cut, to the line end,
      // is passed over, by the same line-end rules.
      {"LF only, cut at 255", lf_only, {lf_only.substr(0, 255)}},
      {"LF only, cut, then a CR LF line", lf_only + "X\r\nNEXT\r\n", {lf_only.substr(0, 255), "NEXT"}},
      {"LF CR inside a line", "AB\n\rCD\r\nEF", {"AB\n\rCD", "EF"}},
      {"LF CR CR", "AB\n\r\rCD", {"AB\n\r", "CD"}},
      {"lone CR", "AB\rCD", {"AB", "CD"}},
      {"every byte value is data", "A\0B\xFF\t\r\n"s, {"A\0B\xFF\t"s}},
      {"300-byte line", std::string(300, 'x') + "\r\nY", {Text(255, 'x'), "Y"}},
      {"300-byte line, then the end", std::string(300, 'x'), {Text(255, 'x')}},
      {"300-byte line, then the end mark", std::string(300, 'x') + "\x1A" "Y\r\n", {Text(255, 'x')}},
      {"cut line with /EX after the cut", std::string(255, 'x') + "/EX\r\nY", {Text(255, 'x'), "Y"}},
      {"255-byte line", std::string(255, 'x') + "\r\nY", {Text(255, 'x'), "Y"}},
      {"cut after an LF: the CR is data", std::string(254, 'x') + "\n\rA\rY", {Text(254, 'x') + "\n", "Y"}},
      {"LF CR past the cut", std::string(260, 'x') + "\n\rA\r\n\nY", {Text(255, 'x'), "Y"}},
      {"CR after LF is the 255th byte", std::string(253, 'x') + "\n\rY\r\nZ",
       {Text(253, 'x') + "\n\r", "Z"}},
      {"line across the block boundary", std::string(120, 'a') + "\r\n" + std::string(20, 'b') + "\r\n",
       {Text(120, 'a'), Text(20, 'b')}},
      {"CR ends a block, LFs begin the next", a127 + "\r\n\nB", {a127, "B"}},
      {"LF ends a block, CR begins the next", a127 + "\n\rB\r\n", {a127 + "\n\rB"}},
      {"end mark begins the next block", std::string(126, 'a') + "\r\n\x1A" "CD\r\n",
       {Text(126, 'a')}},
      {"many blocks", many_lines, many_expected},
  };
  // Each file is read twice: line by line as new texts, and into one text
  // kept over all files, which still holds the last line of the file before.
  Text kept(300, '#');
  for (const bool into_kept : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (into_kept ? ", into a kept text" : ""));
      auto file = open_line_file(make_file("zelok.in", c.bytes), OpenMode::read);
      for (const Text& expected : c.lines) {
        ASSERT_FALSE(at_end(*file));
        if (into_kept) {
          read_line(*file, kept);
          EXPECT_EQ(kept, expected);
        } else {
          EXPECT_EQ(read_line(*file), expected);
        }
      }
      EXPECT_TRUE(at_end(*file));
      EXPECT_TRUE(at_end(*file));
      EXPECT_EQ(run_error_code([&] { read_line(*file, kept); }), 62);
    }
  }
}

TEST_F(LineFileTest, OpenFailuresCarryTheirCodes) {
  make_file("plain", "AB\r\n");
  struct Case {
    Text name;
    OpenMode mode;
    int code;
  };
  const Case cases[] = {
      {path("missing"), OpenMode::read, 53},
      {path("nowhere/zelok.in"), OpenMode::read, 76},
      {path("nowhere/zelok.out"), OpenMode::write, 76},
      {path("nowhere/zelok.log"), OpenMode::append, 76},
      {path("plain/zelok.in"), OpenMode::read, 76},  // a file where a directory should be
      {"", OpenMode::read, 64},
      {"", OpenMode::write, 64},
      {"", OpenMode::append, 64},
      {path("zelok\0.in"s), OpenMode::write, 64},
      // A directory opens for reading, but its first block cannot be read.
      {dir_, OpenMode::read, 75},
      {dir_, OpenMode::write, 75},
      {dir_, OpenMode::append, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_error_code([&] { open_line_file(c.name, c.mode); }), c.code);
  }
  EXPECT_FALSE(exists(path("zelok")));
}

// The system's refusal to open a file for writing (a read-only file, or
// another user's) at the seam, on every system and for every user.
TEST_F(LineFileTest, FileThatTheSystemRefusesIsNotOpenedForWriting) {
  const Text name = make_file("zelok.log", "OLD\r\n");
  for (OpenMode mode : {OpenMode::write, OpenMode::append}) {
    const PlannedFault refused(fault_seam::Call::open, 1, "EACCES", "ERROR_ACCESS_DENIED");
    EXPECT_EQ(run_error_code([&] { open_line_file(name, mode); }), 75);
  }
  EXPECT_EQ(contents(name), "OLD\r\n");
}

TEST_F(LineFileTest, ModeMisuseIsBadFileMode) {
  auto in = open_line_file(make_file("zelok.in", "AB\r\n"), OpenMode::read);
  auto out = open_line_file(path("zelok.out"), OpenMode::write);
  auto log = open_line_file(path("zelok.log"), OpenMode::append);
  EXPECT_EQ(run_error_code([&] { write_text(*in, "X"); }), 54);
  EXPECT_EQ(run_error_code([&] { write_text(*in, ""); }), 54);
  EXPECT_EQ(run_error_code([&] { end_line(*in); }), 54);
  for (LineFile* file : {out.get(), log.get()}) {
    EXPECT_EQ(run_error_code([&] { read_line(*file); }), 54);
    EXPECT_EQ(run_error_code([&] { at_end(*file); }), 54);
  }
  EXPECT_EQ(read_line(*in), "AB");
}

TEST_F(LineFileTest, WriteEmptiesTheFileAndStoresPiecesAtOnce) {
  const Text name = make_file("zelok.out", "OLD CONTENT\r\n");
  auto out = open_line_file(name, OpenMode::write);
  EXPECT_EQ(contents(name), "");
  std::string expected;
  for (const Text& piece : {"SP "s, "QX1ABC"s, ""s, " @ "s, "\x1A\0\n\xFF"s}) {
    write_text(*out, piece);
    expected += piece;
    EXPECT_EQ(contents(name), expected);  // unbuffered: in the file at once
  }
  end_line(*out);
  EXPECT_EQ(contents(name), expected + "\r\n");
  out->close();
  EXPECT_EQ(contents(name), "SP QX1ABC @ \x1A\0\n\xFF\r\n"s);  // no end mark added on closing
}

TEST_F(LineFileTest, AppendCreatesOrWritesAfterEverything) {
  struct Case {
    const char* what;
    bool existing;
    std::string before;
  };
  const Case cases[] = {
      {"missing file", false, ""},
      {"empty file", true, ""},
      {"file with lines", true, "AB\r\n"},
      {"file ending with the end mark", true, "AB\r\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text name = path("zelok.log");
    std::filesystem::remove(name);
    if (c.existing) make_file("zelok.log", c.before);
    auto log = open_line_file(name, OpenMode::append);
    EXPECT_EQ(contents(name), c.before);
    write_text(*log, "CD");
    end_line(*log);
    EXPECT_EQ(contents(name), c.before + "CD\r\n");
  }
}

TEST_F(LineFileTest, SyncAddsNothingToWhatWasWritten) {
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  auto out = open_line_file(path("zelok.out"), OpenMode::write);
  auto log = open_line_file(make_file("zelok.log", "OLD\r\n\x1A"), OpenMode::append);
  auto other = open_line_file(path("sub/zelok.out"), OpenMode::write);
  for (LineFile* file : {out.get(), log.get(), other.get()}) {
    write_text(*file, "AB");
    end_line(*file);
  }
  // Two files of one directory and one of another; then nothing new.
  sync_files({out.get(), log.get(), other.get()});
  sync_files({out.get(), log.get(), other.get()});
  sync_files({log.get()});
  EXPECT_EQ(contents(path("zelok.out")), "AB\r\n");
  EXPECT_EQ(contents(path("zelok.log")), "OLD\r\n\x1A" "AB\r\n");
  EXPECT_EQ(contents(path("sub/zelok.out")), "AB\r\n");
}

TEST_F(LineFileTest, SyncFailuresCarryTheirCodesAndFile) {
  auto closed = open_line_file(path("zelok.out"), OpenMode::write);
  closed->close();
  auto in = open_line_file(make_file("zelok.in", "AB\r\n"), OpenMode::read);
  // (A device, which cannot be synchronised, is never opened as a line
  // file: os_test.cc has its flush.)
  struct Case {
    const char* what;
    std::vector<LineFile*> files;
    int code;
    Text file;
  };
  const Case cases[] = {
      {"mode read", {in.get()}, 54, path("zelok.in")},
      {"a closed file", {closed.get()}, 51, path("zelok.out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      sync_files(c.files);
      ADD_FAILURE() << "no run error";
    } catch (const RunError& error) {
      EXPECT_EQ(static_cast<int>(error.code), c.code);
      EXPECT_EQ(error.file, c.file);
    }
  }
  EXPECT_EQ(read_line(*in), "AB");
}

TEST_F(LineFileTest, OpenFileCountFollowsTheFiles) {
  EXPECT_EQ(open_file_count(), 0u);
  auto in = open_line_file(make_file("zelok.in", "AB\r\n"), OpenMode::read);
  auto out = open_line_file(path("zelok.out"), OpenMode::write);
  EXPECT_EQ(open_file_count(), 2u);
  out->close();
  out->close();  // closed once only
  EXPECT_EQ(open_file_count(), 1u);
  in.reset();  // its owner lets it go
  EXPECT_EQ(open_file_count(), 0u);
  // A failed open leaves nothing open.
  EXPECT_EQ(run_error_code([&] { open_line_file(dir_, OpenMode::read); }), 75);
  EXPECT_EQ(open_file_count(), 0u);
}

TEST_F(LineFileTest, DeleteFileWhileOpenThenClose) {
  const Text name = make_file("zelok.in", "AB\r\nCD\r\n");
  auto in = open_line_file(name, OpenMode::read);
  EXPECT_EQ(read_line(*in), "AB");
  EXPECT_TRUE(delete_file(*in, path("zelok.in.next")));
  // A POSIX system removes the name at once; Windows when its last handle closes.
  if (test_system::posix_system()) {
    EXPECT_FALSE(exists(name));
  }
  in->close();
  EXPECT_FALSE(in->is_open());
  EXPECT_FALSE(exists(name));
}

TEST_F(LineFileTest, DeleteRemovesOnlyTheFileThatWasOpened) {
  const Text name = make_file("zelok.in", "AB\r\n");
  auto in = open_line_file(name, OpenMode::read);
  // Another file renamed onto the name while it was open stays.
  make_file("next.in", "CD\r\n");
  std::error_code refused;
  std::filesystem::rename(path("next.in"), name, refused);
  // Windows keeps a file that is open from being replaced: there the
  // case cannot arise.
  if (refused) GTEST_SKIP() << "the system does not replace an open file: " << refused.message();
  EXPECT_FALSE(delete_file(*in, path("zelok.in.next")));
  EXPECT_EQ(contents(name), "CD\r\n");
  // Taken away and given back: nothing else is left in the directory.
  EXPECT_FALSE(exists(path("zelok.in.next")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  // A name that names nothing any more cannot be removed.
  std::filesystem::remove(name);
  EXPECT_EQ(run_error_code([&] { delete_file(*in, path("zelok.in.next")); }), 53);
}

// The system's refusal to remove the request file (a directory that its
// user may not change, a read-only medium) at the seam: the file stays.
TEST_F(LineFileTest, DeleteThatTheSystemRefusesKeepsTheFile) {
  const Text name = make_file("zelok.in", "AB\r\n");
  auto in = open_line_file(name, OpenMode::read);
  {
    // A device's fault: on Windows a refusal of the access that the handle
    // holds is a mapping's, after which the batch is set aside answered.
    const PlannedFault refused(fault_seam::Call::remove, 1, "EIO", "ERROR_IO_DEVICE");
    EXPECT_EQ(run_error_code([&] { delete_file(*in, path("zelok.in.next")); }), 57);
  }
  // Windows lets no program that does not share the removal of the request
  // file open it while it is open for reading.
  in.reset();
  EXPECT_EQ(contents(name), "AB\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(LineFileTest, FileThatIsAnotherOpenFileIsRefusedBeforeItIsEmptied) {
  const Text name = make_file("zelok.in", "AB\r\n");
  auto in = open_line_file(name, OpenMode::read);
  for (OpenMode mode : {OpenMode::write, OpenMode::append}) {
    try {
      open_line_file(name, mode, {in.get()});
      ADD_FAILURE() << "no run error";
    } catch (const RunError& error) {
      EXPECT_EQ(static_cast<int>(error.code), 75);
      EXPECT_NE(std::string(error.what()).find(": it is the same file as " + name), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(read_line(*in), "AB");
  // Windows lets no program that does not share the removal of the request
  // file open it while it is open for reading.
  in.reset();
  EXPECT_EQ(contents(name), "AB\r\n");
}

TEST_F(LineFileTest, ClosedFileIsNotUsedAgain) {
  auto in = open_line_file(make_file("zelok.in", "AB\r\n"), OpenMode::read);
  auto log = open_line_file(path("zelok.log"), OpenMode::append);
  in->close();
  log->close();
  EXPECT_FALSE(in->is_open());
  EXPECT_FALSE(log->is_open());
  EXPECT_EQ(run_error_code([&] { read_line(*in); }), 51);
  EXPECT_EQ(run_error_code([&] { write_text(*log, "X"); }), 51);
  EXPECT_EQ(contents(path("zelok.log")), "");
}

}  // namespace
}  // namespace zelok
