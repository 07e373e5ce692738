#include "numeric/store.h"

#include "error/run_error.h"

namespace zelok {

void fail_overflow() { throw RunError(ErrorCode::overflow); }

int to_count(Extended x) {
  const Extended rounded = ext_nearbyint(x);  // nearest, ties to even
  if (!(rounded >= Extended(-32768) && rounded <= Extended(32767))) fail_overflow();
  return static_cast<int>(rounded);
}

}  // namespace zelok
