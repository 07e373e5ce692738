// A stand-in for zelok.exe in the tests of examples/zelok.cmd
// (zelok_cmd_test.cc). It puts a batch in place as zelok does, and a run
// ends as the variable STAND_IN_RUN says, so that every outcome the script
// must handle can be had at will:
//   reply  the whole zelok.out, zelok.in deleted, exit status 0;
//   fail   one line on standard error, zelok.in kept, exit status 1;
//   crash  half of zelok.out, zelok.in kept, ended as by an access
//          violation (exit status 0xC0000005);
//   late   the whole zelok.out and zelok.in deleted, then a line and exit
//          status 1, as a run that fails at its very end.
// STAND_IN_PUT=fail makes --put-batch fail as when another program holds
// the batch. Every start is appended to the file named by STAND_IN_LOG as
// a line "zelok ARGS".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void log_start(int argc, char** argv) {
  std::ofstream log(setting("STAND_IN_LOG"), std::ios::app | std::ios::binary);
  log << "zelok";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    log << ' ' << (arg.find(' ') == std::string::npos ? arg : '"' + arg + '"');
  }
  log << '\n';
}

int put_batch(const std::string& file) {
  if (setting("STAND_IN_PUT") == "fail") {
    std::fprintf(stderr, "zelok: cannot put %s in place as zelok.in: in use by another program\n", file.c_str());
    return 1;
  }
  // Never over a zelok.in that is there: the last batch is not answered.
  if (!::MoveFileExA(file.c_str(), "zelok.in", 0)) {
    std::fprintf(stderr, "zelok: cannot put %s in place as zelok.in: Windows error %lu\n", file.c_str(),
                 ::GetLastError());
    return 1;
  }
  return 0;
}

int run(const std::string& own_call) {
  const std::string mode = setting("STAND_IN_RUN");
  if (mode != "reply" && mode != "fail" && mode != "crash" && mode != "late") {
    std::fprintf(stderr, "zelok stand-in: STAND_IN_RUN is \"%s\"\n", mode.c_str());
    return 2;
  }
  if (mode == "fail") {
    std::fputs("zelok: run error 70 (permission denied): cannot create zelok.out: Permission denied\n", stderr);
    return 1;
  }
  std::string batch;
  {
    std::ifstream in("zelok.in", std::ios::binary);
    if (!in) {
      std::fputs("zelok: run error 53 (file not found): cannot open zelok.in: No such file or directory\n", stderr);
      return 1;
    }
    std::getline(in, batch);
  }
  if (!batch.empty() && batch.back() == '\r') batch.pop_back();
  const std::string reply = "reply from " + own_call + " to " + batch + "\r\n";
  {
    std::ofstream out("zelok.out", std::ios::binary | std::ios::trunc);
    if (mode == "crash") {
      out << reply.substr(0, reply.size() / 2) << std::flush;
      ::ExitProcess(0xC0000005);
    }
    out << reply;
  }
  if (!::DeleteFileA("zelok.in")) {
    std::fprintf(stderr, "zelok: run error 70 (permission denied): cannot delete zelok.in: Windows error %lu\n",
                 ::GetLastError());
    return 1;
  }
  if (mode == "late") {
    std::fputs("zelok: run error 57 (device I/O error): cannot close zelok.log: Input/output error\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  log_start(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--put-batch") return put_batch(argv[2]);
  if (argc == 2) return run(argv[1]);
  std::fputs("zelok stand-in: usage: zelok CALL | zelok --put-batch FILE\n", stderr);
  return 2;
}
