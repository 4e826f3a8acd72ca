// Language drivers for the services tests, one build per flavour:
//   KDB_DRIVER_rev   version 600, texts in reverse byte order, flags above 3
//                    answered with 99 so that a test sees them;
//   KDB_DRIVER_old   version 599;
//   KDB_DRIVER_nocw  no CompareStrW export;
//   KDB_DRIVER_bad   comparisons answer -2, refused by the probe.
#include <cstdint>

namespace {

template <class TChar>
int32_t CompareRuns(const TChar* S1, const TChar* S2, int32_t Len1, int32_t Len2, int32_t Flags) {
#ifdef KDB_DRIVER_bad
  (void)S1, (void)S2, (void)Len1, (void)Len2, (void)Flags;
  return -2;
#else
  if (Flags > 3) return 99;
  int32_t order = 0;
  for (int32_t i = 0; i < Len1 && i < Len2 && order == 0; ++i)
    if (S1[i] != S2[i]) order = S1[i] < S2[i] ? -1 : 1;
  if (order == 0) order = Len1 < Len2 ? -1 : Len1 > Len2 ? 1 : 0;
  return -order;
#endif
}

}  // namespace

extern "C" {

int32_t GetVersion() {
#ifdef KDB_DRIVER_old
  return 599;
#else
  return 600;
#endif
}

int32_t CompareStrL(const char* S1, const char* S2, int32_t Len1, int32_t Len2, int32_t Flags) {
  return CompareRuns(reinterpret_cast<const unsigned char*>(S1), reinterpret_cast<const unsigned char*>(S2), Len1,
                     Len2, Flags);
}

#ifndef KDB_DRIVER_nocw
int32_t CompareStrW(const char16_t* S1, const char16_t* S2, int32_t Len1, int32_t Len2, int32_t Flags) {
  return CompareRuns(S1, S2, Len1, Len2, Flags);
}
#endif
}
