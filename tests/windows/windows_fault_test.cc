// What other programs on a Windows machine do to a run: a virus scanner or
// a backup agent holding a file, a program mapping one, the mailbox holding
// the directory's lock. Each row starts zelok_holder (holder_main.cc) on
// one file of the exchange directory, runs the server beside it, and
// checks the run's status and line, the reply, the log and the request
// file. Windows only; the holder is built beside these tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "numeric/extended.h"
#include "tests/end_to_end.h"
#include "tests/test_system.h"

namespace {

using namespace zelok::end_to_end;
namespace test_system = zelok::test_system;

/// The holder started on a file of `scratch`, once its hold is in place.
class Holder {
 public:
  Holder(const Scratch& scratch, const std::vector<std::string>& args) : ready_(scratch.dir().string() + ".ready") {
    std::vector<std::string> words = args;
    words.push_back(ready_.string());
    child_ = test_system::start_child(ZELOK_HOLDER, words, scratch.dir().string(), ready_.string() + ".out",
                                      ready_.string() + ".err", {});
    // Not a measure of speed: a holder that never gets ready fails the row.
    for (int waited_ms = 0; waited_ms < 30000 && !fs::exists(ready_); waited_ms += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Holder() { wait(); }
  /// Ends the holder at once, as a program that is closed.
  void stop() {
    if (!status_) test_system::kill_child(child_);
    wait();
  }
  bool ready() const { return fs::exists(ready_); }
  /// Waits for the holder to let go; its exit status.
  int wait() {
    if (!status_) status_ = test_system::wait_child(child_).status;
    std::error_code ignored;
    fs::remove(ready_, ignored);
    fs::remove(ready_.string() + ".out", ignored);
    fs::remove(ready_.string() + ".err", ignored);
    return *status_;
  }

 private:
  fs::path ready_;
  test_system::StartedChild child_;
  std::optional<int> status_;
};

TEST(WindowsFaultTest, OtherProgramsHoldingTheExchangeFiles) {
  const std::string requests = fixture("distances.in");
  const std::string reply = fixture("distances.out");
  const std::string in_use = "it is in use by another program";
  struct Case {
    const char* what;
    std::vector<std::string> holder;  // the holder's words before READY
    int status;
    std::string error;  // the run's line, without "zelok: "; "" for none
    std::string reply;  // zelok.out after a failed run
  };
  const Case cases[] = {
      // A holder that does not share the request file's removal keeps the
      // run from opening it: the run waits its two seconds, then fails
      // before anything is written.
      {"zelok.in held for longer than a run waits", {"hold", "zelok.in", "rw", "30000"}, 1,
       "run error 70 (permission denied): cannot open zelok.in: " + in_use, "old reply\r\n"},
      {"zelok.in held for a moment", {"hold", "zelok.in", "rw", "300"}, 0, "", ""},
      {"zelok.in held sharing its removal", {"hold", "zelok.in", "rwd", "3000"}, 0, "", ""},
      // Answered once: the next batch goes in under its name, and the old
      // one is never answered again.
      {"zelok.in mapped by another program", {"map", "zelok.in", "3000"}, 0, "", ""},
      {"zelok.out mapped by another program", {"map", "zelok.out", "30000"}, 1,
       "run error 70 (permission denied): cannot create zelok.out: another program has it mapped into its memory",
       "old reply\r\n"},
      // The reply file is made before the log is opened, as always.
      {"zelok.log held without sharing", {"hold", "zelok.log", "-", "30000"}, 1,
       "run error 70 (permission denied): cannot open zelok.log: " + in_use, ""},
      {"zelok.lck held without sharing", {"hold", "zelok.lck", "-", "30000"}, 1,
       "run error 70 (permission denied): cannot lock .\\zelok.lck: " + in_use, "old reply\r\n"},
      {"the lock held by the mailbox for a second", {"lock", "zelok.lck", "1000"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / "zelok.in", requests);
    write_file(scratch / "zelok.out", "old reply\r\n");
    write_file(scratch / "zelok.log", "old log\r\n");
    write_file(scratch / "zelok.lck", "");
    Holder holder(scratch, c.holder);
    ASSERT_TRUE(holder.ready());

    const RunResult run = scratch.run({"QX1ABC"});

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, c.error.empty() ? "" : "zelok: " + c.error + "\n");
    if (c.status == 0) {
      // The name is free at once: the mailbox's next batch goes in while
      // the holder still has the old one, and survives its letting go.
      write_file(scratch / "zelok.in", "next batch\r\n");
      EXPECT_EQ(holder.wait(), 0);
      EXPECT_EQ(read_file(scratch / "zelok.in"), "next batch\r\n");
      EXPECT_EQ(read_file(scratch / "zelok.out"), reply);
      EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("")),
                "old log\r\n" + fixture("distances.log"));
    } else {
      holder.stop();
      EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
      EXPECT_EQ(read_file(scratch / "zelok.out"), c.reply);
      EXPECT_EQ(read_file(scratch / "zelok.log"), "old log\r\n");
    }
    std::vector<std::string> names = names_in(scratch.dir());
    // A batch whose removal a mapping refused is set aside under a name
    // that no run reads.
    if (c.holder.front() == "map" && c.status == 0) {
      ASSERT_EQ(names.size(), 5u);
      EXPECT_TRUE(names[1].starts_with("zelok.in.mapped-")) << names[1];
      EXPECT_EQ(read_file(scratch / names[1]), requests);
      names.erase(names.begin() + 1);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"zelok.in", "zelok.lck", "zelok.log", "zelok.out"}));
  }
}

