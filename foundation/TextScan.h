// Text scanning and literal reading shared by the language's coder and
// module compiler, the relation and link layers and the SQL engine: blanks,
// names, numbers, paths and tokens of source texts, table names, literal
// texts as numbers and engine values, identifier replacement and link texts.
//
// Positions are 1-based and passed by reference: a routine reads from the
// position and leaves it after what it consumed.  No routine reads outside
// its text, whatever position it is given (a position below 1 counts as
// 1).  Three kinds of text occur: short strings (the routines named Short,
// or taking a short string, deliver at most 255 characters), strings of
// single-byte characters and wide strings.
//
// Blanks are the space and the tab.  Name characters are those of
// IsNameChar: "-", "0" to "9", "@" to "Z", "_" and the German letters,
// compared after upper-casing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TKdbVariant;

// Token kinds of NextTextToken.
constexpr int32_t tkOther = 0;
constexpr int32_t tkPunctuation = 1;  // one of ! $ + , - . : ; ?
constexpr int32_t tkIdentifier = 2;
constexpr int32_t tkString = 3;
constexpr int32_t tkNumber = 4;

void SkipBlanks(std::string_view S, int32_t& Pos);
inline void SkipBlanksShort(std::string_view S, int32_t& Pos) { SkipBlanks(S, Pos); }
void SkipBlanksW(std::u16string_view S, int32_t& Pos);

// Reads decimal digits; a digit is added (Value * 10 + digit) only while the
// value is below 6500, so it never exceeds 64999, but every digit is
// consumed: 70000 gives 7000.  No digit gives 0.
void ReadSmallNumber(std::string_view S, int32_t& Pos, uint16_t& Value);
inline void ReadWordNumber(std::string_view S, int32_t& Pos, uint16_t& Value) { ReadSmallNumber(S, Pos, Value); }
// Reads decimal digits; the value stops growing at 2,147,483,647.
void ReadIntNumber(std::string_view S, int32_t& Pos, int32_t& Value);
// Reads ".", "0" to "9", ":" and "_"; a last "." is not taken (the position
// stays on it), so a date at the end of a sentence keeps its full stop.
void ReadNumberText(std::u16string_view S, int32_t& Pos, std::u16string& Text);

// Each of the name readers below drops trailing characters that are not
// name characters (the extra character, a "."), and the position goes back
// with them, so they are read again by the next step.  An Extra of 0 adds
// nothing.
//
// Skips blanks, then reads name characters and Extra.
void ReadNameWord(std::string_view S, char Extra, int32_t& Pos, std::string& Name);
// Reads name characters and Extra.
void ReadNameCharsW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name);
// Skips blanks, then ReadNameCharsW.
void ReadNameWordW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name);
// Skips blanks.  A text in single or double quotes gives the characters up
// to the closing quote, and the position is left on the closing quote (past
// the end when there is none); otherwise name characters, "." and Extra.
void ReadNameToken(std::string_view S, char Extra, int32_t& Pos, std::string& Name);
void ReadNameTokenAnsi(std::string_view S, char Extra, int32_t& Pos, std::string& Name);
void ReadNameTokenW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name);
// Skips blanks, then reads name characters, ":", "\", "/" and ".".
void ReadPathToken(std::string_view S, int32_t& Pos, std::string& Path);
void ReadPathTokenW(std::u16string_view S, int32_t& Pos, std::u16string& Path);

// Skips blanks and reads one token; its kind is the result.  At the end:
// tkOther and an empty text.  A punctuation character: tkPunctuation.  A
// quote: tkString with the text up to the closing quote, the position left
// on it.  A letter (German letters too): tkIdentifier with the name
// characters.  A digit: tkNumber as ReadNumberText reads it.  Anything else:
// tkOther with that one character.
int32_t NextTextToken(std::u16string_view S, int32_t& Pos, std::u16string& Token);
// The same with the token as a single-byte short string.
int32_t NextTextTokenShort(std::u16string_view S, int32_t& Pos, std::string& Token);

// 1 to 40 characters; the first a letter "A" to "Z", "a" to "z" or one of
// Ä Ö Ü ä ö ü ß, the others letters of the same kind, digits, "_" or "-".
bool IsValidTableName(std::string_view Name);

// A literal text of the language or of SQL as an engine value, by the
// characters ".", ":" and "_" it holds: with "_" a time stamp (DateTime),
// else with exactly two "." a date (Date), else with ":" a time (Time),
// else a whole number (Integer) or a real number (Real).  0, or
// -KdbErrorNoTimeStamp for a date or time that is not valid,
// -KdbErrorIncomplete for three or more ".", -KdbErrorNotANumber for no
// number at all; V is empty after a failure.
int32_t TextToVariant(std::u16string_view Text, TKdbVariant& V);
// A number typed by a user as a key value: 1 with Int set for an integer
// (and for a date: two "." give its day number), 0 with Real set for a real
// number (and for a time or a time stamp, with "_" or ":": day number plus
// the fraction of the day); -KdbErrorNoTimeStamp for a date or time that is
// not valid, -KdbErrorIncomplete for three or more ".", -KdbErrorNotANumber
// for no number at all.
int32_t TextToKeyNumber(std::u16string_view Text, double& Real, int64_t& Int);

// Options of ReplaceIdentifier: riIgnoreCase compares without regard to
// the case of ASCII letters, as column names are found; riQuotedNames also
// takes a text in double quotes for a name, as SQL does.
enum TReplaceIdentifierOption : uint32_t { riIgnoreCase = 1, riQuotedNames = 2 };

// Text with every identifier token (NextTextToken kind tkIdentifier) that
// equals Identifier exactly (case counts) replaced by Replacement; all
// other characters, blanks and quoted texts included, stay as they are.
// Options (TReplaceIdentifierOption) widen what equals Identifier.
std::u16string ReplaceIdentifier(std::u16string_view Text, std::u16string_view Identifier,
                                 std::u16string_view Replacement, uint32_t Options = 0);

// " Table1[Column1]= Table2[Column2]".
std::u16string FormatAdlLink(std::u16string_view Table1, std::u16string_view Column1, std::u16string_view Table2,
                             std::u16string_view Column2);
// Splits one side of a link text as FormatAdlLink writes it: Side 1 the part
// before the "=", any other side the part after it.  Blanks before a side's
// table name and one "$" are passed over; the table name runs to the "[", the
// column text from there to the next "]" (or the end of the side).  Not an
// engine result: 0, -1 when the text holds no "=", -2 when the side
// holds no "[".
int32_t ParseLinkTarget(int32_t Side, std::u16string_view Text, std::u16string& TableName,
                        std::u16string& ColumnName);
