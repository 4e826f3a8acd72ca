// The words of the keyword index kept in tables: which characters make a
// word, how HTML entities decode, how a text splits into words (tags
// skipped and entities decoded in HTML mode), the stop-word list, and
// StripHtml, which rebuilds a text without its tags and entities.
//
// Words are single-byte (Windows-1252) texts of at most 255 characters:
// the low byte of each UTF-16 unit of the text they come from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TKdbVariant;

// The longest word kept; longer words are cut.
constexpr int32_t KdbMaxWordLength = 255;

// The letters of the single-record scan: A-Z, a-z and the Windows-1252
// letters 138, 140, 154, 156, 159, 181, 192-214, 216-246, 248-255.
bool IsWordLetter(uint8_t Ch);

// The character an entity name (the text between "&" and ";") stands for:
// "#" and a number (decimal, hexadecimal after "$" or "x") its low byte,
// the letter families ("auml", "Aring", "oslash", "ntilde", "aelig",
// "eacute", "egrave", "ecirc"), "copy", "amp", "quot", "lt", "gt", "reg",
// "trade", "nbsp"; 63 ("?") for anything else.  Names compare ignoring
// case; the family's first letter decides the character.
uint8_t DecodeHtmlEntity(std::string_view Name);

// A text without its tags, with its entities decoded: "<" skips up to and
// including the next ">", "&" before a character other than a blank starts
// an entity that runs to the next ";" or the end, and an entity that
// decodes to "?" is kept as "&", its name and ";".
std::string StripHtmlText(std::string_view Text);
// StripHtmlText on the variant's wide string, converted to Windows-1252
// and back (characters outside that code page are lost).
void StripHtml(TKdbVariant& Value);

// Stop words: kept sorted, each once, compared ignoring case.
class TStopWords {
public:
  void Add(std::string_view Word);
  bool Contains(std::string_view Word) const;
  int32_t Count() const { return int32_t(FWords.size()); }
  const std::vector<std::string>& Words() const { return FWords; }

private:
  std::vector<std::string> FWords;
};

// The stop words of the text file Name, one a line (a line cut at 255
// characters, the rest of it skipped); empty for an empty name or a file
// that cannot be read.
TStopWords LoadStopWords(const std::string& Name);

// Splits texts into words for the scanner.  It keeps its state between
// the texts it is given, so a tag left open goes on into the next field
// and a word stays open across a line wrapped inside it.
//
// States: 0 in a word, 1 between words, 2 inside an HTML tag, 3 inside an
// entity name.
class TWordSplitter {
public:
  using TCharTest = std::function<bool(char16_t)>;
  using TWordSink = std::function<void(const std::string& Word)>;

  // IsWordChar decides the characters of words, IsEntityChar those of an
  // entity's name; OnWord hears every word that ends (never an empty one).
  TWordSplitter(TCharTest IsWordChar, TCharTest IsEntityChar, bool Html, TWordSink OnWord);

  // Scans Text; at the end of a field an open word ends and, unless inside
  // a tag, the state goes back to between words.
  void Scan(std::u16string_view Text, bool EndOfField);
  // The same on single-byte text, each byte one character.
  void ScanAnsi(std::string_view Text, bool EndOfField);
  // Back to between words, no word open.
  void Reset();
  uint8_t State() const { return FState; }

private:
  void Step(char16_t Ch);
  void EndWord();
  void Append(std::string& Target, char16_t Ch);
  void EndOfField();

  TCharTest FIsWordChar;
  TCharTest FIsEntityChar;
  bool FHtml;
  TWordSink FOnWord;
  uint8_t FState = 1;
  std::string FWord;
  std::string FEntity;
};

// The word characters of the whole-table scan: IsNameCharW, plus Extra.
TWordSplitter::TCharTest TableScanWordChars(std::u16string Extra);
// The word characters of the single-record scan: IsWordLetter of the low
// byte, plus Extra.
TWordSplitter::TCharTest RecordScanWordChars(std::u16string Extra);
