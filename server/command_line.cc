#include "server/command_line.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "numeric/extended.h"
#include "server/check.h"
#include "server/cycle.h"
#include "server/put_batch.h"
#include "server/run_server.h"
#include "server/run_state.h"
#include "system/trap.h"
#include "system/os.h"
#include "text/text.h"

namespace zelok {

namespace {

/// The exit status of a command line that names an unknown option.
constexpr int usage_error_status = 2;

constexpr std::string_view usage =
    "Usage: zelok [-C DIR] [--bearings] [CALL]\n"
    "       zelok [-C DIR] [--bearings] --service [CALL]\n"
    "       zelok [--bearings] --dry-run [CALL] < BATCH\n"
    "       zelok [-C DIR] --put-batch FILE\n"
    "       zelok [-C DIR] --requeue SET-ASIDE [--crlf]\n"
    "       zelok [-C DIR] --check [DIR]\n"
    "       zelok [-C DIR] [--bearings] --cycle --import COMMAND [--batch FILE]\n"
    "             [--import-time-limit SECONDS] [CALL]\n"
    "       zelok --help | -h\n"
    "       zelok --version\n"
    "\n"
    "Answers the distance (QRB) requests of zelok.in in the current directory:\n"
    "writes the replies to zelok.out, extends zelok.log and deletes zelok.in.\n"
    "CALL is the server's own call sign (QX1ABC without one). Only one run at\n"
    "a time works in a directory; a second one waits for it.\n"
    "\n"
    "--dry-run answers the batch on standard input as a run would and writes\n"
    "the reply to standard output, touching no file; standard error names each\n"
    "request whose reply goes to the server's own call sign or that has error\n"
    "lines.\n"
    "\n"
    "-C DIR (or --directory DIR) works in the exchange directory DIR instead\n"
    "of the current directory; FILE is then named from DIR too.\n"
    "\n"
    "--bearings ends every distance line with the initial great-circle bearing\n"
    "from the reference to the target, in whole degrees clockwise from true\n"
    "north (\"any\" for the reference's own point and its antipode). The\n"
    "service passes it when its drop-in sets ZELOK_BEARINGS=yes.\n"
    "\n"
    "--service is a run as the service makes it: a batch refused for what it\n"
    "holds (its lines end with LF) is set aside as zelok.in.refused, with an\n"
    "empty zelok.out, so that the next batch is answered.\n"
    "\n"
    "--put-batch renames FILE to zelok.in in the exchange directory while no\n"
    "run is working there; a zelok.in still there is never replaced. A FILE\n"
    "that the service could not answer is refused: on another file system,\n"
    "unreadable for the directory's group, or written with LF line ends.\n"
    "\n"
    "--requeue puts a batch that --service set aside (zelok.in.refused, or\n"
    "zelok.in.refused.N) back in place as zelok.in once it is mended, with\n"
    "the checks of --put-batch; --crlf makes its LF line ends CR LF first.\n"
    "\n"
    "--check looks at the exchange directory (DIR, or the current one) and\n"
    "its files as the service would use them, and, where systemd runs the\n"
    "package's units, at the call sign and zelok.path; it changes nothing.\n"
    "One line per problem, with its cure; exit status 1 when there is one.\n"
    "\n"
    "--cycle does a mailbox's whole round under the directory's lock: imports a\n"
    "reply kept as zelok.unimported with COMMAND and its full name, puts FILE\n"
    "in place as zelok.in, runs, keeping the reply as zelok.unimported before\n"
    "zelok.in goes, and imports it; a reply is removed only after COMMAND\n"
    "ended with exit status 0. COMMAND is ended after SECONDS (600 without\n"
    "the option) with everything it started.\n"
    "\n"
    "Exit status: 0 when every request was answered, 1 when the run could not\n"
    "go on (one line on standard error; zelok.in is kept), 2 for a command\n"
    "line that zelok cannot read, 3 when --service set the batch aside.\n"
    "See zelok(1).\n";

bool print(StandardStream stream, std::string_view text) {
  return os::write_standard(stream, text.data(), text.size());
}

}  // namespace

Text command_tail(int argc, const char* const* argv) {
  Text tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  // Only blanks are skipped: a tab at the start belongs to the call.
  return tail.substr(std::min(tail.find_first_not_of(' '), tail.size()));
}

Text own_call_of(int argc, const char* const* argv) {
  const Text tail = command_tail(argc, argv);
  Text blank_free = tail;
  return strip_spaces(blank_free) ? tail : Text(default_own_call);
}

namespace {

Command command_of(int argc, const char* const* argv) {
  if (argc < 2 || argv[1][0] != '-') return Command::run;
  const std::string_view option = argv[1];
  if (option == "--help" || option == "-h") return Command::help;
  if (option == "--version") return Command::version;
  if (option == "--dry-run") return Command::dry_run;
  if (option == "--service") return Command::service_run;
  if (option == "--put-batch") return Command::put_batch;
  if (option == "--requeue") return Command::requeue;
  if (option == "--cycle") return Command::cycle;
  if (option == "--check") return Command::check;
  return Command::unknown_option;
}

bool names_directory_option(std::string_view word) { return word == "-C" || word == "--directory"; }

constexpr std::string_view bearings_option = "--bearings";

/// The whole number of seconds that `text` is, from 1 to a day; 0 for
/// any other text.
long whole_seconds(std::string_view text) {
  constexpr long longest_s = 24 * 60 * 60;
  if (text.empty() || text.size() > 5 || text.front() == '0') return 0;
  long seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds <= longest_s ? seconds : 0;
}

/// The words of --cycle: its options, each with its value, then the call sign.
void read_cycle_words(int argc, const char* const* argv, CommandLine& line) {
  int i = 2;
  for (; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--import") line.import = argv[i + 1];
    else if (option == "--batch") line.batch = argv[i + 1];
    else if (option == "--import-time-limit") line.import_time_limit_s = whole_seconds(argv[i + 1]);
    else break;
  }
  // The words after the options are the call sign, as after the program's name.
  line.own_call = own_call_of(argc - (i - 1), argv + (i - 1));
}

/// The command after the program's name at argv[0]; `line.directory` set.
void read_command(int argc, const char* const* argv, CommandLine& line) {
  line.command = command_of(argc, argv);
  switch (line.command) {
    case Command::run:
      line.own_call = own_call_of(argc, argv);
      break;
    case Command::service_run:
    case Command::dry_run:
      // The words after the option are the call sign, as after the
      // program's name; a call sign never begins with "-", so a word that
      // does is an option in the wrong place.
      if (argc > 2 && argv[2][0] == '-') {
        line.command = Command::unknown_option;
        line.option = argv[2];
        break;
      }
      line.own_call = own_call_of(argc - 1, argv + 1);
      break;
    case Command::put_batch:
      if (argc == 3) line.batch = argv[2];
      break;
    case Command::requeue:
      if (argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--crlf")) {
        line.batch = argv[2];
        line.crlf = argc == 4;
      }
      break;
    case Command::cycle:
      read_cycle_words(argc, argv, line);
      break;
    case Command::check:
      line.directory_checked = argc >= 3 ? argv[2] : exchange_directory_name;
      if (argc > 3) {
        line.command = Command::usage_error;
        line.refusal = "--check takes one directory name at most";
      }
      break;
    case Command::unknown_option:
      line.option = argv[1];
      break;
    case Command::help:
    case Command::version:
    case Command::usage_error:
      break;
  }
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // The exchange directory and the replies' form come before the command,
  // as make -C does: the words after a command are its own, the call sign
  // last.
  int first = 1;
  while (first < argc && (names_directory_option(argv[first]) || argv[first] == bearings_option)) {
    if (argv[first] == bearings_option) {
      line.form.bearings = true;
      ++first;
      continue;
    }
    if (first + 1 == argc) {
      line.command = Command::usage_error;
      line.refusal = Text(argv[first]) + " takes a directory name";
      return line;
    }
    line.directory = argv[first + 1];
    first += 2;
  }
  read_command(argc - first + 1, argv + first - 1, line);
  const bool in_directory = line.command == Command::run || line.command == Command::service_run ||
                            line.command == Command::put_batch || line.command == Command::requeue ||
                            line.command == Command::check ||
                            line.command == Command::cycle;
  if (!line.directory.empty() && !in_directory) {
    line.command = Command::usage_error;
    line.refusal = "-C names the exchange directory of a run, --put-batch, --requeue, --cycle or --check only";
  }
  const bool replies = line.command == Command::run || line.command == Command::service_run ||
                       line.command == Command::dry_run || line.command == Command::cycle;
  if (line.form.bearings && !replies && line.command != Command::usage_error) {
    line.command = Command::usage_error;
    line.refusal = "--bearings is for a run, --service, --dry-run or --cycle only";
  }
  return line;
}

namespace {

/// `zelok --check`: check_directory inside the run's one trap, where a
/// system's refusal to look ends the check with its line (status 1).
int check_command(const Text& directory) {
  int status = 0;
  const int trap_status = trapped([&] { status = check_directory(directory); });
  return trap_status != 0 ? trap_status : status;
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  const CommandLine line = parse_command_line(argc, argv);
  // The service's standard error is the journal: its failure lines, from
  // the directory's entry on, are errors there.
  if (line.command == Command::service_run) mark_trap_lines_as_errors();
  if (!line.directory.empty()) {
    if (const int status = enter_directory(line.directory); status != 0) return status;
  }
  switch (line.command) {
    case Command::run:
      return run_server(line.own_call, false, line.form);
    case Command::service_run:
      return run_server(line.own_call, true, line.form);
    case Command::dry_run:
      return dry_run(line.own_call, line.form);
    case Command::put_batch:
      if (line.batch.empty()) {
        print(StandardStream::error, "zelok: --put-batch takes one file name (zelok --help shows the usage)\n");
        return usage_error_status;
      }
      return put_batch(line.batch);
    case Command::requeue:
      if (line.batch.empty()) {
        print(StandardStream::error,
              "zelok: --requeue takes one set-aside batch and --crlf at most (zelok --help shows the usage)\n");
        return usage_error_status;
      }
      return requeue_batch(line.batch, line.crlf);
    case Command::cycle:
      if (line.import.empty()) {
        print(StandardStream::error, "zelok: --cycle takes --import COMMAND (zelok --help shows the usage)\n");
        return usage_error_status;
      }
      if (line.import_time_limit_s <= 0) {
        print(StandardStream::error,
              "zelok: --import-time-limit takes a whole number of seconds from 1 to 86400 (zelok --help shows the "
              "usage)\n");
        return usage_error_status;
      }
      return run_cycle({line.import, line.batch, line.own_call, line.form, line.import_time_limit_s});
    case Command::check:
      return check_command(line.directory_checked);
    case Command::help:
      return print(StandardStream::output, usage) ? 0 : 1;
    case Command::version:
      return print(StandardStream::output, "zelok " ZELOK_VERSION "\n") ? 0 : 1;
    case Command::unknown_option:
      print(StandardStream::error,
            "zelok: unknown option " + printable(line.option) + " (zelok --help shows the usage)\n");
      return usage_error_status;
    case Command::usage_error:
      print(StandardStream::error, "zelok: " + printable(line.refusal) + " (zelok --help shows the usage)\n");
      return usage_error_status;
  }
  return usage_error_status;
}

int run_process(int argc, const char* const* argv) {
  // Before the first allocation, the command line's words: memory that
  // runs out from here on ends the run with its line, never an abort.
  install_error_trap();
  // Every figure depends on it: set whatever the C runtime left, and a run
  // with another precision is refused.
  set_extended_precision();
  if (!extended_precision_ready()) {
    return error_trap(RunError(ErrorCode::internal_error, "the x87's precision is not the 64-bit significand"));
  }
  const std::vector<Text> words = os::command_words(argc, argv);
  std::vector<const char*> pointers;
  for (const Text& word : words) pointers.push_back(word.c_str());
  return run_command_line(static_cast<int>(pointers.size()), pointers.data());
}

}  // namespace zelok