TEST(WindowsFaultTest, BatchPutInPlaceWaitsForTheLock) {
  Scratch scratch;
  write_file(scratch / "zelok.lck", "");
  write_file(scratch / "qrb.new", "new batch\r\n");
  Holder holder(scratch, {"lock", "zelok.lck", "1000"});
  ASSERT_TRUE(holder.ready());
  const RunResult run = scratch.run({"--put-batch", "qrb.new"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(read_file(scratch / "zelok.in"), "new batch\r\n");
  EXPECT_FALSE(fs::exists(scratch / "qrb.new"));
}

// A read-only file is Windows' own refusal of its removal; on POSIX systems
// the directory decides. The batch is answered and removed as on Linux,
// and --put-batch puts a read-only batch in place as an ordinary file.
TEST(WindowsFaultTest, ReadOnlyBatchAnsweredAndRemoved) {
  struct Case {
    const char* what;
    const char* written_as;  // the name the read-only batch is written under
  };
  const Case cases[] = {{"zelok.in read-only", "zelok.in"}, {"qrb.new read-only, put in place", "qrb.new"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / c.written_as, fixture("distances.in"));
    ASSERT_TRUE(::SetFileAttributesW((scratch / c.written_as).c_str(), FILE_ATTRIBUTE_READONLY));
    if (std::string(c.written_as) != "zelok.in") {
      const RunResult put = scratch.run({"--put-batch", c.written_as});
      EXPECT_EQ(put.status, 0);
      EXPECT_EQ(put.standard_error, "");
      EXPECT_EQ(::GetFileAttributesW((scratch / "zelok.in").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    const RunResult run = scratch.run({"QX1ABC"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(read_file(scratch / "zelok.out"), fixture("distances.out"));
    EXPECT_EQ(names_in(scratch.dir()), (std::vector<std::string>{"zelok.lck", "zelok.log", "zelok.out"}));
  }
}

// The precision that every figure depends on is the program's own doing:
// set at the start whatever the C runtime left, and checked.
TEST(WindowsFaultTest, X87PrecisionSetAtTheStart) {
  unsigned short saved = 0;
  __asm__ volatile("fnstcw %0" : "=m"(saved));
  const unsigned short double_precision = static_cast<unsigned short>((saved & ~0x0300u) | 0x0200u);
  __asm__ volatile("fldcw %0" : : "m"(double_precision));
  EXPECT_FALSE(zelok::extended_precision_ready());
  zelok::set_extended_precision();
  EXPECT_TRUE(zelok::extended_precision_ready());
  __asm__ volatile("fldcw %0" : : "m"(saved));
}

/// What the holder's "words" gives for the command line `line`: its C
/// runtime's words and the server's own, each a line of hex.
std::string words_of(const std::wstring& line) {
  wchar_t out_name[MAX_PATH];
  wchar_t dir[MAX_PATH];
  ::GetTempPathW(MAX_PATH, dir);
  ::GetTempFileNameW(dir, L"zlk", 0, out_name);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = ::CreateFileW(out_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  std::wstring command = line;
  const std::string holder = ZELOK_HOLDER;
  const std::wstring program(holder.begin(), holder.end());
  if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(out);
  std::string text = read_file(fs::path(out_name)).value_or("");
  std::erase(text, '\r');  // the holder's printf writes text
  ::DeleteFileW(out_name);
  return text;
}

TEST(WindowsFaultTest, CommandLineSplitAsTheRuntimeDoesInUtf8) {
  // ASCII words, which the C runtime's ANSI words give unchanged: the
  // server's own words must be the same.
  const wchar_t* lines[] = {
      L"holder words QX1ABC",
      L"\"C:\\Program Files\\zelok\\holder.exe\" words QX1ABC",
      L"holder words   two\tblanks  ",
      L"holder words \"quoted word\" half\" quoted\"",
      L"holder words a\\\\b a\\\\\\\"b \"c\\\\\" d\\\\\\\\\"e f\"",
      L"holder words \\\"\\\\\"\\\\\\\" end\\",
      L"holder words \"\" \"unended",
      L"holder words \"a\"\"b\" c\"\"d",
  };
  for (const wchar_t* line : lines) {
    const std::string words = words_of(line);
    SCOPED_TRACE(words);
    std::vector<std::string> runtime, own;
    std::size_t at = 0;
    while (at < words.size()) {
      const std::size_t end = words.find('\n', at);
      const std::string one = words.substr(at, end - at);
      at = end == std::string::npos ? words.size() : end + 1;
      if (one.rfind("runtime ", 0) == 0) runtime.push_back(one.substr(8));
      if (one.rfind("own ", 0) == 0) own.push_back(one.substr(4));
    }
    EXPECT_FALSE(runtime.empty());
    EXPECT_EQ(own, runtime);
  }
  // A call sign beyond ASCII: its UTF-8 bytes, as Linux passes them.
  const std::string words = words_of(L"holder words QX1\u00C4BC \u0414\u04161ABC");
  EXPECT_NE(words.find("own 515831C3844243\nown D094D096314142" "43\n"), std::string::npos) << words;
}

}  // namespace

// --check on Windows judges what Windows has, never a POSIX mode: a folder
// as Windows makes it is all well; a read-only exchange file, a held lock
// and a set-aside batch are its problems.
TEST(WindowsFaultTest, CheckJudgesWhatWindowsHas) {
  struct Case {
    const char* what;
    const char* read_only;    // a read-only exchange file, or none
    const char* set_aside;    // a set-aside batch, or none
    bool locked;              // the mailbox holds the lock
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"a new folder", nullptr, nullptr, false, {}},
      {"a read-only reply file", "zelok.out", nullptr, false,
       {"zelok.out: the service cannot write it (it is read-only: attrib -r zelok.out)"}},
      {"a set-aside batch", nullptr, "zelok.in.refused", false,
       {"zelok.in.refused: a batch set aside, refused for what it holds, which waits to be mended and put back "
        "(zelok -C . --requeue zelok.in.refused --crlf, once its line ends are the one fault)"}},
      {"the lock held by the mailbox", nullptr, nullptr, true,
       {".: a run or --put-batch holds its lock now, and every other waits for it (if it does not end, Resource "
        "Monitor's associated handles of zelok.lck name the program that holds it)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (c.read_only != nullptr) {
      write_file(scratch / c.read_only, "");
      fs::permissions(scratch / c.read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    if (c.set_aside != nullptr) write_file(scratch / c.set_aside, "a batch\n");
    std::optional<Holder> holder;
    if (c.locked) {
      write_file(scratch / "zelok.lck", "");
      holder.emplace(scratch, std::vector<std::string>{"lock", "zelok.lck", "60000"});
      ASSERT_TRUE(holder->ready());
    }

    const RunResult run = scratch.run({"--check"});
    if (holder) holder->stop();

    std::vector<std::string> problems;
    std::istringstream lines(run.standard_output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_EQ(line.find("chmod"), std::string::npos) << line;
      if (line.rfind("problem: ", 0) == 0) problems.push_back(line.substr(9));
    }
    EXPECT_EQ(problems, c.problems) << run.standard_output;
    EXPECT_EQ(run.status, c.problems.empty() ? 0 : 1);
    if (c.read_only != nullptr) fs::permissions(scratch / c.read_only, fs::perms::owner_write, fs::perm_options::add);
  }
}
