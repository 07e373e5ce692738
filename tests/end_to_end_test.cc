// The built server run in a scratch directory on real request files; the
// reply file, the log, the request file and the exit status compared byte
// for byte with the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/reply_shape.h"

namespace {

using namespace zelok::end_to_end;

// One fixture: NAME.in is the request file; NAME.out the reply it gives;
// NAME.log the log it writes to an empty one, with the clock masked. A case
// may run it where an earlier run left a reply, which is rewritten, and a
// log, which is extended after its end mark; its test name is then `name`
// and its fixture `fixture`.
struct FixtureCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> earlier_reply = std::nullopt;
  std::optional<std::string> earlier_log = std::nullopt;
  const char* fixture = nullptr;

  std::string fixture_name() const { return fixture != nullptr ? fixture : name; }
};

/// A word of the command line as a reader sees it: bare when it is letters
/// and digits only, otherwise in quotes with its blanks kept and its control
/// bytes escaped.
std::string shown_word(const std::string& word) {
  bool bare = !word.empty();
  for (const unsigned char c : word) bare = bare && std::isalnum(c);
  if (bare) return word;
  std::string shown = "\"";
  for (const unsigned char c : word) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "\"";
}

// What ctest and the test log show for a case: "headers: zelok \"  qx7own  \"".
void PrintTo(const FixtureCase& c, std::ostream* out) {
  *out << c.name << ": zelok";
  for (const std::string& word : c.args) *out << ' ' << shown_word(word);
}

class FixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ReplyAndLogMatchByteForByte) {
  const FixtureCase& c = GetParam();
  Scratch scratch;
  write_file(scratch / "zelok.in", fixture(c.fixture_name() + ".in"));
  if (c.earlier_reply) write_file(scratch / "zelok.out", *c.earlier_reply);
  if (c.earlier_log) write_file(scratch / "zelok.log", *c.earlier_log);

  const RunResult run = scratch.run(c.args);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
  EXPECT_EQ(read_file(scratch / "zelok.out").value_or("<none>"), fixture(c.fixture_name() + ".out"));
  EXPECT_EQ(mask_clock(read_file(scratch / "zelok.log").value_or("<none>")),
            c.earlier_log.value_or("") + fixture(c.fixture_name() + ".log"));
}

/// The names in a directory, each with its bytes.
std::vector<std::pair<std::string, std::string>> files_in(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files.emplace_back(entry.path().filename().string(), read_file(entry.path()).value_or("<unreadable>"));
  std::sort(files.begin(), files.end());
  return files;
}

class FixtureDryRunTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureDryRunTest, GivesTheRunsReplyAndTouchesNoFile) {
  const FixtureCase& c = GetParam();
  // The dry run works in a directory with exchange files of its own.
  Scratch scratch;
  write_file(scratch / "zelok.in", fixture("references.in"));
  write_file(scratch / "zelok.out", "old reply\r\n");
  write_file(scratch / "zelok.log", "old log\r\n");
  const auto before = files_in(scratch.dir());
  Scratch batch;
  write_file(batch / "batch", fixture(c.fixture_name() + ".in"));
  RunOptions options;
  // The replies' form comes before the command, the call sign after it.
  for (const std::string& word : c.args)
    if (word == "--bearings") options.args.push_back(word);
  options.args.push_back("--dry-run");
  for (const std::string& word : c.args)
    if (word != "--bearings") options.args.push_back(word);
  options.standard_input = (batch / "batch").string();

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, fixture(c.fixture_name() + ".out"));
  EXPECT_EQ(files_in(scratch.dir()), before);
}

