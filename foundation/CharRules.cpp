/*
 * Classifies characters, changes their case and converts them between code page 850 (OEM) and
 * Windows-1252 (ANSI), for single-byte and for UTF-16 texts. The byte and wide variants share the
 * same Latin-1 case rules and differ in how they treat ÿ and codes from 256 up. Whole-text
 * functions apply a one-character mapping in place, so a text keeps its length; only the
 * spelling-out of German letters can change it. Wide OEM and ANSI conversions go through a single
 * byte and back.
 */
#include "foundation/CharRules.h"

#include <cstdint>

#include "platform/classlib/CodePages.h"

namespace {

// OEM (code page 850) to ANSI for the bytes 128 to 255.
constexpr uint8_t kOemToAnsiHigh[128] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  // 128
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 131,  // 144
    225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172, 189, 188, 161, 171, 187,  // 160
    166, 166, 166, 166, 166, 193, 194, 192, 169, 166, 166, 43,  43,  162, 165, 43,   // 176
    43,  45,  45,  43,  45,  43,  227, 195, 43,  43,  45,  45,  166, 45,  43,  164,  // 192
    240, 208, 202, 203, 200, 105, 205, 206, 207, 43,  43,  166, 95,  166, 204, 175,  // 208
    211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180,  // 224
    173, 177, 61,  190, 182, 167, 247, 184, 176, 168, 183, 185, 179, 178, 166, 255,  // 240
};

// ANSI (Windows-1252) to OEM for the bytes 128 to 255.
constexpr uint8_t kAnsiToOemHigh[128] = {
    95,  95,  39,  159, 34,  46,  197, 206, 94,  37,  83,  60,  79,  95,  90,  95,   // 128
    95,  39,  39,  34,  34,  7,   45,  45,  126, 84,  115, 62,  111, 95,  122, 89,   // 144
    255, 173, 189, 156, 207, 190, 221, 245, 249, 184, 166, 174, 170, 240, 169, 238,  // 160
    248, 241, 253, 252, 239, 230, 244, 250, 247, 251, 167, 175, 172, 171, 243, 168,  // 176
    183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211, 222, 214, 215, 216,  // 192
    209, 165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232, 225,  // 208
    133, 160, 131, 198, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,  // 224
    208, 164, 149, 162, 147, 228, 148, 246, 155, 151, 163, 150, 129, 236, 231, 255,  // 240
};

constexpr uint8_t kUpperAUml = 196, kUpperOUml = 214, kUpperUUml = 220, kSharpS = 223;
constexpr uint8_t kLowerAUml = 228, kLowerOUml = 246, kLowerUUml = 252;
// Ÿ is byte 159 in Windows-1252 but U+0178 in UTF-16, so this pair breaks the distance of 32
// between the cases and is handled before the general rule.
constexpr uint8_t kAnsiUpperY = 159, kAnsiLowerY = 255;
constexpr char16_t kWideUpperY = u'\u0178', kWideLowerY = u'\u00FF';

// char may be signed; without the cast, codes from 128 up could turn negative and miss the range
// tests and table offsets.
uint8_t Byte(char Ch) { return static_cast<uint8_t>(Ch); }

// Case mapping of a Latin-1 code below 256 other than the ÿ pair.
unsigned UpLatin1(unsigned C) {
  // 247 (÷) is no letter, and 255 (ÿ) is left out because 255 - 32 would give 223, ß. Example: ä,
  // 228, becomes 196, Ä.
  if ((C >= 'a' && C <= 'z') || (C >= 224 && C <= 246) || (C >= 248 && C <= 254)) return C - 32;
  return C;
}

unsigned LowLatin1(unsigned C) {
  // Leaves out 215 (×) and 223 (ß), which would otherwise become ÷ and ÿ.
  if ((C >= 'A' && C <= 'Z') || (C >= 192 && C <= 214) || (C >= 216 && C <= 222)) return C + 32;
  return C;
}

// Expects a code already in upper case; ß counts as upper because the case mapping leaves it
// alone.
bool IsGermanUpper(unsigned C) {
  return (C >= 'A' && C <= 'Z') || C == kUpperAUml || C == kUpperOUml || C == kUpperUUml || C == kSharpS;
}

bool IsNameUpper(unsigned C) {
  // The range starting at '@' takes in that sign as well as A to Z. Lower-case letters fail here,
  // so callers convert to upper case first.
  return C == '-' || (C >= '0' && C <= '9') || (C >= '@' && C <= 'Z') || C == '_' || C == kUpperAUml ||
         C == kUpperOUml || C == kUpperUUml || C == kSharpS;
}

template <typename TText, typename TMap>
void MapInPlace(TText& S, TMap Map) {
  for (auto& c : S) c = Map(c);
}

// A unit of a text kept in single bytes is converted as its byte, and the
// byte converted is a Windows-1252 character again; a unit no byte shows
// stays.
template <char (*Convert)(char)>
char16_t ConvertUnit(char16_t C) {
  const uint8_t b = WideCharToSingleByte(C);
  // A '?' from a code of 256 or more means that no byte stands for it; a real '?' is below 256 and
  // goes on to the conversion.
  if (C >= 256 && b == '?') return C;
  return AnsiCharToWide(static_cast<uint8_t>(Convert(static_cast<char>(b))));
}

}  // namespace

