#include "server/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelok {
namespace {

TEST(CommandLineTest, FirstArgumentThatBeginsWithAHyphenIsAnOption) {
  struct Case {
    std::vector<const char*> argv;
    Command expected;
  };
  const Case cases[] = {
      {{"zelok"}, Command::run},
      {{"zelok", "QX1ABC"}, Command::run},
      {{"zelok", ""}, Command::run},
      {{"zelok", "  --help"}, Command::run},  // blanks first: a call sign as it stands
      {{"zelok", "QX1ABC", "--help"}, Command::run},
      {{"zelok", "--help"}, Command::help},
      {{"zelok", "-h"}, Command::help},
      {{"zelok", "--help", "QX1ABC"}, Command::help},
      {{"zelok", "--version"}, Command::version},
      {{"zelok", "--version", "--help"}, Command::version},
      {{"zelok", "--put-batch", "qrb.new"}, Command::put_batch},
      {{"zelok", "--put-batch"}, Command::put_batch},  // refused by the run, with its usage line
      {{"zelok", "--put-batch=qrb.new"}, Command::unknown_option},
      {{"zelok", "--cycle", "--import", "import.exe"}, Command::cycle},
      {{"zelok", "--cycle"}, Command::cycle},  // refused by the run, with its usage line
      {{"zelok", "-"}, Command::unknown_option},
      {{"zelok", "--"}, Command::unknown_option},
      {{"zelok", "-H"}, Command::unknown_option},
      {{"zelok", "--HELP"}, Command::unknown_option},
      {{"zelok", "--help="}, Command::unknown_option},
      {{"zelok", "-QX1ABC"}, Command::unknown_option},
      {{"zelok", "--service", "QX1ABC"}, Command::service_run},
      {{"zelok", "--check"}, Command::check},
      {{"zelok", "--check", "/var/spool/zelok"}, Command::check},
      {{"zelok", "-C", "/var/spool/zelok", "QX1ABC"}, Command::run},
      {{"zelok", "-C", "a", "--directory", "b", "--put-batch", "qrb.new"}, Command::put_batch},
      {{"zelok", "-C", "-h"}, Command::run},  // the directory "-h", and no call sign
      {{"zelok", "-C"}, Command::usage_error},
      {{"zelok", "-C", "a", "--dry-run"}, Command::usage_error},
      {{"zelok", "--dry-run", "--version"}, Command::unknown_option},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* word : c.argv) line += std::string("[") + word + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_command_line(static_cast<int>(c.argv.size()), c.argv.data()).command, c.expected);
  }
}

TEST(CommandLineTest, CommandTailJoinsTheArgumentsAfterTheName) {
  struct Case {
    std::vector<const char*> argv;
    Text expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"zelok"}, ""},
      {{"zelok", "  QX1ABC  "}, "QX1ABC  "},
      {{"zelok", "", "", "QX1ABC", "", ""}, "QX1ABC  "},  // the same line split into words
      {{"zelok", "   "}, ""},
      {{"zelok", " ", " "}, ""},
      {{"zelok", "QX1ABC", "de", "DL0XY"}, "QX1ABC de DL0XY"},
      {{"zelok", "\tqx1abc\t"}, "\tqx1abc\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(command_tail(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
}