const std::vector<FixtureCase> fixture_cases = {
    {"distances", {}},
    {"references", {"QX9ZZZ"}},
    {"headers", {"  qx7own  "}},
    {"blank_command_line", {"   "}},
    {"closing_lines", {}},
    {"request_without_reference", {}},
    {"file_ends_inside_request", {}},
    {"file_ends_in_free_text", {}},
    {"file_ends_after_title", {}},
    {"lone_last_line", {}},
    {"line_breaks_in_echoes", {"QX7\nOWN"}},
    {"lf_body", {}},
    {"end_mark_inside", {}},
    {"total_overflow", {}},
    {"positions", {}},
    // References that share a latitude, or a longitude, with the one
    // before them: each is measured from itself.
    {"shared_axes", {}},
    {"coordinates", {}},
    {"forged_commands", {}},
    {"empty", {}},
    // The example batch and more with the bearings: the same point and
    // the antipode, the poles, the date line, a line cut to 255 bytes.
    {"bearings", {"--bearings", "QX1ABC"}},
};

/// The fixtures, and runs of one where an earlier run left its files (the
/// dry run touches no file: these are its case already).
std::vector<FixtureCase> run_cases() {
  std::vector<FixtureCase> cases = fixture_cases;
  cases.push_back({"reply_file_rewritten", {}, std::string(5000, 'x'), std::nullopt, "distances"});
  cases.push_back({"log_extended_after_its_end_mark", {}, std::nullopt, "earlier\r\n\x1a", "distances"});
  return cases;
}

std::string case_name(const testing::TestParamInfo<FixtureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EndToEnd, FixtureTest, testing::ValuesIn(run_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(EndToEnd, FixtureDryRunTest, testing::ValuesIn(fixture_cases), case_name);

const fs::path examples = fs::path(ZELOK_FIXTURES) / ".." / ".." / "examples";

TEST(EndToEndTest, BundledExampleGivesItsReply) {
  Scratch scratch;
  write_file(scratch / "zelok.in", read_file(examples / "zelok.in").value_or(""));

  ASSERT_EQ(scratch.run({"QX1ABC"}).status, 0);

  EXPECT_EQ(read_file(scratch / "zelok.out"), read_file(examples / "zelok.out"));
}

TEST(EndToEndTest, BundledExampleWithBearingsGivesItsReply) {
  Scratch scratch;
  write_file(scratch / "zelok.in", read_file(examples / "zelok.in").value_or(""));

  ASSERT_EQ(scratch.run({"--bearings", "QX1ABC"}).status, 0);

  EXPECT_EQ(read_file(scratch / "zelok.out"), read_file(examples / "zelok-bearings.out"));
}

/// `text` with every CR LF turned into a lone LF, as a Linux script writes it.
std::string with_line_feeds_only(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(EndToEndTest, BatchWithLineFeedsOnlyIsRefusedAndKept) {
  // Read as the mailbox's export form, such a file is one long line after
  // another: one junk reply, every request lost. It is refused before any
  // file is changed.
  const std::string example = with_line_feeds_only(read_file(examples / "zelok.in").value_or(""));
  struct Case {
    const char* what;
    std::string requests;
  };
  const Case cases[] = {
      {"the bundled example", example},
      {"four copies of it", example + example + example + example},
      {"a batch shorter than one long line", fixture("lf_only_lines.in")},
      {"a lone line feed", "\n"},
      // The line feed comes after the cut of the send line at 255 bytes.
      {"a first line of 255 bytes or more", "SP QRB @ QX1ABC < QX2DEF " + std::string(300, 'x') + "\n" + example},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool earlier_files : {true, false}) {
      Scratch scratch;
      write_file(scratch / "zelok.in", c.requests);
      if (earlier_files) {
        write_file(scratch / "zelok.out", "old reply\r\n");
        write_file(scratch / "zelok.log", "old log\r\n");
      }

      const RunResult run = scratch.run({"QX1ABC"});

      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.standard_output, "");
      EXPECT_EQ(run.standard_error,
                "zelok: run error 54 (bad file mode): zelok.in refused: its lines end with LF, "
                "not CR LF\n");
      EXPECT_EQ(read_file(scratch / "zelok.in"), c.requests);
      EXPECT_EQ(read_file(scratch / "zelok.out"),
                earlier_files ? std::optional<std::string>("old reply\r\n") : std::nullopt);
      EXPECT_EQ(read_file(scratch / "zelok.log"),
                earlier_files ? std::optional<std::string>("old log\r\n") : std::nullopt);
    }
  }
}

TEST(EndToEndTest, OnlyTheSendLineCanRefuseABatch) {
  // The send line is the mailbox's own; the title and the body are a
  // stranger's, whose line feeds never keep a batch from being answered.
  // Each batch is answered: every request of it, and zelok.in goes.
  const std::string example = with_line_feeds_only(read_file(examples / "zelok.in").value_or(""));
  const std::string example_body = example.substr(example.find('\n') + 1);
  const std::string second = "SP QRB @ QX1ABC < QX2GHI\r\nQX3BBS\r\n*JO62QM\r\nJO63QM\r\n/EX\r\n";
  struct Case {
    const char* what;
    std::string requests;
    int requests_answered;
  };
  const Case cases[] = {
      {"a title of 300 bytes with a line feed inside, in a CR LF batch",
       "SP QRB @ QX1ABC < QX2DEF\r\nQX3BBS " + std::string(150, 'x') + "\n" + std::string(150, 'y') +
           "\r\n*JO62QM\r\nJO63QM\r\n/EX\r\n" + second,
       2},
      {"a short title with a line feed inside", "SP QRB @ QX1ABC < QX2DEF\r\nQX3BBS\nSP QX9ABC\r\n*JO62QM\r\n/EX\r\n" + second,
       2},
      {"an empty CR LF line first, line feeds after it", "\r\n" + example, 1},
      {"a CR LF send line first, line feeds after it", "SP QRB @ QX1ABC < QX2DEF\r\n" + example_body, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"QX1ABC"}, {"--service", "QX1ABC"}}) {
      Scratch scratch;
      write_file(scratch / "zelok.in", c.requests);

      const RunResult run = scratch.run(args);

      EXPECT_EQ(run.status, 0) << run.standard_error;
      EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
      EXPECT_FALSE(fs::exists(scratch / "zelok.in.refused"));
      const std::string reply = read_file(scratch / "zelok.out").value_or("");
      int closing_lines = 0;
      for (std::size_t at = 0; (at = reply.find("\r\n/EX\r\n", at)) != std::string::npos; at += 2) ++closing_lines;
      EXPECT_EQ(closing_lines, c.requests_answered) << reply;
      // No line feed but in a line end.
      for (std::size_t at = 0; (at = reply.find('\n', at)) != std::string::npos; ++at) {
        ASSERT_TRUE(at > 0 && reply[at - 1] == '\r') << reply;
      }
    }
  }
}

