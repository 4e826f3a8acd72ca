// What the routine API defines for every implementation (RoutineApi.h).
#include "language/solver/RoutineApi.h"

#include <string>

#include "engine/KdbAccessor.h"

std::u16string TKdbRoutineApi::NumberDetail(int64_t N) {
  std::u16string detail(1, u'#');
  for (char c : std::to_string(N)) detail.push_back(static_cast<char16_t>(c));
  return detail;
}

TKdbFieldArg::~TKdbFieldArg() {
  if (!Linked) return;
  try {
    Linked->PopPosition();
  } catch (...) {  // a destructor lets nothing escape
  }
}
