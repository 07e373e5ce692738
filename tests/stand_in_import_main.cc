// A stand-in for a mailbox's import command, in the tests of
// examples/zelok.cmd (tests/windows/zelok_cmd_test.cc) and of the cycle's
// faults at the seam (tests/seam_fault_test.cc). Every start appends
// "import FILE: LINE" to the file named by STAND_IN_LOG, LINE being the
// first line of the file it was given. It then ends as STAND_IN_IMPORT says:
//   ok     takes the messages: appends each send line of the file to the
//          file named by STAND_IN_TAKEN, and the file's bytes as they are
//          to the file named by STAND_IN_COPY, exit status 0;
//   slow   the same after three seconds;
//   fail   takes nothing, exit status 1;
//   crash  takes nothing, exit status 0xC0000005, Windows' status of an
//          access violation (its low byte elsewhere);
//   hang   takes nothing and never ends, until it is killed.
// A setting not given names no file, and nothing is written there.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void append(const char* file_setting, const std::string& bytes) {
  const std::string file = setting(file_setting);
  if (!file.empty()) std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    append("STAND_IN_LOG", "import with " + std::to_string(argc - 1) + " arguments\n");
    return 2;
  }
  std::string bytes;
  {
    std::ifstream file(argv[1], std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string first;
  std::string taken;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first.empty()) first = line;
    if (line.rfind("SP ", 0) == 0) taken += line + "\n";
    at = end + 1;
  }
  append("STAND_IN_LOG", "import " + std::string(argv[1]) + ": " + (first.empty() ? "(nothing to read)" : first) + "\n");
  const std::string outcome = setting("STAND_IN_IMPORT");
  if (outcome == "crash") std::exit(static_cast<int>(0xC0000005u));
  if (outcome == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (outcome == "slow") std::this_thread::sleep_for(std::chrono::seconds(3));
  if (outcome != "ok" && outcome != "slow") return 1;
  append("STAND_IN_TAKEN", taken);
  append("STAND_IN_COPY", bytes);
  return 0;
}
