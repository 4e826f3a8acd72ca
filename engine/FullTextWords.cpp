// Words, HTML entities and stop words of the keyword index kept in tables.
#include "engine/FullTextWords.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/KdbVariant.h"
#include "foundation/RamFile.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

// The gaps at 215 and 247 leave out the Windows-1252 multiplication and division signs. Digits and
// code 0 fail too, so an entity decoding to one of them ends the word in TWordSplitter::Step.
bool IsWordLetter(uint8_t Ch) {
  if ((Ch >= 65 && Ch <= 90) || (Ch >= 97 && Ch <= 122)) return true;
  switch (Ch) {
    case 138: case 140: case 154: case 156: case 159: case 181: return true;
    default: break;
  }
  return (Ch >= 192 && Ch <= 214) || (Ch >= 216 && Ch <= 246) || Ch >= 248;
}

// ---------------------------------------------------------------------------
// Entities (names of ASCII letters, compared ignoring case)

namespace {

// The character a family gives its first letter: the pairs of Map ("A\xC4"
// ...), else the letter itself.
uint8_t FamilyChar(char First, std::string_view Map) {
  // Steps by two so that only the letters of the pairs are compared, not their codes. With the
  // "uml" map, 'u' matches at index 10 and gives 0xFC (252).
  for (size_t i = 0; i + 1 < Map.size(); i += 2)
    if (Map[i] == First) return uint8_t(Map[i + 1]);
  return uint8_t(First);
}

// A number as an integer literal: decimal, or hexadecimal after "$" or "x";
// false when it is none.
bool ReadEntityNumber(std::string_view Text, int64_t& Value) {
  int base = 10;
  if (!Text.empty() && (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X')) {
    base = 16;
    Text.remove_prefix(1);
  }
  // Rejects a bare "#", "#$" or "#x", and the limit of 12 digits keeps Value from overflowing: 12
  // hexadecimal digits stay below 2 to the power 48.
  if (Text.empty() || Text.size() > 12) return false;
  Value = 0;
  for (char c : Text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    Value = Value * base + digit;
  }
  return true;
}

struct TEntityFamily {
  std::string_view Suffix;
  std::string_view Map;
};

// The letter families in the order they are tried.
constexpr TEntityFamily KEntityFamilies[] = {
    {"uml", "A\xC4O\xD6U\xDC" "a\xE4o\xF6u\xFC"},
    {"ring", "A\xC5" "a\xE5"},
    {"slash", "O\xD8" "c\xA2o\xF8"},
    {"tilde", "N\xD1n\xF1"},
};

// The literals are split where a code is followed by E, a or e: a hexadecimal escape takes in
// every hex digit after it, so "\xC1E" would be read as one number.
constexpr TEntityFamily KAccentFamilies[] = {
    {"acute", "A\xC1" "E\xC9I\xCDO\xD3U\xDA" "a\xE1" "e\xE9i\xEDo\xF3u\xFA"},
    {"grave", "A\xC0" "E\xC8I\xCCO\xD2U\xD9" "a\xE0" "e\xE8i\xECo\xF2u\xF9"},
    {"circ", "A\xC2" "E\xCAI\xCEO\xD4U\xDB" "a\xE2" "e\xEAi\xEEo\xF4u\xFB"},
};

struct TNamedEntity {
  std::string_view Name;
  uint8_t Code;
};

constexpr TNamedEntity KNamedEntities[] = {
    {"copy", 169}, {"amp", 38}, {"quot", 34}, {"lt", 60}, {"gt", 62}, {"reg", 174}, {"trade", 153}, {"nbsp", 32},
};

bool MatchesFamily(std::string_view Name, std::string_view Suffix) {
  // The length check comes first: it turns down a bare "uml" and guarantees the one character that
  // substr(1) skips, as substr throws past the end of an empty name.
  return Name.size() == Suffix.size() + 1 && SameText(Name.substr(1), Suffix);
}

// "two letters and lig": AE, ae and sz; another second letter after A, a
// or s gives 0, another first letter itself.
uint8_t LigatureChar(std::string_view Name) {
  char first = Name[0], second = Name[1];
  if (first == 'A') return second == 'E' ? 198 : 0;
  if (first == 'a') return second == 'e' ? 230 : 0;
  if (first == 's') return second == 'z' ? 223 : 0;
  return uint8_t(first);
}

}  // namespace

// Tries numbers, then the letter families, the ligatures, the accents and last the fixed names;
// the first match wins. A number keeps only its low byte: "#356" gives 356 - 256 = 100.
uint8_t DecodeHtmlEntity(std::string_view Name) {
  constexpr uint8_t unknown = '?';
  if (!Name.empty() && Name[0] == '#') {
    int64_t value = 0;
    return ReadEntityNumber(Name.substr(1), value) ? uint8_t(value & 0xFF) : unknown;
  }
  for (const auto& family : KEntityFamilies)
    if (MatchesFamily(Name, family.Suffix)) return FamilyChar(Name[0], family.Map);
  if (Name.size() == 5 && SameText(Name.substr(2), "lig")) return LigatureChar(Name);
  for (const auto& family : KAccentFamilies)
    if (MatchesFamily(Name, family.Suffix)) return FamilyChar(Name[0], family.Map);
  for (const auto& entity : KNamedEntities)
    if (SameText(Name, entity.Name)) return entity.Code;
  return unknown;
}

std::string StripHtmlText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    char c = Text[i];
    if (c == '<') {
      size_t close = Text.find('>', i + 1);
      i = close == std::string_view::npos ? Text.size() : close + 1;
    } else if (c == '&' && i + 1 < Text.size() && Text[i + 1] != ' ') {
      size_t end = Text.find(';', i + 1);
      // Without a ";" the name runs to the end, and i then becomes one more than the size, which
      // the loop's "<" test still stops on. "&T" comes out as "&T;".
      if (end == std::string_view::npos) end = Text.size();
      std::string_view name = Text.substr(i + 1, end - i - 1);
      uint8_t decoded = DecodeHtmlEntity(name);
      if (decoded == '?') {
        out += '&';
        out += name;
        out += ';';
      } else {
        out += char(decoded);
      }
      i = end + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

void StripHtml(TKdbVariant& Value) {
  KdbVarSetString(Value, AnsiToWide(StripHtmlText(WideToAnsi(Value.Text))), false);
}

// ---------------------------------------------------------------------------
// Stop words

namespace {
// Add and Contains must search by this same order; a different one in either would make
// lower_bound miss words that are stored.
bool WordBefore(const std::string& A, std::string_view B) { return CollateCompareShort(A, B) < 0; }
}  // namespace

void TStopWords::Add(std::string_view Word) {
  auto at = std::lower_bound(FWords.begin(), FWords.end(), Word, WordBefore);
  if (at != FWords.end() && CollateCompareShort(*at, Word) == 0) return;
  FWords.insert(at, std::string(Word));
}

bool TStopWords::Contains(std::string_view Word) const {
  auto at = std::lower_bound(FWords.begin(), FWords.end(), Word, WordBefore);
  // lower_bound gives the first word not before Word, which may be a later one: with "das" and
  // "der" stored, "dem" lands on "der", so equality has to be tested.
  return at != FWords.end() && CollateCompareShort(*at, Word) == 0;
}

TStopWords LoadStopWords(const std::string& Name) {
  TStopWords words;
  if (Name.empty()) return words;
  TRamFile file;
  RamFileOpen(file, Name);
  if (RamFileStatus() != 0) {
    RamFileClose(file, false);
    return words;
  }
  bool continuation = false;
  while (!RamFileEof(file)) {
    std::string line;
    int32_t ending = RamFileReadLine(file, line, KdbMaxWordLength);
    if (RamFileStatus() != 0) break;
    if (!continuation && !line.empty()) words.Add(line);
    // A line longer than 255 characters comes in pieces; only the first counts.
    continuation = ending != 0;
  }
  RamFileClose(file, false);
  // Clears the shared status, so a read failure that ended the loop, keeping the words added so
  // far, does not show up in a caller's later RamFileStatus check.
  SetRamFileStatus(0);
  return words;
}

// ---------------------------------------------------------------------------
// Splitting texts into words

TWordSplitter::TWordSplitter(TCharTest IsWordChar, TCharTest IsEntityChar, bool Html, TWordSink OnWord)
    : FIsWordChar(std::move(IsWordChar)),
      FIsEntityChar(std::move(IsEntityChar)),
      FHtml(Html),
      FOnWord(std::move(OnWord)) {}

void TWordSplitter::Reset() {
  FState = 1;
  FWord.clear();
  FEntity.clear();
}

void TWordSplitter::Append(std::string& Target, char16_t Ch) {
  // Characters past the limit are dropped while the state stays as it is, so the tail of an
  // overlong word is used up instead of starting a second word.
  if (int32_t(Target.size()) < KdbMaxWordLength) Target += char(Ch & 0xFF);
}

void TWordSplitter::EndWord() {
  if (!FWord.empty()) FOnWord(FWord);
  FWord.clear();
}

void TWordSplitter::Step(char16_t Ch) {
  switch (FState) {
    case 0:
      if (FIsWordChar(Ch)) {
        Append(FWord, Ch);
      } else if (FHtml && Ch == u'&') {
        // FWord stays open here, since the entity may be a letter of it: in "K&auml;se" the K
        // waits, the decoded byte 228 is appended and "se" follows in state 0.
        FEntity.clear();
        FState = 3;
      } else {
        EndWord();
        FState = FHtml && Ch == u'<' ? 2 : 1;
      }
      break;
    case 1:
      if (FHtml && Ch == u'<') {
        FState = 2;
      } else if (FIsWordChar(Ch)) {
        FWord.clear();
        Append(FWord, Ch);
        FState = 0;
      } else if (FHtml && Ch == u'&') {
        FEntity.clear();
        FState = 3;
      }
      break;
    case 2:
      if (Ch == u'>') FState = 1;
      break;
    default:
      if (FIsEntityChar(Ch)) {
        Append(FEntity, Ch);
      } else if (Ch == u';') {
        uint8_t decoded = DecodeHtmlEntity(FEntity);
        if (IsWordLetter(decoded)) {
          Append(FWord, decoded);
          FState = 0;
        } else {
          // "&lt;" decodes to 60, no word letter, so in "a&lt;b" the a ends here and b starts a
          // new word.
          EndWord();
          FState = 1;
        }
      }
      break;
  }
}

// An entity still open is dropped with its name undecoded, while the letters before it go out as a
// word.
void TWordSplitter::EndOfField() {
  EndWord();
  if (FState != 2) FState = 1;
}

void TWordSplitter::Scan(std::u16string_view Text, bool EndOfFieldReached) {
  for (char16_t c : Text) Step(c);
  if (EndOfFieldReached) EndOfField();
}

void TWordSplitter::ScanAnsi(std::string_view Text, bool EndOfFieldReached) {
  // Goes through uint8_t because char may be signed: byte 0xE4 would otherwise widen to 0xFFE4
  // rather than 0x00E4.
  for (char c : Text) Step(char16_t(uint8_t(c)));
  if (EndOfFieldReached) EndOfField();
}

namespace {
bool InExtra(const std::u16string& Extra, char16_t Ch) { return Extra.find(Ch) != std::u16string::npos; }
}  // namespace

TWordSplitter::TCharTest TableScanWordChars(std::u16string Extra) {
  return [Extra = std::move(Extra)](char16_t Ch) { return IsNameCharW(Ch) || InExtra(Extra, Ch); };
}

TWordSplitter::TCharTest RecordScanWordChars(std::u16string Extra) {
  // Tests the low byte, the same one Append stores, so U+0141 passes as 0x41; Extra is compared
  // with the whole unit.
  return [Extra = std::move(Extra)](char16_t Ch) { return IsWordLetter(uint8_t(Ch & 0xFF)) || InExtra(Extra, Ch); };
}
