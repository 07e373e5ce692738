#include "server/body_line.h"

#include <gtest/gtest.h>

namespace zelok {
namespace {

TEST(BodyLineTest, ClassifyTakesEachLineAsItsPhaseSays) {
  struct Case {
    const char* line;
    ReadPhase phase;
    LineKind kind;
    const char* text;
    const char* point_of;  // the locator whose centre is the line's point; none without one
  };
  constexpr ReadPhase body = ReadPhase::body;
  constexpr ReadPhase free_text = ReadPhase::free_text;
  const Case cases[] = {
      {"", body, LineKind::none, "", nullptr},
      {"   ", body, LineKind::none, "", nullptr},
      {"JN58TD", body, LineKind::target, "JN58TD", "JN58TD"},
      {" jn58 td ", body, LineKind::target, "JN58TD", "JN58TD"},
      {"AA00AA", body, LineKind::target, "AA00AA", "AA00AA"},
      {"ZZ99ZZ", body, LineKind::target, "ZZ99ZZ", "ZZ99ZZ"},
      {"JN58T", body, LineKind::none, "JN58T", nullptr},
      {"JN58TDX", body, LineKind::none, "JN58TDX", nullptr},
      {"1N58TD", body, LineKind::none, "1N58TD", nullptr},  // a digit where a letter goes
      {"JNA8TD", body, LineKind::none, "JNA8TD", nullptr},  // a letter where a digit goes
      {"JN58T:", body, LineKind::none, "JN58T:", nullptr},  // between "9" and "A"
      {"JN58@D", body, LineKind::none, "JN58@D", nullptr},
      {"not a locator", body, LineKind::none, "NOTALOCATOR", nullptr},
      {"/EX", body, LineKind::end_of_request, "/EX", nullptr},
      {" / e x", body, LineKind::end_of_request, "/EX", nullptr},
      {"/exit", body, LineKind::end_of_request, "/EXIT", nullptr},
      {"*JO62QM", body, LineKind::reference, "JO62QM", "JO62QM"},
      {"* jo62 qm", body, LineKind::reference, "JO62QM", "JO62QM"},
      {"*JO6", body, LineKind::reference, "JO6", nullptr},  // rejected: no position of its own
      {"*", body, LineKind::reference, "", nullptr},
      {"**JO62QM", body, LineKind::reference, "*JO62QM", nullptr},
      {"!52.5!13.4", body, LineKind::reference, "JO62QM", "JO62QM"},
      // "11.6E" is an exponent letter without digits, which reads as 0.
      {"! 48.1 N ! 11.6 E", body, LineKind::reference, "JN08AC", "JN08AC"},
      {"!1!", body, LineKind::reference, "1!", nullptr},
      {"!60,25", body, LineKind::reference, "60,25", nullptr},
      // Free text is passed over, a locator in it too; a reference or a
      // closing line ends it, and a blank line is blank in either phase.
      {"Hello, please give me the QRB list", free_text, LineKind::free_text, "HELLO,PLEASEGIVEMETHEQRBLIST", nullptr},
      {"JN58TD", free_text, LineKind::free_text, "JN58TD", nullptr},
      {"", free_text, LineKind::none, "", nullptr},
      {"/ex", free_text, LineKind::end_of_request, "/EX", nullptr},
      {"*jo62qm", free_text, LineKind::reference, "JO62QM", "JO62QM"},
      {"*JO6", free_text, LineKind::reference, "JO6", nullptr},
      {"!52.5!13.4", free_text, LineKind::reference, "JO62QM", "JO62QM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BodyLine line = classify(c.line, c.phase);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.text, c.text);
    ASSERT_EQ(line.point.has_value(), c.point_of != nullptr);
    if (!line.point) continue;
    Text locator = c.point_of;
    const GeoPoint expected = locator_to_point(locator);
    EXPECT_EQ(line.point->latitude_rad, expected.latitude_rad);
    EXPECT_EQ(line.point->longitude_rad, expected.longitude_rad);
  }
}

TEST(BodyLineTest, PhaseMovesAtAHeaderAFirstReferenceAndAClosingLine) {
  struct Case {
    ReadPhase phase;
    LineKind kind;
    ReadPhase after;
  };
  const Case cases[] = {
      {ReadPhase::header, LineKind::none, ReadPhase::free_text},  // a header taken
      {ReadPhase::free_text, LineKind::free_text, ReadPhase::free_text},
      {ReadPhase::free_text, LineKind::none, ReadPhase::free_text},  // a blank line
      {ReadPhase::free_text, LineKind::reference, ReadPhase::body},
      {ReadPhase::free_text, LineKind::end_of_request, ReadPhase::header},
      {ReadPhase::body, LineKind::target, ReadPhase::body},
      {ReadPhase::body, LineKind::none, ReadPhase::body},
      {ReadPhase::body, LineKind::reference, ReadPhase::body},
      {ReadPhase::body, LineKind::end_of_request, ReadPhase::header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase) * 10 + static_cast<int>(c.kind));
    EXPECT_EQ(phase_after(c.phase, c.kind), c.after);
  }
}

}  // namespace
}  // namespace zelok
