// Code page tables: Windows-1252 by hand, OEM pages read once from iconv.
#include "platform/classlib/CodePages.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Windows-1252 0x80..0x9F; the unassigned bytes keep their own value.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ToWide has an entry for each of the 256 byte values. FromWide is derived from it, so a character
// missing there has no byte in the page.
struct TByteTable {
  std::array<char16_t, 256> ToWide{};
  std::unordered_map<char16_t, uint8_t> FromWide;

  void BuildReverse() {
    // Lower bytes win when two bytes would show the same character.
    for (int b = 255; b >= 0; --b) FromWide[ToWide[b]] = static_cast<uint8_t>(b);
  }
};

// The table is built on the first call and only read afterwards; the language runs a local
// static's initialiser once even when threads arrive together.
const TByteTable& AnsiTable() {
  static const TByteTable table = [] {
    TByteTable t;
    for (int b = 0; b < 256; ++b)
      t.ToWide[b] = (b >= 0x80 && b < 0xA0) ? kAnsiHigh[b - 0x80] : static_cast<char16_t>(b);
    t.BuildReverse();
    return t;
  }();
  return table;
}

// Asks iconv for one byte at a time. If it cannot open the page, the bytes below 0x80 still map to
// themselves and the upper half stays "?".
TByteTable BuildOemTable(const char* Name) {
  TByteTable t;
  iconv_t cd = iconv_open("UTF-16LE", Name);
  for (int b = 0; b < 256; ++b) {
    // Set before the conversion is tried, so a byte that iconv refuses keeps this value.
    t.ToWide[b] = static_cast<char16_t>(b < 0x80 ? b : u'?');
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char in = static_cast<char>(b);
    char out[4] = {};
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Returns the converter to its initial state, so nothing left by the previous byte affects
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Two of the four bytes left over means exactly one UTF-16 unit was written. It is put
    // together low byte first, as UTF-16LE orders it, whatever the machine's own order: E4 00
    // gives 0x00E4.
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<size_t>(-1) && outLeft == 2)
      t.ToWide[b] = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  // Needs the finished ToWide. Unmapped bytes all hold "?", but the reverse is filled downwards,
  // so "?" ends up at its own byte 0x3F.
  t.BuildReverse();
  return t;
}

// The first call builds both pages, whichever one is asked for.
const TByteTable& OemTable(TOemCodePage Page) {
  static const TByteTable cp850 = BuildOemTable("CP850");
  static const TByteTable cp437 = BuildOemTable("CP437");
  return Page == TOemCodePage::Cp437 ? cp437 : cp850;
}

uint8_t Lookup(const TByteTable& Table, char16_t Ch) {
  auto it = Table.FromWide.find(Ch);
  return it == Table.FromWide.end() ? static_cast<uint8_t>('?') : it->second;
}

}  // namespace

char16_t AnsiCharToWide(uint8_t Ch) { return AnsiTable().ToWide[Ch]; }

uint8_t WideCharToAnsi(char16_t Ch) {
  // These ranges equal their bytes and skip the hash lookup. The rest needs the table: U+20AC
  // gives 0x80, while U+0080 finds nothing and gives "?", since byte 0x80 already stands for
  // U+20AC.
  if (Ch < 0x80 || (Ch >= 0xA0 && Ch <= 0xFF)) return static_cast<uint8_t>(Ch);
  return Lookup(AnsiTable(), Ch);
}

std::u16string AnsiToWide(std::string_view S) {
  std::u16string r(S.size(), u'\0');
  const TByteTable& table = AnsiTable();
  for (size_t i = 0; i < S.size(); ++i) r[i] = table.ToWide[static_cast<uint8_t>(S[i])];
  return r;
}

