// The bearings of locator pairs that the tests check: the program's
// (geo/bearing_test.cc) and GNU MPFR's (geo/bearing_reference_test.cc).
// Each expected figure is the bearing of the two sub-square centres worked
// out with MPFR at 256 bits, rounded to the nearest whole degree, a
// fraction of one half or more up, 360 written 0; -1 where the bearing is
// undefined.
#pragma once

#include "text/text.h"

namespace zelok::bearing_cases {

struct Case {
  const char* from;
  const char* to;
  int degrees;  // -1: undefined
  const char* what;
};

inline constexpr int undefined = -1;

inline constexpr Case cases[] = {
    // North, east, south and west just beside the equator (the centres of
    // its rows are 1/48 degree from it) and along the meridians.
    {"JJ00AA", "JJ05AA", 0, "north along a meridian from the equator"},
    {"JJ00AA", "KJ00AA", 90, "east along the row beside the equator"},
    {"JJ00AA", "JI05AA", 180, "south along a meridian across the equator"},
    {"JJ00AA", "IJ00AA", 270, "west along the row beside the equator"},
    {"JJ00AA", "JI09AX", 180, "the neighbour across the equator"},
    {"JO62QM", "JO65QM", 0, "north along the meridian of 13.375 E"},
    {"JO62QM", "JO60QM", 180, "south along it"},
    {"JO62QM", "JO63QM", 0, "the next square north"},
    {"JO62QM", "JO72QM", 89, "the next square east, the great circle leaving north of the parallel"},
    {"JO62QM", "JO52QM", 271, "the next square west"},
    // Short and long paths of the example batch and beyond.
    {"JO62QM", "JN58TD", 195, "Berlin to Munich"},
    {"JN58TD", "JO62QM", 14, "and back"},
    {"JO62QM", "FN31PR", 296, "Berlin to Connecticut"},
    {"JO62QM", "IO91WM", 268, "Berlin to London"},
    {"JN58TE", "RE78IR", 66, "Munich to New Zealand"},
    {"AA00AA", "RR99XX", 0, "from the south-west corner of the grid to the north-east one"},
    // Across the date line.
    {"AJ00AA", "RJ99XA", 359, "west across the date line"},
    {"RJ99XA", "AJ00AA", 179, "east across the date line"},
    {"BL11BH", "RH91AA", 212, "Hawaii to Fiji"},
    {"QM05DP", "CN87TN", 46, "Tokyo to Seattle"},
    // From and to the rows beside the poles, 1/48 degree from them.
    {"JR09AX", "JO62QM", 167, "from beside the north pole"},
    {"JO62QM", "JR09AX", 0, "to beside the north pole"},
    {"JR09AX", "JR09BX", 90, "the next centre along the row beside the north pole"},
    {"JA00AA", "JO62QM", 13, "from beside the south pole"},
    {"JO62QM", "JA00AA", 180, "to beside the south pole"},
    {"JR09AX", "JA00AA", 180, "from beside the north pole to beside the south pole"},
    {"JR09AX", "AR09AX", 0, "across the north pole"},
    // No heading is the heading.
    {"JO62QM", "JO62QM", undefined, "the target at the reference"},
    {"JJ00AA", "AI09AX", undefined, "an antipode"},
    {"JO62QM", "AD67QL", undefined, "the antipode of Berlin"},
    {"AD67QL", "JO62QM", undefined, "and back"},
    {"JR09AX", "AA00AA", undefined, "the antipode of a centre beside the north pole"},
    {"JS00AA", "AR09AX", undefined, "a locator beyond the pole, naming the same point as one before it"},
    // Nearly antipodal pairs still have one heading.
    {"JJ00AA", "AI09BX", 270, "one centre east of the antipode"},
    {"JJ00AA", "AI09AW", 180, "one centre south of the antipode"},
    {"JO62QM", "AD67QK", 180, "one centre south of the antipode of Berlin"},
    {"JO62QM", "AD67RL", 270, "one centre east of the antipode of Berlin"},
    {"JR09AX", "AA00BA", 270, "one centre east of the antipode beside the north pole"},
};

}  // namespace zelok::bearing_cases