/// A reply's send and title lines.
std::string reply_head(const std::string& to) { return "SP " + to + "\r\nRE:QRB-req from QX1ABC\r\n"; }

/// The rule and total lines of a block, then its empty line.
std::string block_total(const char* figure) {
  return "---------------------------------\r\n                total  " + std::string(figure) + " km\r\n\r\n";
}

const std::string reply_end = " ******* GL & 73  from  zeLOK server @ QX1ABC *******\r\n/EX\r\n";

TEST(EndToEndTest, StrangersBytesNeverEndSplitOrStartAMessage) {
  // What the mailbox's import reads in zelok.out is what zelok wrote: no
  // control byte inside a line, no line over 255 bytes, no stranger's text
  // at the start of a line that an import could obey, and every request
  // answered.
  struct Case {
    const char* what;
    std::string requests;
    std::vector<std::string> args;
    std::string reply;
  };
  const std::string head = "SP QRB @ QX1ABC < QX2DEF\r\nQX3BBS\r\n";
  const Case cases[] = {
      {"coordinates that give the locator 1Ah, a zero byte or a blank first",
       head + "!0!-960\r\nJO62QM\r\n!-475!0\r\n!0!-1470\r\n!-265!-830\r\nJO62QM\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\n'J00AA  -------    0.021-959.958\r\n QRB  J00AA > JO62QM  11114 km\r\n" +
           block_total("11114") + "J05AA  ------- -474.979   0.042\r\n" + block_total("    0") +
           "'J50AA  -------    0.021%-1469.958311617893 \r\n" + block_total("    0") +
           "' /55AA  ------- -264.979-829.958\r\n QRB   /55AA > JO62QM   3882 km\r\n" + block_total(" 3882") +
           reply_end},
      {"first bytes that an import passes over, or reads without their eighth bit",
       head + "*JO62QM\r\n*\x85/EX\r\n*\xC2\xA0/EX\r\n*\xAF" "EX\r\n*\xE2\x80\x83SP QX9ABC\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           "'/EX  -------   52.521  13.375\r\n" + block_total("    0") +
           "'\xC2\xA0/EX  -------   52.521  13.375\r\n" + block_total("    0") +
           "'\xAF" "EX  -------   52.521  13.375\r\n" + block_total("    0") +
           "'\xE2SPQX9ABC  -------   52.521  13.375\r\n" + block_total("    0") + reply_end},
      {"a line of 239 characters with /EX at its end: cut to fit the error line",
       head + "*JO62QM\r\n" + std::string(239, 'A') + "/EX\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n ERROR on line '" +
           std::string(234, 'A') + "' !!!\r\n" + block_total("    0") + reply_end},
      {"/EX right after the cut of a 255-character line does not end the request, so a request smuggled "
       "after it is not one",
       head + "*JO62QM\r\n" + std::string(255, 'B') + "/EX\r\nSP QRB @ QX1ABC < QX9VIC\r\nQX9BBS\r\n*JO62QM\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n ERROR on line '" +
           std::string(234, 'B') + "' !!!\r\n ERROR on line 'SPQRB@QX1ABC<QX9VIC' !!!\r\n"
           " ERROR on line 'QX9BBS' !!!\r\n" + block_total("    0") + "JO62QM  -------   52.521  13.375\r\n" +
           block_total("    0") + reply_end},
      {"a reference of 254 characters: cut to fit its reference line and its distance lines",
       head + "*" + std::string(254, 's') + "\r\nJO62QM\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\n'" + std::string(228, 'S') + "  -------    0.000   0.000\r\n QRB  " +
           std::string(230, 'S') + " > JO62QM   5966 km\r\n" + block_total(" 5966") + reply_end},
      {"a later request written with line feeds alone is answered",
       head + "*JO62QM\r\n/EX\r\nSP QRB @ QX1ABC < QX2GHI\nQX4BBS\n*JO62QM\nJO63QM\n/EX\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           reply_end + reply_head("QX2GHI @ QX4BBS") +
           " ERROR on line 'SPQRB@QX1ABC<QX2GHIQX4BBS*JO62QMJO63QM/EX' !!!\r\n" + block_total("    0") +
           reply_end},
      {"a request written with line feeds alone between two others: each of the three answered",
       head + "*JO62QM\r\n/EX\r\nSP QRB @ QX1ABC < QX2GHI\nQX4BBS\n*JO62QM\nJO63QM\n/EX\n"
              "SP QRB @ QX1ABC < QX5JKL\r\nQX6BBS\r\n*JO62QM\r\nJN58TD\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           reply_end + reply_head("QX2GHI @ QX4BBS") +
           " ERROR on line 'SPQRB@QX1ABC<QX2GHIQX4BBS*JO62QMJO63QM/EX' !!!\r\n" + block_total("    0") +
           reply_end + reply_head("QX5JKL @ QX6BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" +
           " QRB  JO62QM > JN58TD    502 km\r\n" + block_total("  502") + reply_end},
      {"two requests written with line feeds alone in one line, then one whose send line follows the "
       "line feed beyond the cut",
       head + "*JO62QM\r\n/EX\r\nSP QRB @ QX1ABC < QX2GHI\nQX4BBS\n/EX\nSP QRB @ QX1ABC < QX2JKL\nQX4BBS\n" +
           std::string(200, 'C') + "\n/EX\nSP QRB @ QX1ABC < QX5MNO\r\nQX6BBS\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           reply_end + reply_head("QX2GHI @ QX4BBS") + " ERROR on line 'SPQRB@QX1ABC<QX2GHIQX4BBS/EX' !!!\r\n" +
           block_total("    0") + reply_end + reply_head("QX2JKL @ QX4BBS") +
           " ERROR on line 'SPQRB@QX1ABC<QX2JKLQX4BBS" + std::string(187, 'C') + "' !!!\r\n" +
           block_total("    0") + reply_end + reply_head("QX5MNO @ QX6BBS") + block_total("    0") + reply_end},
      {"a body line whose bytes become CR LF and a message with the eighth bit cleared",
       head + "*JO62QM\r\nX\x8D\x8A/EX\x8D\x8ASP\xA0QX9VIC\xA0@\xA0QX9BBS\x8D\x8A" "FAKE\x8D\x8A/EX\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n"
           " ERROR on line 'X/EXSP\xA0QX9VIC\xA0@\xA0QX9BBSFAKE/EX' !!!\r\n" + block_total("    0") + reply_end},
      {"a mailbox of call-sign shape followed by bytes that read as a message with the eighth bit cleared",
       "SP QRB @ QX1ABC < QX2DEF\r\nQX2BBS\x8D\x8A\xD3\xD0\xA0\xD1\xD8\xB9\xD6\xC9\xC3\x8D\x8A\xAF\xC5\xD8\r\n"
       "*JO62QM\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX2BBS\xD3\xD0\xA0\xD1\xD8\xB9\xD6\xC9\xC3\xAF\xC5\xD8") +
           "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") + reply_end},
      {"references that begin with a sign, a high byte or S are marked; letters and digits are not",
       head + "*JO62QM\r\n*****\r\n*#1\r\n*-1\r\n*\xAA" "A\r\n*\xD3P\r\n*SP\r\n!-741!0\r\n*TA\r\n*1A\r\n/EX\r\n",
       {},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           "'****  -------   52.521  13.375\r\n" + block_total("    0") +
           "'#1  -------   52.521  13.375\r\n" + block_total("    0") +
           "'-1  -------   52.521  13.375\r\n" + block_total("    0") +
           "'\xAA" "A  -------   52.521  13.375\r\n" + block_total("    0") +
           "'\xD3P  -------   52.521  13.375\r\n" + block_total("    0") +
           "'SP  -------   52.521  13.375\r\n" + block_total("    0") +
           "'-741!0  -------   52.521  13.375\r\n" + block_total("    0") +
           "TA  -------   52.521  13.375\r\n" + block_total("    0") +
           "1A  -------   52.521  13.375\r\n" + block_total("    0") + reply_end},
      {"the server's call sign with the end mark in it",
       head + "*JO62QM\r\n/EX\r\n",
       {"QX1\x1A" "ABC"},
       reply_head("QX2DEF @ QX3BBS") + "\r\nJO62QM  -------   52.521  13.375\r\n" + block_total("    0") +
           reply_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    write_file(scratch / "zelok.in", c.requests);

    const RunResult run = scratch.run(c.args);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_FALSE(fs::exists(scratch / "zelok.in"));
    const std::string reply = read_file(scratch / "zelok.out").value_or("<none>");
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(zelok::read_reply_shape(reply).fault, "");
  }
}

