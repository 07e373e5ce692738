// A stand-in for a mailbox's import command in the tests of
// examples/zelok.cmd (zelok_cmd_test.cc): it appends "import FILE: LINE" to
// the file named by STAND_IN_LOG, LINE being the first line of the file it
// was given, and ends with exit status 0 when STAND_IN_IMPORT is "ok", 1
// otherwise, as an import that took nothing.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* log_name = std::getenv("STAND_IN_LOG");
  const char* outcome = std::getenv("STAND_IN_IMPORT");
  std::ofstream log(log_name ? log_name : "", std::ios::app | std::ios::binary);
  if (argc != 2) {
    log << "import with " << argc - 1 << " arguments\n";
    return 2;
  }
  std::string line;
  {
    std::ifstream file(argv[1], std::ios::binary);
    if (!std::getline(file, line)) line = "(nothing to read)";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  log << "import " << argv[1] << ": " << line << '\n';
  return outcome && std::string(outcome) == "ok" ? 0 : 1;
}