TEST(CommandLineTest, OwnCallOfARunAndOfADryRun) {
  struct Case {
    std::vector<const char*> argv;
    Text own_call;
  };
  const Case cases[] = {
      {{"zelok"}, "QX1ABC"},
      {{"zelok", "   "}, "QX1ABC"},  // blanks only: the default
      {{"zelok", "  qx7own  "}, "qx7own  "},
      {{"zelok", "QX1ABC", "de", "DL0XY"}, "QX1ABC de DL0XY"},
      {{"zelok", "--dry-run"}, "QX1ABC"},
      {{"zelok", "--dry-run", " QX9ZZZ"}, "QX9ZZZ"},
      {{"zelok", "--service", " QX9ZZZ"}, "QX9ZZZ"},
      {{"zelok", "-C", "/var/spool/zelok", "QX9ZZZ", "de", "DL0XY"}, "QX9ZZZ de DL0XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_call);
    EXPECT_EQ(parse_command_line(static_cast<int>(c.argv.size()), c.argv.data()).own_call, c.own_call);
  }
  const std::vector<const char*> put = {"zelok", "--put-batch", "qrb.new"};
  EXPECT_EQ(parse_command_line(3, put.data()).batch, "qrb.new");
  EXPECT_EQ(parse_command_line(2, put.data()).batch, "");
  // The last -C counts, as with make; the file is named from it.
  const std::vector<const char*> in_directory = {"zelok", "-C", "a", "-C", "b", "--put-batch", "qrb.new"};
  const CommandLine line = parse_command_line(7, in_directory.data());
  EXPECT_EQ(line.directory, "b");
  EXPECT_EQ(line.batch, "qrb.new");
}

TEST(CommandLineTest, CycleTakesItsOptionsThenTheCall) {
  struct Case {
    std::vector<const char*> argv;
    Text import;
    Text batch;
    Text own_call;
    long time_limit_s = 600;  // 0: refused by the run, with its usage line
  };
  const Case cases[] = {
      {{"zelok", "--cycle", "--import", "imp"}, "imp", "", "QX1ABC"},
      {{"zelok", "--cycle", "--import", "imp", "--batch", "qrb.new", "QX9ZZZ"}, "imp", "qrb.new", "QX9ZZZ"},
      {{"zelok", "--cycle", "--batch", "qrb.new", "--import", "imp", " QX9ZZZ "}, "imp", "qrb.new", "QX9ZZZ "},
      {{"zelok", "--cycle", "QX9ZZZ", "--import", "imp"}, "", "", "QX9ZZZ --import imp"},  // a call first
      {{"zelok", "--cycle", "--import"}, "", "", "--import"},
      {{"zelok", "--cycle", "--import-time-limit", "30", "--import", "imp", "QX9ZZZ"}, "imp", "", "QX9ZZZ", 30},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "86400"}, "imp", "", "QX1ABC", 86400},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "86401"}, "imp", "", "QX1ABC", 0},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "0"}, "imp", "", "QX1ABC", 0},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "010"}, "imp", "", "QX1ABC", 0},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "-5"}, "imp", "", "QX1ABC", 0},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", "1m"}, "imp", "", "QX1ABC", 0},
      {{"zelok", "--cycle", "--import", "imp", "--import-time-limit", ""}, "imp", "", "QX1ABC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_call + " " + std::to_string(c.time_limit_s));
    const CommandLine line = parse_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.import, c.import);
    EXPECT_EQ(line.batch, c.batch);
    EXPECT_EQ(line.own_call, c.own_call);
    EXPECT_EQ(line.import_time_limit_s, c.time_limit_s);
  }
}

TEST(CommandLineTest, BearingsComeBeforeTheCommandOfAReply) {
  struct Case {
    std::vector<const char*> argv;
    Command command;
    bool bearings;
    Text own_call;
  };
  const Case cases[] = {
      {{"zelok", "QX9ZZZ"}, Command::run, false, "QX9ZZZ"},
      {{"zelok", "--bearings"}, Command::run, true, "QX1ABC"},
      {{"zelok", "--bearings", "QX9ZZZ"}, Command::run, true, "QX9ZZZ"},
      {{"zelok", "--bearings", "--service", "QX9ZZZ"}, Command::service_run, true, "QX9ZZZ"},
      {{"zelok", "--bearings", "--dry-run"}, Command::dry_run, true, "QX1ABC"},
      {{"zelok", "-C", "a", "--bearings", "QX9ZZZ"}, Command::run, true, "QX9ZZZ"},
      {{"zelok", "--bearings", "-C", "a", "--cycle", "--import", "imp", "QX9ZZZ"}, Command::cycle, true, "QX9ZZZ"},
      {{"zelok", "--bearings", "--bearings", "QX9ZZZ"}, Command::run, true, "QX9ZZZ"},
      // After the command a word is the command's: an option in the wrong
      // place, or the call sign's tail as it stands.
      {{"zelok", "--service", "--bearings", "QX9ZZZ"}, Command::unknown_option, false, ""},
      {{"zelok", "--dry-run", "--bearings"}, Command::unknown_option, false, ""},
      {{"zelok", "QX9ZZZ", "--bearings"}, Command::run, false, "QX9ZZZ --bearings"},
      {{"zelok", "--bearing", "QX9ZZZ"}, Command::unknown_option, false, ""},
      {{"zelok", "--bearings=yes"}, Command::unknown_option, false, ""},
      // No reply, no bearings.
      {{"zelok", "--bearings", "--check"}, Command::usage_error, true, ""},
      {{"zelok", "--bearings", "--put-batch", "qrb.new"}, Command::usage_error, true, ""},
      {{"zelok", "--bearings", "--help"}, Command::usage_error, true, ""},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const char* word : c.argv) words += std::string("[") + word + "]";
    SCOPED_TRACE(words);
    const CommandLine line = parse_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.form.bearings, c.bearings);
    if (!c.own_call.empty()) {
      EXPECT_EQ(line.own_call, c.own_call);
    }
  }
}

}  // namespace
}  // namespace zelok