std::string WideToAnsi(std::u16string_view S) {
  // A name or a keyword: its bytes gathered on the stack and the string
  // made from them once, in the string's own room.
  constexpr size_t shortText = 15;
  if (S.size() <= shortText) {
    char bytes[shortText];
    char16_t mapped = 0;
    for (size_t i = 0; i < S.size(); ++i) {
      const char16_t ch = S[i];
      // Any bit set here marks a character that is not its own byte. For U+20AC the second term is
      // 0x2000, so the gathered bytes are dropped and the text takes the general path below.
      mapped |= char16_t(ch >= 0x80 && ch < 0xA0) | char16_t(ch & 0xFF00);
      bytes[i] = static_cast<char>(ch);
    }
    if (mapped == 0) return std::string(bytes, S.size());
  }
  std::string r(S.size(), '\0');
  // Text of code points below 0x80 or from 0xA0 to 0xFF (file names, most
  // texts) maps one to one: both loops run without a branch per character.
  char16_t mapped = 0;
  for (const char16_t ch : S) mapped |= char16_t(ch >= 0x80 && ch < 0xA0) | char16_t(ch & 0xFF00);
  if (mapped == 0) {
    for (size_t i = 0; i < S.size(); ++i) r[i] = static_cast<char>(S[i]);
    return r;
  }
  for (size_t i = 0; i < S.size(); ++i) r[i] = static_cast<char>(WideCharToAnsi(S[i]));
  return r;
}

char16_t OemCharToWide(uint8_t Ch, TOemCodePage Page) { return OemTable(Page).ToWide[Ch]; }

uint8_t WideCharToOem(char16_t Ch, TOemCodePage Page) {
  // Only the lower half may skip the table, unlike Windows-1252: U+00FC is byte 0x81 in page 850,
  // not 0xFC.
  if (Ch < 0x80) return static_cast<uint8_t>(Ch);
  return Lookup(OemTable(Page), Ch);
}

std::u16string OemToWide(std::string_view S, TOemCodePage Page) {
  const TByteTable& t = OemTable(Page);
  std::u16string r(S.size(), u'\0');
  for (size_t i = 0; i < S.size(); ++i) r[i] = t.ToWide[static_cast<uint8_t>(S[i])];
  return r;
}

std::string WideToOem(std::u16string_view S, TOemCodePage Page) {
  std::string r(S.size(), '\0');
  for (size_t i = 0; i < S.size(); ++i) r[i] = static_cast<char>(WideCharToOem(S[i], Page));
  return r;
}

std::u16string Utf8ToWide(std::string_view S) {
  std::u16string r;
  // Enough for any input: a sequence never gives more units than it has bytes, four bytes giving
  // two units at most.
  r.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    uint8_t c = static_cast<uint8_t>(S[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      // A continuation byte without a lead, or a byte from 0xF8 up, costs one U+FFFD and decoding
      // resumes at the next byte.
      r.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= S.size() || (static_cast<uint8_t>(S[i + k]) & 0xC0) != 0x80) {
        ok = false;
        // Counts only the continuation bytes that were accepted, so the byte that broke the
        // sequence is decoded afresh: C3 followed by "b" gives U+FFFD and then "b".
        extra = k - 1;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(S[i + k]) & 0x3F);
    }
    i += extra + 1;
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      r.push_back(u'\uFFFD');
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
      // give 0xDE00.
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
  }
  return r;
}

std::string WideToUtf8(std::u16string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    uint32_t cp = S[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
      // Reverses the split in Utf8ToWide: 0xD83D 0xDE00 becomes 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i passes over the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      r.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // U+00E4, for example, splits into 3 and 0x24 and is written as C3 A4.
      r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return r;
}

bool IsAscii(std::string_view S) {
  // Eight bytes at a time: file paths and names pass here on every file
  // call.
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const char* at = S.data();
  size_t left = S.size();
  uint64_t seen = 0;
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    // memcpy because a view may start at any address. Byte order does not matter, as the mask
    // tests the same bit in each byte.
    std::memcpy(&word, at, 8);
    seen |= word;
  }
  // The remaining bytes fall into the lowest byte of seen, which the mask covers too.
  for (; left > 0; ++at, --left) seen |= static_cast<uint8_t>(*at);
  return (seen & kHighBits) == 0;
}

std::string Utf8ToAnsi(std::string_view S) {
  if (IsAscii(S)) return std::string(S);
  // Malformed input turns into U+FFFD on the way, which has no Windows-1252 byte and so ends as
  // "?".
  return WideToAnsi(Utf8ToWide(S));
}

std::string AnsiToUtf8(std::string_view S) {
  if (IsAscii(S)) return std::string(S);
  return WideToUtf8(AnsiToWide(S));
}
