// The sine and cosine of no C library (the build's choice; see trig.h).
#include "primitives/accurate_trig.h"
#include "primitives/trig.h"

namespace zelok {

long double sine(long double angle_rad) { return accurate_sin(angle_rad); }
long double cosine(long double angle_rad) { return accurate_cos(angle_rad); }

}  // namespace zelok
