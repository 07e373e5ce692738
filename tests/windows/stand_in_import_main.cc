// A stand-in for a mailbox's import command in the tests of
// examples/zelok.cmd (zelok_cmd_test.cc). Every start appends
// "import FILE: LINE" to the file named by STAND_IN_LOG, LINE being the
// first line of the file it was given. It then ends as STAND_IN_IMPORT says:
//   ok     takes the messages: appends each send line of the file to the
//          file named by STAND_IN_TAKEN, exit status 0;
//   slow   the same after three seconds;
//   fail   takes nothing, exit status 1;
//   crash  takes nothing, ended as by an access violation (0xC0000005);
//   hang   takes nothing and never ends, until it is killed.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::ofstream log(setting("STAND_IN_LOG"), std::ios::app | std::ios::binary);
  if (argc != 2) {
    log << "import with " << argc - 1 << " arguments\n";
    return 2;
  }
  std::string first;
  std::string taken;
  {
    std::ifstream file(argv[1], std::ios::binary);
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (first.empty()) first = line;
      if (line.rfind("SP ", 0) == 0) taken += line + "\n";
    }
  }
  log << "import " << argv[1] << ": " << (first.empty() ? "(nothing to read)" : first) << '\n' << std::flush;
  const std::string outcome = setting("STAND_IN_IMPORT");
  if (outcome == "crash") ::ExitProcess(0xC0000005);
  if (outcome == "hang") {
    for (;;) ::Sleep(1000);
  }
  if (outcome == "slow") ::Sleep(3000);
  if (outcome != "ok" && outcome != "slow") return 1;
  std::ofstream(setting("STAND_IN_TAKEN"), std::ios::app | std::ios::binary) << taken;
  return 0;
}
