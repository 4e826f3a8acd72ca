/*
 * Both functions fill their text through one template; the ranged one draws its length first, from
 * the same generator.
 */
#include "foundation/RandomText.h"

#include "platform/os/Clock.h"

namespace {

template <typename TText>
TText RandomLetters(int32_t N) {
  TText r;
  for (int32_t i = 0; i < N; ++i) r.push_back(static_cast<typename TText::value_type>('a' + TimeSource().Random(26)));
  return r;
}

}  // namespace

std::string RandomLowerStr(int32_t N) { return RandomLetters<std::string>(N); }

std::u16string RandomLowerStrW(int32_t Min, int32_t Max) {
  // 64 bits, since Max - Min + 1 may overflow int32_t; 3 to 6 gives 4 possible lengths.
  int64_t range = int64_t(Max) - Min + 1;
  int32_t extra = range > INT32_MAX ? TimeSource().Random(INT32_MAX) : TimeSource().Random(static_cast<int32_t>(range));
  return RandomLetters<std::u16string>(Min + extra);
}
