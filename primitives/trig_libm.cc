// The C library's sine and cosine (the build's choice; see trig.h).
#include <cmath>

#include "primitives/trig.h"

namespace zelok {

long double sine(long double angle_rad) { return sinl(angle_rad); }
long double cosine(long double angle_rad) { return cosl(angle_rad); }

}  // namespace zelok