TEST(EndToEndTest, DryRunNamesFallbackTitlesErrorLinesAndRejectedReferences) {
  // A title that is a subject, then a request that is all well but for a
  // rejected reference, then one without a sender whose title has an
  // extension and whose file ends inside it; control bytes in a title are
  // shown as "?".
  const std::string requests =
      "SP QRB @ QX1ABC < QX2DEF\r\ndistance please\r\n*JO62QM\r\nJO6\r\nJN58TD\r\nXX\r\n/EX\r\n"
      "SP QRB @ QX1ABC < QX2GHI\r\nQX3BBS\r\n*JO62QM\r\nJN58TD\r\n*JN7\r\nJO63QM\r\n!1234\r\n/EX\r\n"
      "SP QRB @ QX1ABC\r\nQX3BBS-1\x1b[2J\r\n*JO62QM\r\nJO6\r\n";
  Scratch scratch;
  write_file(scratch / "batch", requests);
  RunOptions options;
  options.args = {"--dry-run", "QX9ZZZ"};
  options.standard_input = (scratch / "batch").string();

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_error,
            "zelok: request 1 (from QX2DEF): the title line \"distance please\" names no mailbox: the reply "
            "goes to QX9ZZZ\n"
            "zelok: request 1 (from QX2DEF): 2 lines answered with an error line\n"
            "zelok: request 2 (from QX2GHI): the reference \"JN7\" gives no position: its distances are "
            "measured from JO62QM, the last reference that gave a position\n"
            "zelok: request 2 (from QX2GHI): the reference \"1234\" gives no position: its distances are "
            "measured from JO62QM, the last reference that gave a position\n"
            "zelok: request 3 (no sender): the title line \"QX3BBS-1?[2J\" names no mailbox: the reply goes "
            "to QX9ZZZ\n"
            "zelok: request 3 (no sender): 1 line answered with an error line\n");
  EXPECT_TRUE(run.standard_output.starts_with("SP QX2DEF @ QX9ZZZ\r\n")) << run.standard_output;
  EXPECT_EQ(std::count(run.standard_output.begin(), run.standard_output.end(), '/'), 3);

  // Before any reference of the batch gave a position, it is the origin.
  write_file(scratch / "batch", "SP QRB @ QX1ABC < QX2DEF\r\nQX3BBS\r\n*JN7\r\n/EX\r\n");
  EXPECT_EQ(scratch.run_with(options).standard_error,
            "zelok: request 1 (from QX2DEF): the reference \"JN7\" gives no position: its distances are "
            "measured from latitude 0, longitude 0: no reference before it gave a position\n");
}

