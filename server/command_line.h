#pragma once

#include "server/run_state.h"
#include "text/text.h"

namespace zelok {

/// What a command line asks for. A call sign never begins with "-", so a
/// first argument that does is an option; every other command line is a
/// batch run with that call sign.
/// -C DIR (or --directory DIR) before the command makes DIR the exchange
/// directory, as the working directory is without it; --bearings there
/// adds the bearing to every distance line of a run, a dry run or a cycle.
enum class Command {
  run,
  service_run,
  dry_run,
  put_batch,
  requeue,
  cycle,
  check,
  help,
  version,
  unknown_option,
  usage_error
};

/// A command line, read once into what the program needs.
struct CommandLine {
  Command command = Command::run;
  /// The server's own call sign for a run or a dry run, as the run uses it.
  Text own_call;
  /// The file that --put-batch puts in place (empty when the command line
  /// does not name exactly one), or that --cycle takes a new batch from.
  Text batch;
  /// --requeue --crlf: the set-aside batch's line feeds made CR LF.
  bool crlf = false;
  /// The mailbox's import that --cycle runs; empty when the command line
  /// names none.
  Text import;
  /// The import's time limit of --cycle in seconds: 600 without the
  /// option, 0 for a value that is not a whole number from 1.
  long import_time_limit_s = 600;
  /// The option refused as unknown.
  Text option;
  /// The line of a usage error.
  Text refusal;
  /// The directory that --check looks at.
  Text directory_checked;
  /// The exchange directory that -C or --directory names; empty for the
  /// working directory.
  Text directory;
  /// The replies' form: --bearings.
  ReplyForm form;
};

CommandLine parse_command_line(int argc, const char* const* argv);

/// The arguments after the program's name joined with single blanks, with
/// the blanks at the start skipped and the rest unchanged.
Text command_tail(int argc, const char* const* argv);

/// The server's own call sign from the words after the program's name: the
/// command tail as it stands, blanks inside and after the call included; the
/// default call sign when that holds no more than blanks.
Text own_call_of(int argc, const char* const* argv);

/// The program: a batch run, or an option answered on standard output (exit
/// status 0) or refused with one line on standard error (exit status 2). An
/// option never opens, creates, changes or deletes an exchange file.
int run_command_line(int argc, const char* const* argv);

/// The process: the error trap installed, then `run_command_line` on the
/// system's own command line, its words in UTF-8 on every system.
int run_process(int argc, const char* const* argv);

}  // namespace zelok
