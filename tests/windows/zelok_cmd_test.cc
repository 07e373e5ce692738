// examples/zelok.cmd started as "cmd /c zelok.cmd" in its folder, as a
// mailbox or the Task Scheduler would start it, with stand-ins for zelok.exe
// (stand_in_server_main.cc) and for the mailbox's import
// (stand_in_import_main.cc) that end each way at will. The script, the
// stand-ins and the exchange directory are in folders whose names hold
// blanks and parentheses, and the five settings come from the environment.
// Each row gives the exchange directory's files, the calls of the script one
// after another with what each ran and its exit status, and what is left:
// zelok.err's lines and the files.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_path.h"

namespace {

namespace fs = std::filesystem;

/// One call of the script.
struct Call {
  std::string new_batch;   // written to BATCH before the call, unless empty
  const char* run;         // the stand-in server's run: reply, fail, crash, late
  const char* import;      // the stand-in import: ok or fail
  const char* put;         // the stand-in's --put-batch: ok or fail
  int status;              // the script's exit status
  /// The programs it ran, in order: "zelok ARGS", "import FILE: its first line".
  std::vector<std::string> programs;
};

struct ScriptCase {
  const char* name;
  /// Files in the exchange directory before the first call, as "name=line";
  /// "batch=line" is BATCH. No files and no directory: "missing".
  std::vector<std::string> before;
  std::vector<Call> calls;
  /// zelok.err afterwards, line by line; "@ " stands for a date and time.
  std::vector<std::string> err;
  /// The exchange directory's files afterwards, as "name=first line"
  /// (zelok.err by its name alone).
  std::vector<std::string> after;
  /// The script's own lines on standard error, over all calls.
  std::vector<std::string> script_stderr = {};
  /// IMPORT: the stand-in program, or a batch file that calls it.
  const char* import_command = "import.exe";
  /// A file of `before` made read-only, which cmd's del then refuses.
  const char* read_only = nullptr;
};

const std::string batch_name = "new (QRB) batch";
const std::string put = "zelok --put-batch \"" + batch_name + "\"";
const std::string run = "zelok QX9TST";
const std::string reply_a = "reply from QX9TST to batch A";
const std::string reply_b = "reply from QX9TST to batch B";
const std::string run_failed =
    "@ zelok.cmd: zelok failed with exit status 1; zelok.in is kept for the next call, zelok.out is not imported";
const std::string import_failed =
    "@ zelok.cmd: import of zelok.out failed with exit status 1; the reply is kept as zelok.unimported and "
    "imported first on the next call";
const std::string server_reason =
    "zelok: run error 70 (permission denied): cannot create zelok.out: Permission denied";

const ScriptCase cases[] = {
    {"NothingToDo", {}, {{"", "reply", "ok", "ok", 0, {}}}, {}, {}},
    {"AnsweredAndImported",
     {"zelok.in=batch A"},
     {{"", "reply", "ok", "ok", 0, {run, "import zelok.out: " + reply_a}}},
     {},
     {"zelok.err", "zelok.out=" + reply_a}},
    {"RunFailsThenTheSameBatchIsAnswered",
     {"zelok.in=batch A"},
     {{"", "fail", "ok", "ok", 1, {run}}, {"", "reply", "ok", "ok", 0, {run, "import zelok.out: " + reply_a}}},
     {server_reason, run_failed},
     {"zelok.err", "zelok.out=" + reply_a}},
    {"RunCrashesWithAccessViolation",
     {"zelok.in=batch A"},
     {{"", "crash", "ok", "ok", 1, {run}}},
     {"@ zelok.cmd: zelok failed with exit status -1073741819; zelok.in is kept for the next call, zelok.out is "
      "not imported"},
     {"zelok.err", "zelok.in=batch A", "zelok.out=reply from QX9T"}},
    {"RunFailsAfterDeletingTheBatch",
     {"zelok.in=batch A"},
     {{"", "late", "ok", "ok", 1, {run}}},
     {"zelok: run error 57 (device I/O error): cannot close zelok.log: Input/output error",
      "@ zelok.cmd: zelok failed with exit status 1 after deleting zelok.in; zelok.out is not imported, check it "
      "by hand before the next run overwrites it"},
     {"zelok.err", "zelok.out=" + reply_a}},
    {"ImportFailsAndTheReplyIsKept",
     {"zelok.in=batch A"},
     {{"", "reply", "fail", "ok", 1, {run, "import zelok.out: " + reply_a}}},
     {import_failed},
     {"zelok.err", "zelok.unimported=" + reply_a}},
    {"UnimportedReplyImportedFirstThenTheNewBatch",
     {"zelok.in=batch A"},
     {{"", "reply", "fail", "ok", 1, {run, "import zelok.out: " + reply_a}},
      {"batch B", "reply", "ok", "ok", 0,
       {"import zelok.unimported: " + reply_a, put, run, "import zelok.out: " + reply_b}}},
     {import_failed},
     {"zelok.err", "zelok.out=" + reply_b}},
    {"UnimportedReplyFailsAgainAndNothingElseIsDone",
     {"zelok.unimported=" + reply_a, "batch=batch B"},
     {{"", "reply", "fail", "ok", 1, {"import zelok.unimported: " + reply_a}}},
     {"@ zelok.cmd: import of zelok.unimported failed with exit status 1; it is kept and imported first on the "
      "next call, no batch is answered until then"},
     {batch_name + "=batch B", "zelok.err", "zelok.unimported=" + reply_a}},
    {"UnimportedReplyImportedButNotDeleted",
     {"zelok.unimported=" + reply_a, "batch=batch B"},
     {{"", "reply", "ok", "ok", 1, {"import zelok.unimported: " + reply_a}}},
     {"@ zelok.cmd: zelok.unimported was imported but cannot be deleted; delete it, or the next call imports it "
      "again"},
     {batch_name + "=batch B", "zelok.err", "zelok.unimported=" + reply_a},
     {},
     "import.exe",
     "zelok.unimported"},
    {"NewBatchPutInPlace",
     {"batch=batch B"},
     {{"", "reply", "ok", "ok", 0, {put, run, "import zelok.out: " + reply_b}}},
     {},
     {"zelok.err", "zelok.out=" + reply_b}},
    {"NewBatchWaitsWhileTheLastIsUnanswered",
     {"zelok.in=batch A", "batch=batch B"},
     {{"", "fail", "ok", "ok", 1, {run}},
      {"", "reply", "ok", "ok", 0, {run, "import zelok.out: " + reply_a}},
      {"", "reply", "ok", "ok", 0, {put, run, "import zelok.out: " + reply_b}}},
     {server_reason, run_failed},
     {"zelok.err", "zelok.out=" + reply_b}},
    {"PutBatchFailsAndTheBatchIsKept",
     {"batch=batch B"},
     {{"", "reply", "ok", "fail", 1, {put}}},
     {"zelok: cannot put " + batch_name + " in place as zelok.in: in use by another program",
      "@ zelok.cmd: zelok --put-batch \"" + batch_name + "\" failed with exit status 1; \"" + batch_name +
          "\" is kept for the next call"},
     {batch_name + "=batch B", "zelok.err"}},
    {"ImportIsABatchFile",
     {"zelok.in=batch A"},
     {{"", "reply", "fail", "ok", 1, {run, "import zelok.out: " + reply_a}},
      {"", "reply", "ok", "ok", 0, {"import zelok.unimported: " + reply_a}}},
     {import_failed},
     {"zelok.err"},
     {},
     "import.cmd"},
    {"ExchangeDirectoryMissing",
     {"missing"},
     {{"", "reply", "ok", "ok", 1, {}}},
     {},
     {},
     {"@ zelok.cmd: cannot enter the exchange directory \"{EXCHANGE}\"; nothing was done"}},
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

/// A line that begins with cmd's %date% %time% (such as "12/23/2026
/// 23:29:05.12", "Wed 12/23/2026 9:05:03.12" or "23.12.2026 23:29:05,12")
/// given with "@ " in its place; any other line as it is.
std::string undated(const std::string& line) {
  static const std::regex dated(
      R"(^([A-Za-z]+ )?\d{1,4}[./-]\d{1,2}[./-]\d{1,4} +\d{1,2}:\d{2}(:\d{2}([.,]\d{2})?)?( [AP]M)? (zelok\.cmd: .*)$)");
  return std::regex_replace(line, dated, "@ $5");
}

std::vector<std::string> undated_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::transform(lines.begin(), lines.end(), lines.begin(), undated);
  return lines;
}

HANDLE inheritable(const fs::path& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Runs "cmd /c zelok.cmd" in `dir`, with no input, its output and error
/// written to `out` and `err`; gives its exit status.
int run_script(const fs::path& dir, const fs::path& out, const fs::path& err) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
  std::wstring command = L"cmd /c zelok.cmd";
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.c_str(), &startup, &process);
  ::CloseHandle(startup.hStdInput);
  ::CloseHandle(startup.hStdOutput);
  ::CloseHandle(startup.hStdError);
  if (!started) return -1;
  ::WaitForSingleObject(process.hProcess, 120000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

/// The files of `dir` as "name=first line", sorted; zelok.err by its name.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::vector<std::string> lines = lines_of(read_file(entry.path()));
    files.push_back(name == "zelok.err" ? name : name + "=" + (lines.empty() ? "" : lines[0]));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void set(const char* name, const std::string& value) { ::SetEnvironmentVariableA(name, value.c_str()); }

/// A mailbox's folders in a scratch directory, the script and the programs
/// copied in, and the five settings in the environment.
struct Mailbox {
  fs::path root;
  fs::path scripts;   // zelok.cmd
  fs::path server;    // zelok.exe
  fs::path tools;     // import.exe, and import.cmd that calls it
  fs::path exchange;  // not made
  fs::path log;       // the programs' log of the stand-ins

  explicit Mailbox(const fs::path& server_binary)
      : root(zelok::make_scratch_directory("zelok-cmd")),
        scripts(root / "Mailbox (QRB) scripts"),
        server(root / "Program Files (x86)" / "zelok"),
        tools(root / "BBS (import) tools"),
        exchange(root / "Exchange (QRB) dir"),
        log(root / "programs.log") {
    for (const fs::path& dir : {scripts, server, tools}) fs::create_directories(dir);
    fs::copy_file(ZELOK_CMD_SCRIPT, scripts / "zelok.cmd");
    fs::copy_file(server_binary, server / "zelok.exe");
    fs::copy_file(ZELOK_CMD_IMPORT, tools / "import.exe");
    write_file(tools / "import.cmd", "@echo off\r\n\"%~dp0import.exe\" %1\r\nexit /b %errorlevel%\r\n");
    set("ZELOK", (server / "zelok.exe").string());
    set("EXCHANGE", exchange.string());
    set("IMPORT", (tools / "import.exe").string());
    set("CALL", "QX9TST");
    set("BATCH", batch_name);
    set("STAND_IN_LOG", log.string());
  }
  ~Mailbox() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  /// Runs the script once; its standard output must stay empty.
  int call() const {
    fs::remove(log);
    const int status = run_script(scripts, root / "stdout", root / "stderr");
    EXPECT_EQ(read_file(root / "stdout"), "");
    return status;
  }
};

void PrintTo(const ScriptCase& row, std::ostream* out) { *out << row.name; }

class ZelokCmdTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ZelokCmdTest, Call) {
  const ScriptCase& row = GetParam();
  const Mailbox box(ZELOK_CMD_SERVER);
  const fs::path& exchange = box.exchange;
  set("IMPORT", (box.tools / row.import_command).string());
  const bool missing = row.before == std::vector<std::string>{"missing"};
  if (!missing) fs::create_directory(exchange);
  for (const std::string& file : row.before) {
    if (missing) break;
    const std::size_t equals = file.find('=');
    const std::string name = file.substr(0, equals);
    write_file(exchange / (name == "batch" ? batch_name : name), file.substr(equals + 1) + "\r\n");
  }
  if (row.read_only) ::SetFileAttributesW((exchange / row.read_only).c_str(), FILE_ATTRIBUTE_READONLY);

