// A stand-in language driver for the library-loading tests: the three
// exports a driver has, with a plain byte order.
#include <cstdint>

extern "C" {

int32_t GetVersion() { return 600; }

int32_t CompareStrL(const char* S1, const char* S2, int32_t Len1, int32_t Len2, int32_t) {
  for (int32_t i = 0; i < Len1 && i < Len2; ++i)
    if (S1[i] != S2[i]) return static_cast<unsigned char>(S1[i]) < static_cast<unsigned char>(S2[i]) ? -1 : 1;
  return Len1 < Len2 ? -1 : Len1 > Len2 ? 1 : 0;
}

int32_t CompareStrW(const char16_t* S1, const char16_t* S2, int32_t Len1, int32_t Len2, int32_t) {
  for (int32_t i = 0; i < Len1 && i < Len2; ++i)
    if (S1[i] != S2[i]) return S1[i] < S2[i] ? -1 : 1;
  return Len1 < Len2 ? -1 : Len1 > Len2 ? 1 : 0;
}
}