TEST(EndToEndTest, DryRunRefusesWhatARunRefuses) {
  Scratch scratch;
  write_file(scratch / "batch", with_line_feeds_only(read_file(examples / "zelok.in").value_or("")));
  RunOptions options;
  options.args = {"--dry-run"};
  options.standard_input = (scratch / "batch").string();

  const RunResult run = scratch.run_with(options);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error,
            "zelok: run error 54 (bad file mode): standard input refused: its lines end with LF, not CR LF\n");
  EXPECT_EQ(files_in(scratch.dir()).size(), 1u);
}

TEST(EndToEndTest, MissingRequestFileFailsAndTouchesNothing) {
  // Where an earlier run left its files, and where none is: no reply file
  // or log is made.
  for (const bool earlier_files : {true, false}) {
    SCOPED_TRACE(earlier_files ? "an earlier run's files" : "no earlier files");
    Scratch scratch;
    if (earlier_files) {
      write_file(scratch / "zelok.out", "old reply\r\n");
      write_file(scratch / "zelok.log", "old log\r\n");
    }

    const RunResult run = scratch.run();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error,
              "zelok: run error 53 (file not found): cannot open zelok.in: No such file or directory\n");
    EXPECT_EQ(read_file(scratch / "zelok.out"),
              earlier_files ? std::optional<std::string>("old reply\r\n") : std::nullopt);
    EXPECT_EQ(read_file(scratch / "zelok.log"),
              earlier_files ? std::optional<std::string>("old log\r\n") : std::nullopt);
  }
}

TEST(EndToEndTest, FailedLogOpenKeepsRequestsAndLeavesReplyEmpty) {
  Scratch scratch;
  const std::string requests = fixture("distances.in");
  write_file(scratch / "zelok.in", requests);
  fs::create_directory(scratch / "zelok.log");  // cannot be opened for writing, root or not

  const RunResult run = scratch.run();

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "zelok: run error 75 (path/file access error): cannot open zelok.log: Is a directory\n");
  EXPECT_EQ(read_file(scratch / "zelok.in"), requests);
  EXPECT_EQ(read_file(scratch / "zelok.out"), "");
  EXPECT_TRUE(fs::is_empty(scratch / "zelok.log"));  // still the empty directory
}

}  // namespace
