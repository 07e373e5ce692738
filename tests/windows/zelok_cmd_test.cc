// examples/zelok.cmd started as "cmd /c zelok.cmd" in its folder, as a
// mailbox or the Task Scheduler would start it, with zelok.exe itself and a
// stand-in for the mailbox's import (tests/stand_in_import_main.cc), started
// directly or from batch files that end in the ways real ones do: "exit 1"
// instead of "exit /b 1", a change of folder, a crash, a hang until the
// call is killed. The script, the programs and the exchange directory are
// in folders whose names hold blanks and parentheses, and the six settings
// come from the environment. Each row gives the calls one after another
// (the new batch, how the import ends, the script's exit status) and ends
// with the count that matters: every batch's reply taken by the import
// exactly once, in order, and no reply left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_path.h"

namespace {

namespace fs = std::filesystem;

/// How a call ends: on its own, killed with everything it started once the
/// import has started (as the Task Scheduler stops a task), or beside a
/// second copy started once its import has started.
enum class Ending { own, killed, with_second_copy };

/// One call of the script.
struct Call {
  const char* new_batch;  // the sender of a batch written to BATCH first; "" for none
  const char* import;     // the stand-in import: ok, slow, fail, crash, hang
  int status;             // the script's exit status; -1 when killed
  Ending ending = Ending::own;
};

struct CycleCase {
  const char* name;
  /// IMPORT: the stand-in program, or one of the batch files that start it.
  const char* import_command;
  std::vector<Call> calls;
  /// The senders whose replies the import took, in order, each once.
  std::vector<std::string> taken;
  /// The exchange directory's files afterwards, beside zelok.lck, zelok.log
  /// and zelok.err.
  std::vector<std::string> left = {};
};

const std::string batch_name = "new (QRB) batch";

/// A batch of one request from `sender`; its reply's send line names him.
std::string batch_from(const std::string& sender) {
  return "SP QRB @ QX1ABC < " + sender + "\r\nQX2BBS\r\n*JO62QM\r\nJO63QM\r\n/EX\r\n";
}
std::string reply_to(const std::string& sender) { return "SP " + sender + " @ QX2BBS"; }

// The import's batch files: the ways a real one gets the end wrong.
const char* const import_scripts[][2] = {
    {"import.cmd", "@echo off\r\n\"%~dp0import.exe\" %1\r\nexit /b %errorlevel%\r\n"},
    // A plain exit ends the whole cmd.exe that runs the batch file.
    {"exit.cmd", "@echo off\r\n\"%~dp0import.exe\" %1\r\nif errorlevel 1 exit 1\r\nexit 0\r\n"},
    {"folder.cmd",
     "@echo off\r\n\"%~dp0import.exe\" %1\r\nset S=%errorlevel%\r\ncd /d \"%~dp0..\"\r\nexit /b %S%\r\n"},
    // Its path holds a caret, an ampersand and parentheses, which call reads.
    {"imp^ort & co (1).cmd", "@echo off\r\n\"%~dp0import.exe\" %1\r\nexit /b %errorlevel%\r\n"},
};

const CycleCase cases[] = {
    {"NothingToDo", "import.exe", {{"", "ok", 0}}, {}},
    {"AnsweredAndImported", "import.exe", {{"QX2AAA", "ok", 0}}, {"QX2AAA"}},
    {"ImportFailsAndIsImportedFirstNextTime",
     "import.exe",
     {{"QX2AAA", "fail", 1}, {"QX2BBB", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportFailsAgainAndTheNewBatchWaits",
     "import.exe",
     {{"QX2AAA", "fail", 1}, {"QX2BBB", "fail", 1}, {"", "ok", 0}, {"", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportBatchFileEndsWithExitOne",
     "exit.cmd",
     {{"QX2AAA", "fail", 1}, {"QX2BBB", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportBatchFileChangesFolder",
     "folder.cmd",
     {{"QX2AAA", "fail", 1}, {"QX2BBB", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportCrashes",
     "import.cmd",
     {{"QX2AAA", "crash", 1}, {"QX2BBB", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportHangsAndTheCallIsKilled",
     "import.cmd",
     {{"QX2AAA", "hang", -1, Ending::killed}, {"QX2BBB", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    // The second copy never reaches the exchange files while the first holds
    // them: Wine's cmd opens zelok.err for the redirection sharing no
    // writes, so it ends at once with cmd's line ("Sharing violation.") and
    // without running zelok, at status 0 (where cmd shares it, zelok waits for the first cycle's lock
    // and answers the batch); either way its batch is answered once.
    {"SecondCopyDuringTheImport",
     "import.cmd",
     {{"QX2AAA", "slow", 0, Ending::with_second_copy}, {"QX2BBB", "ok", 0}, {"", "ok", 0}},
     {"QX2AAA", "QX2BBB"}},
    {"ImportPathWithCaretAmpersandAndParentheses", "imp^ort & co (1).cmd", {{"QX2AAA", "ok", 0}}, {"QX2AAA"}},
};

std::string read_file(const fs::path& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

HANDLE inheritable(const fs::path& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// "cmd /c zelok.cmd" started in `dir` in a job of its own, so that a kill
/// ends it with everything it started; no input, its output and error
/// written to `out` and `err`.
struct Script {
  HANDLE job = nullptr;
  PROCESS_INFORMATION process{};

  Script(const fs::path& dir, const fs::path& out, const fs::path& err) {
    job = ::CreateJobObjectW(nullptr, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring command = L"cmd /c zelok.cmd";
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, dir.c_str(),
                         &startup, &process)) {
      ::AssignProcessToJobObject(job, process.hProcess);
      ::ResumeThread(process.hThread);
    }
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
  }
  ~Script() {
    ::TerminateJobObject(job, 1);
    if (process.hProcess != nullptr) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(job);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  /// Its exit status; -1 when it did not start or did not end in two minutes.
  int wait() const {
    if (process.hProcess == nullptr || ::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
  }
  /// Ends it and everything it started, and waits until they are gone.
  void kill() const {
    ::TerminateJobObject(job, 1);
    ::WaitForSingleObject(process.hProcess, 120000);
    // What the job held (zelok.exe, the import) ends with it.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 50) {
      ::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                  nullptr);
      if (accounting.ActiveProcesses == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

void set(const char* name, const std::string& value) { ::SetEnvironmentVariableA(name, value.c_str()); }

/// A mailbox's folders in a scratch directory, the script and the programs
/// copied in, and the six settings in the environment.
struct Mailbox {
  fs::path root;
  fs::path scripts;   // zelok.cmd
  fs::path server;    // zelok.exe
  fs::path tools;     // import.exe, and the batch files that start it
  fs::path exchange;  // not made
  fs::path log;       // every start of the import
  fs::path taken;     // the send lines that the import took

  Mailbox()
      : root(zelok::make_scratch_directory("zelok-cmd")),
        scripts(root / "Mailbox (QRB) scripts"),
        server(root / "Program Files (x86)" / "zelok"),
        tools(root / "BBS (import) tools"),
        exchange(root / "Exchange (QRB) dir"),
        log(root / "imports.log"),
        taken(root / "taken.log") {
    for (const fs::path& dir : {scripts, server, tools}) fs::create_directories(dir);
    fs::copy_file(ZELOK_CMD_SCRIPT, scripts / "zelok.cmd");
    fs::copy_file(ZELOK_CMD_ZELOK, server / "zelok.exe");
    fs::copy_file(ZELOK_CMD_IMPORT, tools / "import.exe");
    for (const auto& script : import_scripts) write_file(tools / script[0], script[1]);
    set("ZELOK", (server / "zelok.exe").string());
    set("EXCHANGE", exchange.string());
    set("IMPORT", (tools / "import.exe").string());
    set("CALL", "QX1ABC");
    set("BATCH", batch_name);
    set("BEARINGS", "no");
    set("STAND_IN_LOG", log.string());
    set("STAND_IN_TAKEN", taken.string());
  }
  ~Mailbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  /// Runs the script once and waits for it; its standard output must stay empty.
  int call(const std::string& name = "1") const {
    const Script script(scripts, root / ("stdout" + name), root / ("stderr" + name));
    const int status = script.wait();
    EXPECT_EQ(read_file(root / ("stdout" + name)), "");
    return status;
  }
  /// Waits until the import has been started `count` times in all.
  bool import_started(std::size_t count) const {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 50) {
      if (lines_of(read_file(log)).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

/// The exchange directory's files, sorted, without zelok.lck, zelok.cycle.lck, zelok.log and zelok.err.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "zelok.lck" && name != "zelok.cycle.lck" && name != "zelok.log" && name != "zelok.err") {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void PrintTo(const CycleCase& row, std::ostream* out) { *out << row.name; }

class ZelokCmdTest : public testing::TestWithParam<CycleCase> {};

TEST_P(ZelokCmdTest, EveryReplyImportedOnce) {
  const CycleCase& row = GetParam();
  const Mailbox box;
  set("IMPORT", (box.tools / row.import_command).string());
  fs::create_directory(box.exchange);
  std::size_t starts = 0;
  for (std::size_t i = 0; i < row.calls.size(); ++i) {
    const Call& call = row.calls[i];
    SCOPED_TRACE("call " + std::to_string(i + 1));
    const std::string sender = call.new_batch;
    if (!sender.empty()) write_file(box.exchange / batch_name, batch_from(sender));
    set("STAND_IN_IMPORT", call.import);
    if (call.ending == Ending::own) {
      EXPECT_EQ(box.call(), call.status) << read_file(box.exchange / "zelok.err");
      starts = lines_of(read_file(box.log)).size();
      continue;
    }
    const Script first(box.scripts, box.root / "stdout", box.root / "stderr");
    ASSERT_TRUE(box.import_started(starts + 1));
    if (call.ending == Ending::killed) {
      first.kill();
    } else {
      // The second copy, with the next row's batch and import, waits for
      // the first; the next row is done by it.
      const Call& next = row.calls[++i];
      write_file(box.exchange / batch_name, batch_from(next.new_batch));
      set("STAND_IN_IMPORT", next.import);
      const Script second(box.scripts, box.root / "stdout2", box.root / "stderr2");
      EXPECT_EQ(first.wait(), call.status);
      EXPECT_EQ(second.wait(), next.status);
    }
    starts = lines_of(read_file(box.log)).size();
  }
  std::vector<std::string> taken;
  for (const std::string& sender : row.taken) taken.push_back(reply_to(sender));
  EXPECT_EQ(lines_of(read_file(box.taken)), taken);
  EXPECT_EQ(files_of(box.exchange), row.left) << read_file(box.exchange / "zelok.err");
}

INSTANTIATE_TEST_SUITE_P(Table, ZelokCmdTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// The example batch, written by the mailbox to BATCH, is put in place,
// answered with the example's reply byte for byte and imported, with the
// bearings when BEARINGS says yes; the next call has nothing to do.
TEST(ZelokCmdWithServerTest, ExampleBatchPutInPlaceAnsweredAndImported) {
  struct Case {
    const char* bearings;
    const char* reply;  // in examples/
  };
  const Case cases[] = {{"no", "zelok.out"}, {"yes", "zelok-bearings.out"}, {"Yes", "zelok.out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("BEARINGS=") + c.bearings);
    const Mailbox box;
    set("STAND_IN_IMPORT", "ok");
    set("BEARINGS", c.bearings);
    fs::create_directory(box.exchange);
    write_file(box.exchange / batch_name, read_file(ZELOK_CMD_EXAMPLES "/zelok.in"));
    const std::string reply = read_file(std::string(ZELOK_CMD_EXAMPLES "/") + c.reply);
    // The import takes a copy of what it was given.
    write_file(box.tools / "copy.cmd",
               "@echo off\r\ncopy /b %1 \"%~dp0reply.copy\" > nul\r\n\"%~dp0import.exe\" %1\r\n");
    set("IMPORT", (box.tools / "copy.cmd").string());

    EXPECT_EQ(box.call(), 0) << read_file(box.exchange / "zelok.err");
    // The import is given the kept reply's full path.
    EXPECT_EQ(lines_of(read_file(box.log)),
              std::vector<std::string>{"import " + fs::absolute(box.exchange / "zelok.unimported").string() + ": " +
                                       lines_of(reply)[0]});
    EXPECT_EQ(read_file(box.tools / "reply.copy"), reply);
    EXPECT_EQ(files_of(box.exchange), std::vector<std::string>{});
    EXPECT_EQ(read_file(box.exchange / "zelok.err"), "");

    fs::remove(box.log);
    EXPECT_EQ(box.call(), 0);
    EXPECT_EQ(read_file(box.log), "");
  }
}

// A failing run (a directory where zelok.out should be): zelok's own line
// and then the script's dated line in zelok.err, the batch kept and the
// next batch waiting in BATCH, nothing imported.
TEST(ZelokCmdWithServerTest, FailedRunKeepsTheBatchAndImportsNothing) {
  const Mailbox box;
  set("STAND_IN_IMPORT", "ok");
  fs::create_directories(box.exchange / "zelok.out");
  const std::string batch = read_file(ZELOK_CMD_EXAMPLES "/zelok.in");
  write_file(box.exchange / "zelok.in", batch);
  write_file(box.exchange / batch_name, "batch B\r\n");

  EXPECT_EQ(box.call(), 1);
  EXPECT_EQ(read_file(box.log), "");
  const std::vector<std::string> err = lines_of(read_file(box.exchange / "zelok.err"));
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0].rfind("zelok: run error ", 0), 0u) << err[0];
  EXPECT_NE(err[1].find(" zelok.cmd: zelok --cycle ended with exit status 1; see the line above"), std::string::npos)
      << err[1];
  EXPECT_EQ(read_file(box.exchange / "zelok.in"), batch);
  EXPECT_EQ(read_file(box.exchange / batch_name), "batch B\r\n");
}

// No exchange directory: one dated line on standard error, nothing done.
TEST(ZelokCmdWithServerTest, ExchangeDirectoryMissing) {
  const Mailbox box;
  EXPECT_EQ(box.call(), 1);
  const std::vector<std::string> err = lines_of(read_file(box.root / "stderr1"));
  ASSERT_FALSE(err.empty());
  EXPECT_NE(err.back().find("zelok.cmd: cannot enter the exchange directory \"" + box.exchange.string() +
                            "\"; nothing was done"),
            std::string::npos)
      << err.back();
  EXPECT_FALSE(fs::exists(box.exchange));
}

}  // namespace
