// The sine and cosine that every figure is worked out with. The build
// chooses where they come from, in one place (CMakeLists.txt): the C
// library's sinl and cosl where the figures were proven with them (glibc),
// accurate_sin and accurate_cos (accurate_trig.h) on systems whose library
// differs from glibc's in the last bits, such as MinGW-w64's.
#pragma once

namespace zelok {

long double sine(long double angle_rad);
long double cosine(long double angle_rad);

}  // namespace zelok
