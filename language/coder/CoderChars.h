// The character classes of KestrelPL source text, shared by the scanner and
// the text compiler.
#pragma once

#include "foundation/CharRules.h"

// Tab, line feed, carriage return and space.
inline bool IsCoderBlank(char16_t Ch) { return Ch == u' ' || Ch == u'\t' || Ch == u'\n' || Ch == u'\r'; }

inline bool IsCoderDigit(char16_t Ch) { return Ch >= u'0' && Ch <= u'9'; }

// Letters that may begin a name: A to Z in either case and the German
// letters, as in identifiers.
inline bool IsCoderNameStart(char16_t Ch) {
  switch (UpCaseLatin1W(Ch)) {
    case 0xC4:  // Ä
    case 0xD6:  // Ö
    case 0xDC:  // Ü
    case 0xDF:  // ß
      return true;
    default:
      return (Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z');
  }
}

// Letters, digits, "-", "_", "@" and the German letters.
inline bool IsCoderNamePart(char16_t Ch) { return IsNameCharW(UpCaseLatin1W(Ch)); }
