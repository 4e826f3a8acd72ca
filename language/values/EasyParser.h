// The declaration parser: reads the parameter lists of member tables, such as
// "Text, Caption: String; var Count: Integer[]", into one record per
// declared name; and a small token reader for short strings.
//
// Usage for a parameter text:
//
//   TEasyParameterList params;
//   ParseEasyParameters("X: Real; Digits: Integer", params);  // raises EParser
//
// Grammar of a parameter list (starting at the current token):
//   list  = group { ";" group }
//   group = [ "VAR" ] name { "," name } ":" type [ "[" ( "]" | number { [","] number } "]" ) ]
// Any token other than ";" after a group ends the list; what follows it is
// not read.  Types are Real, Number, Integer, Time, Date, DateTime, String
// and Object, in any letter case.
//
// Every failure raises EParser with an engine message number and the
// position where it was found: 45 a character that starts no token (or a
// number that cannot be read), 50 an unknown type name, 56 a missing
// keyword, 102 any other syntax error (a missing name, ":", type or number,
// a text that ends early, more than ten dimensions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/SysUtils.h"

// Token codes of the declaration parser; ScanEasyToken shares them.
enum TEasyToken : uint8_t {
  ptNone = 0,
  ptUses = 1,
  ptProcedure = 2,  // PROCEDURE, PROZEDUR
  ptEndProc = 3,    // ENDPROC, ENDPROZ
  ptOpenParen = 4,
  ptColon = 5,
  ptSemicolon = 6,
  ptComment = 7,  // ".." to the end of the line; also the state before the first token
  ptName = 8,
  ptVarDef = 9,
  ptComma = 10,
  ptCloseParen = 11,
  ptLineEnd = 12,  // carriage return and line feed
  ptEnd = 13,
  ptEqual = 14,
  ptLessEqual = 15,
  ptLess = 16,
  ptGreater = 17,
  ptGreaterEqual = 18,
  ptMinus = 19,
  ptPlus = 20,
  ptNumber = 21,
  ptTime = 22,  // ScanEasyToken only
  ptDate = 23,  // ScanEasyToken only
  ptAssign = 24,
  ptHash = 25,
  ptNotEqual = 26,
  ptVar = 27,
  ptDot = 28,
  ptQuoted = 29,
  ptStar = 30,
  ptSlash = 31,
  ptDllProc = 32,
  ptOpenBracket = 33,
  ptCloseBracket = 34,
  ptLibrary = 35,
  ptConst = 37,
  ptUnderscore = 38,
  ptExclamation = 39,
  ptQuestion = 40,
  ptInclude = 41,
  ptBackslash = 42,
};

// A syntax error of a declaration text.  The message is the offending text
// or the expected keyword.
class EParser : public Exception {
public:
  EParser(const std::string& Text, int32_t Code, int32_t Line, int32_t Column, std::string LineText);

  int32_t Code;          // engine message number
  int32_t Line;          // line ends read before the error, from 0
  int32_t Column;        // characters read on the current line; a tab counts 1
  std::string LineText;  // the current line as read so far, a tab as two blanks
};

constexpr int32_t EasyMaxDimensions = 10;
constexpr size_t EasyMaxParamName = 40;

// One declared parameter.
struct TEasyParameter {
  std::string Name;  // at most 40 characters
  bool ByReference = false;
  uint16_t TypeCode = 0;
  int32_t DimensionCount = 0;
  int32_t Dimensions[EasyMaxDimensions] = {};  // -1 for an open dimension
};
using TEasyParameterList = std::vector<TEasyParameter>;

// A type name a parameter may use.
class TEasyClass : public TObject {
public:
  TEasyClass(std::string_view Name, uint16_t TypeCode);
  std::string Name;  // at most 255 characters
  uint16_t TypeCode;
};

// The type names of parameters.
class TEasyContext : public TObject {
public:
  TEasyContext();
  // The code of the first type whose name equals Name (ASCII letters compared
  // without case); 0 for none.
  uint16_t FindType(std::string_view Name) const;

private:
  std::vector<std::unique_ptr<TEasyClass>> FClasses;
};

class TEasyParser : public TObject {
public:
  // Reads from Input, which stays the caller's.
  explicit TEasyParser(TStream& Input);

  // Line and column 0, empty line text; reads the first character and scans
  // the first token.
  void Start();
  // Scans the next token; false after a comment token.
  bool NextToken();
  // Reads one byte into the current character; false (and character 0) at
  // the end of the input.
  bool ReadChar();
  // Appends one record per declared name to List.
  void ParseParameters(TEasyParameterList& List);

  uint8_t Token = ptComment;
  std::string RawText;    // the token with the blanks before it, at most 255 characters
  std::string TokenText;  // at most 255 characters
  double NumberValue = 0;
  char Current = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  std::string LineText;

private:
  [[noreturn]] void Fail(int32_t Code, const std::string& Text) const;
  // Raises the error for a missing Expected token unless Token is it.
  void Expect(uint8_t Expected) const;
  void Append(char Ch);
  void ScanName();
  void ScanNumber();
  void ScanQuoted();
  void ScanOperator();
  void ParseGroup(TEasyParameterList& List);
  void ParseDimensions(TEasyParameter& Param);

  TStream& FInput;
  bool FAtEnd = false;
  TEasyContext FContext;
};

// Parses a whole parameter text from its first token (an empty text fails
// with 102: callers skip empty texts).
void ParseEasyParameters(std::string_view Text, TEasyParameterList& List);

// The next token of S from the 1-based position Pos, which moves past it:
// 5 ":", 6 ";", 14 "=", 8 a name, 21 a number with at most one ".", 22 a
// time (digits with ":"), 23 a date (digits with exactly two "."), 0 for any
// other number form; 29 a text in single or double quotes, given without
// them (0 when the closing quote is missing); 0 at the end, or for any other
// character (Pos then stays on it).  Blanks and tabs before the token are
// skipped.  TokenText is cut to MaxLength (0 to 255) characters.
uint8_t ScanEasyToken(std::string_view S, int32_t& Pos, std::string& TokenText, int32_t MaxLength = 255);
// The value of a token of ScanEasyToken: 21 the number ("." as decimal
// point), 22 the minutes of the day, 23 the day number of the date; 0 for a
// time or date that is not valid.  Raises EConvertError for a number that
// cannot be read and for any other token ("Unknown token").
double EasyTokenToFloat(std::string_view TokenText, uint8_t Token);
