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
      {{"zelok", "-"}, Command::unknown_option},
      {{"zelok", "--"}, Command::unknown_option},
      {{"zelok", "-H"}, Command::unknown_option},
      {{"zelok", "--HELP"}, Command::unknown_option},
      {{"zelok", "--help="}, Command::unknown_option},
      {{"zelok", "-QX1ABC"}, Command::unknown_option},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* word : c.argv) line += std::string("[") + word + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(command_of(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
}

}  // namespace
}  // namespace zelok