  std::vector<std::string> script_stderr;
  for (std::size_t i = 0; i < row.calls.size(); ++i) {
    const Call& call = row.calls[i];
    SCOPED_TRACE("call " + std::to_string(i + 1));
    if (!call.new_batch.empty()) write_file(exchange / batch_name, call.new_batch + "\r\n");
    set("STAND_IN_RUN", call.run);
    set("STAND_IN_IMPORT", call.import);
    set("STAND_IN_PUT", call.put);
    EXPECT_EQ(box.call(), call.status);
    EXPECT_EQ(lines_of(read_file(box.log)), call.programs);
    // cmd's own lines, in its words, may come with the script's.
    for (const std::string& line : undated_lines(read_file(box.root / "stderr"))) {
      if (line.find("zelok.cmd: ") != std::string::npos) script_stderr.push_back(line);
      else if (row.script_stderr.empty()) ADD_FAILURE() << "on standard error: " << line;
    }
  }

  EXPECT_EQ(undated_lines(read_file(exchange / "zelok.err")), row.err);
  EXPECT_EQ(files_of(exchange), row.after);
  std::vector<std::string> expected_stderr = row.script_stderr;
  for (std::string& line : expected_stderr) {
    const std::size_t at = line.find("{EXCHANGE}");
    if (at != std::string::npos) line.replace(at, 10, exchange.string());
  }
  EXPECT_EQ(script_stderr, expected_stderr);
  if (row.read_only) ::SetFileAttributesW((exchange / row.read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// With zelok.exe itself: the example batch, written by the mailbox to
// BATCH, is put in place, answered with the example's reply byte for byte
// and imported; the next call has nothing to do.
TEST(ZelokCmdWithServerTest, ExampleBatchPutInPlaceAnsweredAndImported) {
  const Mailbox box(ZELOK_CMD_ZELOK);
  set("CALL", "QX1ABC");
  set("STAND_IN_IMPORT", "ok");
  fs::create_directory(box.exchange);
  write_file(box.exchange / batch_name, read_file(ZELOK_CMD_EXAMPLES "/zelok.in"));
  const std::string reply = read_file(ZELOK_CMD_EXAMPLES "/zelok.out");

  EXPECT_EQ(box.call(), 0) << read_file(box.exchange / "zelok.err");
  EXPECT_EQ(lines_of(read_file(box.log)), std::vector<std::string>{"import zelok.out: " + lines_of(reply)[0]});
  EXPECT_EQ(read_file(box.exchange / "zelok.out"), reply);
  EXPECT_FALSE(fs::exists(box.exchange / "zelok.in"));
  EXPECT_FALSE(fs::exists(box.exchange / batch_name));
  EXPECT_EQ(read_file(box.exchange / "zelok.err"), "");

  EXPECT_EQ(box.call(), 0);
  EXPECT_EQ(read_file(box.log), "");
}

// With zelok.exe itself, failing (a directory where zelok.out should be):
// its own line and then the script's dated line in zelok.err, the batch kept
// and the next batch waiting in BATCH, nothing imported.
TEST(ZelokCmdWithServerTest, FailedRunKeepsTheBatchAndImportsNothing) {
  const Mailbox box(ZELOK_CMD_ZELOK);
  set("STAND_IN_IMPORT", "ok");
  fs::create_directories(box.exchange / "zelok.out");
  const std::string batch = read_file(ZELOK_CMD_EXAMPLES "/zelok.in");
  write_file(box.exchange / "zelok.in", batch);
  write_file(box.exchange / batch_name, "batch B\r\n");

  EXPECT_EQ(box.call(), 1);
  EXPECT_EQ(read_file(box.log), "");
  const std::vector<std::string> err = undated_lines(read_file(box.exchange / "zelok.err"));
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0].rfind("zelok: run error ", 0), 0u) << err[0];
  EXPECT_EQ(err[1], run_failed);
  EXPECT_EQ(read_file(box.exchange / "zelok.in"), batch);
  EXPECT_EQ(read_file(box.exchange / batch_name), "batch B\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ZelokCmdTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
