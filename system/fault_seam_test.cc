// The seam's own plan: which calls a fault acts at, read from its text or
// planned in the tests' process, and the call log.
#include "system/fault_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelok::fault_seam {
namespace {

/// Plans `text`, then makes `calls` calls of `call` on `name`: a "F" for
/// each that failed, a "." for each that did not.
std::string failed_calls(const std::string& text, Call call, const std::string& name, int calls) {
  const std::optional<std::vector<Fault>> faults = faults_from(text);
  if (!faults) return "unread";
  plan(*faults);
  std::string seen;
  for (int i = 0; i < calls; ++i) seen += fails(call, name) ? 'F' : '.';
  clear();
  return seen;
}

TEST(FaultSeamTest, FaultActsAtTheCallsItsTextNames) {
  struct Case {
    const char* text;
    Call call;
    const char* name;
    const char* seen;
  };
  // Errors by number, which every system reads.
  const Case cases[] = {
      {"write:3:5", Call::write, "zelok.out", "..F..."},
      {"write:3+:5", Call::write, "zelok.out", "..FFFF"},
      {"write:2-4:5", Call::write, "zelok.out", ".FFF.."},
      {"write:2:5", Call::read, "zelok.out", "......"},
      // A file's name is the last part of the call's path.
      {"write@zelok.out:2:5", Call::write, "/srv/qrb/zelok.out", ".F...."},
      {"write@zelok.log:1+:5", Call::write, "zelok.out", "......"},
      // Two faults on the same kind: either acts.
      {"write:1:5,write:4:28", Call::write, "zelok.out", "F..F.."},
      {"write:0:5", Call::write, "", "unread"},
      {"write:4-2:5", Call::write, "", "unread"},
      {"write@:1:5", Call::write, "", "unread"},
      {"wrote:1:5", Call::write, "", "unread"},
      {"write:1:ENOTANERROR", Call::write, "", "unread"},
      {"write:1:rename=a", Call::write, "", "unread"},
      {"write:1:5,", Call::write, "", "unread"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failed_calls(c.text, c.call, c.name, 6), c.seen) << c.text;
  }
}

TEST(FaultSeamTest, HooksActAndCallsAreWrittenDownInOrder) {
  int hooked = 0;
  Fault hook;
  hook.call = Call::flush;
  hook.nth = 2;
  hook.action = Action::hook;
  hook.hook = [&] { ++hooked; };
  plan({hook});
  write_calls_down();
  EXPECT_FALSE(fails(Call::flush, "zelok.out"));
  EXPECT_FALSE(fails(Call::clock, {}));
  EXPECT_FALSE(fails(Call::flush, "zelok.log"));
  EXPECT_FALSE(fails(Call::flush, "zelok.log"));
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(calls(Call::flush), 3);
  EXPECT_EQ(call_log(), (std::vector<std::string>{"flush zelok.out", "clock", "flush zelok.log", "flush zelok.log"}));
  clear();
  EXPECT_EQ(calls(Call::flush), 0);
  EXPECT_TRUE(call_log().empty());
}

}  // namespace
}  // namespace zelok::fault_seam
