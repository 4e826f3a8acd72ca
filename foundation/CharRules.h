// The engine's character rules: printable and name characters, Latin-1 case
// mapping, the OEM/ANSI conversion of old tables and German letters spelt in
// ASCII.
//
// Single-byte characters are Windows-1252; OEM characters are code page 850
// as the old tables stored them, converted by the engine's own fixed tables,
// not the operating system's.  The UTF-16 twins (suffix W) leave characters
// from 256 up alone and never count them as letters, digits or name
// characters; ÿ and Ÿ are U+00FF and U+0178 there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Above 31.
bool IsPrintableChar(char Ch);
bool IsPrintableCharW(char16_t Ch);
bool IsDigitChar(char Ch);
bool IsDigitCharW(char16_t Ch);
// After UpCaseLatin1: "A" to "Z", Ä, Ö, Ü, ß.
bool IsGermanLetter(char Ch);
bool IsGermanLetterW(char16_t Ch);
// After UpCaseLatin1: "-", "0" to "9", "@" to "Z", "_", Ä, Ö, Ü, ß.
bool IsNameChar(char Ch);
bool IsNameCharW(char16_t Ch);

// "a" to "z", 224 to 246 and 248 to 254 minus 32; ÿ to Ÿ.
char UpCaseLatin1(char Ch);
char16_t UpCaseLatin1W(char16_t Ch);
// "A" to "Z", 192 to 214 and 216 to 222 plus 32; Ÿ to ÿ.
char LowCaseLatin1(char Ch);
char16_t LowCaseLatin1W(char16_t Ch);
// "a" to "z" only.
char16_t UpCaseAsciiW(char16_t Ch);

void MakeUpper(std::string& S);
void MakeUpperShort(std::string& S);
void MakeUpperW(std::u16string& S);
void MakeLowerW(std::u16string& S);

// The byte a UTF-16 unit is kept as in single-byte text: a Windows-1252
// character its byte, any other unit below 256 (the controls 0x80 to 0x9F
// that no Windows-1252 byte shows) its own value, the rest '?'.
uint8_t WideCharToSingleByte(char16_t Ch);

char OemToAnsiChar(char Ch);
char AnsiToOemChar(char Ch);
// In place.  The UTF-16 forms convert each character as the single byte
// it is kept as (WideCharToSingleByte) and read the result as Windows-1252;
// a character no single byte shows stays.
void OemToAnsiShort(std::string& S);
void OemToAnsiStr(std::string& S);
// A null-terminated text (nullptr does nothing).
void OemToAnsiPChar(char* P);
void OemToAnsiW(std::u16string& S);
void AnsiToOemShort(std::string& S);
void AnsiToOemStr(std::string& S);
void AnsiToOemW(std::u16string& S);

// "-" to nothing, Ä and ä to "AE", Ö and ö to "OE", Ü and ü to "UE", ß to
// "SS", any other character unchanged.
std::string GermanLetterToAscii(char Ch);
// GermanLetterToAscii over S, at most 10 characters (dBase field names).
std::string GermanLettersToAscii(std::string_view S);
