#pragma once

// The build's extended number as the x87 hardware's long double, and back,
// bit for bit: the reference of the tests, the fuzzing harnesses and the
// benchmarks on x86 and x86-64, whatever the build's arithmetic.

#include "numeric/extended.h"

namespace zelok {

#if ZELOK_LONG_DOUBLE_IS_X87
inline long double hardware_value(Extended x) { return x87_value(extended_bits(x)); }
inline Extended core_value(long double x) { return extended_from_bits(x87_bits(x)); }
#endif

}  // namespace zelok
