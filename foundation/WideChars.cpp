/*
 * Null-terminated texts are measured and copied here, with StrLenW giving the length to the
 * routines that need the whole text. A nullptr source counts as length 0, and the copying routines
 * still write the terminating null.
 */
#include "foundation/WideChars.h"

#include <algorithm>

size_t StrLenW(const char16_t* P) {
  size_t n = 0;
  if (P)
    while (P[n]) ++n;
  return n;
}

const char16_t* StrEndW(const char16_t* P) { return P ? P + StrLenW(P) : P; }

char16_t* StrCopyW(char16_t* Dest, const char16_t* Src) { return StrLCopyW(Dest, Src, StrLenW(Src)); }

char16_t* StrLCopyW(char16_t* Dest, const char16_t* Src, size_t MaxLen) {
  size_t n = 0;
  if (Src)
    for (; n < MaxLen && Src[n]; ++n) Dest[n] = Src[n];
  Dest[n] = 0;
  return Dest;
}

std::u16string StrPasW(const char16_t* P) { return std::u16string(P ? P : u"", StrLenW(P)); }

char16_t* StrPLCopyW(char16_t* Dest, std::u16string_view Text, size_t MaxLen) {
  // The length comes from the view, so a null inside Text is copied too and doesn't end the copy.
  size_t n = std::min(Text.size(), MaxLen);
  std::copy_n(Text.data(), n, Dest);
  Dest[n] = 0;
  return Dest;
}

void ShortStrFromPWideChar(std::string& S, const char16_t* P, int32_t MaxLen) {
  // Clamping comes before the cast: -1 becomes 0 and not a huge size_t.
  size_t limit = static_cast<size_t>(std::clamp(MaxLen, 0, 255));
  S.clear();
  if (P)
    for (size_t i = 0; i < limit && P[i]; ++i) S.push_back(static_cast<char>(P[i] & 0xFF));
}