bool IsPrintableChar(char Ch) { return Byte(Ch) > 31; }
bool IsPrintableCharW(char16_t Ch) { return Ch > 31; }
bool IsDigitChar(char Ch) { return Ch >= '0' && Ch <= '9'; }
bool IsDigitCharW(char16_t Ch) { return Ch >= u'0' && Ch <= u'9'; }
// Upper-casing first lets one set serve both cases: ä becomes Ä and is accepted, é becomes É and
// is not.
bool IsGermanLetter(char Ch) { return IsGermanUpper(Byte(UpCaseLatin1(Ch))); }
bool IsGermanLetterW(char16_t Ch) { return Ch < 256 && IsGermanUpper(UpCaseLatin1W(Ch)); }
bool IsNameChar(char Ch) { return IsNameUpper(Byte(UpCaseLatin1(Ch))); }
bool IsNameCharW(char16_t Ch) { return Ch < 256 && IsNameUpper(UpCaseLatin1W(Ch)); }

char UpCaseLatin1(char Ch) {
  if (Byte(Ch) == kAnsiLowerY) return static_cast<char>(kAnsiUpperY);
  return static_cast<char>(UpLatin1(Byte(Ch)));
}

char16_t UpCaseLatin1W(char16_t Ch) {
  if (Ch == kWideLowerY) return kWideUpperY;
  return Ch < 256 ? static_cast<char16_t>(UpLatin1(Ch)) : Ch;
}

char LowCaseLatin1(char Ch) {
  if (Byte(Ch) == kAnsiUpperY) return static_cast<char>(kAnsiLowerY);
  return static_cast<char>(LowLatin1(Byte(Ch)));
}

char16_t LowCaseLatin1W(char16_t Ch) {
  if (Ch == kWideUpperY) return kWideLowerY;
  return Ch < 256 ? static_cast<char16_t>(LowLatin1(Ch)) : Ch;
}

char16_t UpCaseAsciiW(char16_t Ch) { return (Ch >= u'a' && Ch <= u'z') ? Ch - 32 : Ch; }

// Maps one byte to one byte, so ß stays ß and does not grow to SS.
void MakeUpper(std::string& S) { MapInPlace(S, UpCaseLatin1); }
void MakeUpperShort(std::string& S) { MakeUpper(S); }
void MakeUpperW(std::u16string& S) { MapInPlace(S, UpCaseLatin1W); }
void MakeLowerW(std::u16string& S) { MapInPlace(S, LowCaseLatin1W); }

uint8_t WideCharToSingleByte(char16_t Ch) {
  const uint8_t ansi = WideCharToAnsi(Ch);
  // A code below 256 that does not survive the trip through Windows-1252 keeps its own value as
  // the byte. So U+0084 gives byte 132, which OemToAnsiW then turns into ä.
  return Ch < 0x100 && AnsiCharToWide(ansi) != Ch ? static_cast<uint8_t>(Ch) : ansi;
}

char OemToAnsiChar(char Ch) {
  uint8_t b = Byte(Ch);
  if (b >= 128) return static_cast<char>(kOemToAnsiHigh[b - 128]);
  // Three control codes that code page 850 shows as signs: ¤, ¶ and §. The way back differs: 21
  // becomes 167, which AnsiToOemChar turns into 245.
  if (b == 15) return static_cast<char>(164);
  if (b == 20) return static_cast<char>(182);
  if (b == 21) return static_cast<char>(167);
  return Ch;
}

char AnsiToOemChar(char Ch) {
  uint8_t b = Byte(Ch);
  // Several ANSI bytes share one OEM byte, 128 and 129 both giving 95, so a round trip can lose
  // characters.
  return b >= 128 ? static_cast<char>(kAnsiToOemHigh[b - 128]) : Ch;
}

void OemToAnsiShort(std::string& S) { OemToAnsiStr(S); }
void OemToAnsiStr(std::string& S) { MapInPlace(S, OemToAnsiChar); }

void OemToAnsiPChar(char* P) {
  if (!P) return;
  // No byte other than zero maps to zero, so the text keeps its length and its terminator.
  for (; *P; ++P) *P = OemToAnsiChar(*P);
}

void OemToAnsiW(std::u16string& S) { MapInPlace(S, ConvertUnit<OemToAnsiChar>); }
void AnsiToOemShort(std::string& S) { AnsiToOemStr(S); }
void AnsiToOemStr(std::string& S) { MapInPlace(S, AnsiToOemChar); }
void AnsiToOemW(std::u16string& S) { MapInPlace(S, ConvertUnit<AnsiToOemChar>); }

// Both cases of an umlaut give capitals and a hyphen vanishes; other characters come back
// unchanged, lower-case ones included.
std::string GermanLetterToAscii(char Ch) {
  switch (Byte(Ch)) {
    case '-':
      return {};
    case kUpperAUml:
    case kLowerAUml:
      return "AE";
    case kUpperOUml:
    case kLowerOUml:
      return "OE";
    case kUpperUUml:
    case kLowerUUml:
      return "UE";
    case kSharpS:
      return "SS";
    default:
      return std::string(1, Ch);
  }
}

std::string GermanLettersToAscii(std::string_view S) {
  std::string r;
  for (char c : S) {
    r += GermanLetterToAscii(c);
    if (r.size() >= 10) break;
  }
  // A two-letter replacement can overshoot the limit: nine plain letters and an ä make 11
  // characters, and the cut leaves only the A of AE.
  if (r.size() > 10) r.resize(10);
  return r;
}
