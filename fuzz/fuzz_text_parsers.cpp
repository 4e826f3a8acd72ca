// Fuzz target: the parsers of dates, times, numbers and texts that users
// type and files hold: every one of them gets the input, as single-byte
// text and as UTF-16 text (byte pairs, little-endian).  Scanners that walk
// a text must come to its end.
//
// Input: the text.
#include "foundation/KdbDateText.h"
#include "foundation/KdbVariant.h"
#include "foundation/NumberText.h"
#include "foundation/TextScan.h"
#include "fuzz/FuzzSupport.h"
#include "platform/classlib/SysUtils.h"

using namespace kdbfuzz;

namespace {

void ParseDates(std::string_view S) {
  TKdbDate date;
  TKdbTime time;
  TKdbTicks ticks;
  TKdbTimeStamp stamp;
  int16_t minutes;
  int hour, minute, second;
  StrToKdbDate(S, date);
  ParseTimeParts(S, hour, minute, second, ticks);
  StrToKdbTime(S, time);
  StrToTicks(S, ticks);
  StrToKdbTimeStamp(S, stamp);
  StrToMinuteOfDay(S, minutes);
  for (int pos = 0; pos <= int(S.size()) + 1; ++pos) {
    int p = pos;
    ParseShortStrNumber(S, '.', p);
    p = pos;
    ParseShortStrNumber(S, 0, p);
  }
}

void ParseNumbers(std::string_view S, std::u16string_view W) {
  try {
    ValStrToFloat(S);
  } catch (const EConvertError&) {
  }
  HexStrToInt(S);
  int64_t i;
  double d;
  ValInt64W(W, i);
  ValFloatW(W, d);
  TextToKeyNumber(W, d, i);
  TKdbVariant v;
  TextToVariant(W, v);
  KdbVarClear(v);
}

// Reads tokens from the start; each must move on, so the text ends.
template <typename TToken, typename TNext>
void WalkTokens(const char* Name, std::u16string_view W, TNext&& Next) {
  int32_t pos = 1;
  for (int32_t steps = 0; pos <= int32_t(W.size()); ++steps) {
    if (steps > int32_t(W.size()) + 1) Finding(std::string(Name) + " does not come to the end");
    TToken token;
    const int32_t before = pos;
    Next(W, pos, token);
    if (pos <= before) ++pos;
  }
}

// Each scanner from every position, the token readers through the text,
// the link-text splitter and the identifier replacement.
void Scan(std::string_view S, std::u16string_view W) {
  for (int32_t start = 0; start <= int32_t(S.size()) + 1; ++start) {
    int32_t p = start;
    uint16_t small;
    int32_t number;
    std::string name;
    std::u16string wide;
    SkipBlanks(S, p = start);
    ReadSmallNumber(S, p = start, small);
    ReadIntNumber(S, p = start, number);
    ReadNameWord(S, '_', p = start, name);
    ReadNameToken(S, '.', p = start, name);
    ReadNameTokenAnsi(S, '.', p = start, name);
    ReadPathToken(S, p = start, name);
  }
  for (int32_t start = 0; start <= int32_t(W.size()) + 1; ++start) {
    int32_t p = start;
    std::u16string wide;
    std::string name;
    SkipBlanksW(W, p = start);
    ReadNumberText(W, p = start, wide);
    ReadNameCharsW(W, u'_', p = start, wide);
    ReadNameWordW(W, u'_', p = start, wide);
    ReadNameTokenW(W, u'.', p = start, wide);
    ReadPathTokenW(W, p = start, wide);
  }
  WalkTokens<std::u16string>("NextTextToken", W, NextTextToken);
  WalkTokens<std::string>("NextTextTokenShort", W, NextTextTokenShort);
  std::u16string table, column;
  ParseLinkTarget(1, W, table, column);
  ParseLinkTarget(2, W, table, column);
  ReplaceIdentifier(W, u"a", u"bb");
  IsValidTableName(S);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  std::u16string wide(Size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(Data[2 * i] | (Data[2 * i + 1] << 8));
  ParseDates(text);
  ParseNumbers(text, wide);
  Scan(text, wide);
  TKdbTimeStamp stamp;
  WideStrToKdbTimeStamp(wide, stamp);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  auto wide = [](std::u16string_view Text) {
    std::string bytes;
    for (char16_t c : Text) bytes += {char(c & 0xFF), char(c >> 8)};
    return bytes;
  };
  WriteSeed(Dir, "date", "24.12.2026");
  WriteSeed(Dir, "us-date", "12/24/26");
  WriteSeed(Dir, "iso-date", "2026-12-24");
  WriteSeed(Dir, "time", "23:59:58.125 PM");
  WriteSeed(Dir, "stamp", "24.12.2026_12:30:00,5");
  WriteSeed(Dir, "number", "-1234.5e-3");
  WriteSeed(Dir, "hex", "$7FFFFFFF");
  WriteSeed(Dir, "wide-stamp", wide(u"24.12.2026 12:30"));
  WriteSeed(Dir, "wide-tokens", wide(u"Kunden[Name]= $Auftr\u00e4ge[Kunde] 'Text' 12.5 ; x"));
}
