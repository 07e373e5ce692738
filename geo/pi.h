#pragma once

#include <cmath>

#include "numeric/extended.h"
#include "numeric/store.h"

namespace zelok {

/// The double nearest to pi, formed as 4 arctan(1) once, before the run
/// begins: the same bits as forming it anew at every use.
inline const double pi_rad = store_double(Extended(4.0) * ext_atan(Extended(1.0)));

}  // namespace zelok
