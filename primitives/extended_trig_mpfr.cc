#include "primitives/extended_mpfr.h"

// Sine, cosine and arctangent correctly rounded by MPFR: the same bits on
// every platform, whatever its C library's own functions give.

namespace zelok {

using mpfr_extended::apply;

Extended ext_sin(Extended x) { return extended_from_bits(apply(mpfr_sin, extended_bits(x))); }
Extended ext_cos(Extended x) { return extended_from_bits(apply(mpfr_cos, extended_bits(x))); }
Extended ext_atan(Extended x) { return extended_from_bits(apply(mpfr_atan, extended_bits(x))); }

}  // namespace zelok
