#include "server/header.h"

#include <gtest/gtest.h>

namespace zelok {
namespace {

TEST(HeaderTest, ScreenCallKeepsCallShapesAndFallsBackToOwnCall) {
  const Text own = "QX1ABC";
  struct Case { Text title; Text expected; };
  const Case cases[] = {
      {"QX3BBS", "QX3BBS"},
      {"qx3bbs", "qx3bbs"},          // case kept
      {"QX3 BBS", "QX3BBS"},         // blanks inside dropped
      {"QX3-BBS", "QX3-BBS"},        // the hyphen adds nothing to the shape
      {"QX3BBS-1", own},             // an extension adds a digit: no shape
      {"Q3BB", "Q3BB"},              // KNKK
      {"3QX3BB", "3QX3BB"},          // NKKNKK
      {"QX33B", own},                // KKNNK: no such shape
      {"Q^3BB", "Q^3BB"},            // the signs between Z and a count as letters
      {"QX ", own},                  // shorter than four
      {"", own},
      {"    ", own},
      {"Q XB", own},                 // four with the blank, then KKK
      {"distance request please", own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Text text = c.title;
    screen_call(text, own);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace zelok
