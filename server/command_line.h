#pragma once

namespace zelok {

/// What a command line asks for. A call sign never begins with "-", so a
/// first argument that does is an option; every other command line is a
/// batch run with that call sign.
enum class Command { run, dry_run, put_batch, help, version, unknown_option };

Command command_of(int argc, const char* const* argv);

/// The program: a batch run, or an option answered on standard output (exit
/// status 0) or refused with one line on standard error (exit status 2). An
/// option never opens, creates, changes or deletes an exchange file.
int run_command_line(int argc, const char* const* argv);

/// The process: `run_command_line` on the system's own command line, its
/// words in UTF-8 on every system.
int run_process(int argc, const char* const* argv);

}  // namespace zelok
