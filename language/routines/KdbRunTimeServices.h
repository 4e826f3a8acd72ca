// Small run-time services of KestrelPL programs: CGI output to the
// process's standard output, the directory operations behind the built-ins
// that change, make and remove directories, and the table named by a
// built-in's first argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "language/code/ByteCode.h"

class TKdbDbContext;

// The one CGI output of the program: takes a zero-ended single-byte text;
// false with the platform's last error (SysGetLastError) when the text was
// not written.
using TCgiOutput = bool (*)(const char* Text);

// Installs the output (null: texts go nowhere).
void SetCgiOutput(TCgiOutput Output);
// The writer to standard output, flushed after each text.
bool CgiStdOutWriter(const char* Text);
// Installs the standard-output writer (start-up); ResetCgiOutput removes it
// (tests).
void InstallCgiOutput();
void ResetCgiOutput();

// The writers answer as the language's file routines do: 0 when every text
// was written (or went nowhere), 1 when the output refused access, 2 when
// it failed otherwise; the last failure counts.
//
// Texts are cut to 255 characters.
int32_t CgiWrite(std::string_view Text);
// CgiWrite, then a carriage return and line feed.
int32_t CgiWriteLn(std::string_view Text);
// Each character as its HTML text, one output call per character.
int32_t CgiWriteHtm(std::string_view Text);

// 0 done, 1 not found, 2 access denied, 3 any other failure.
int32_t ChangeDir(const std::u16string& Path);
// 0 done, 1 already there, 2 any other failure, 3 access denied.
int32_t MakeDir(const std::u16string& Path);
// 0 done, 1 not empty, 2 not found, 3 access denied, 4 any other failure.
int32_t RemoveDir(const std::u16string& Path);

// The table the code of a built-in's first argument names: a table literal
// gives its table and Kind 4, a field its table and Kind 1, a field path
// the context's current table and Kind 1; anything else 0 and Kind 0.
int16_t TableOfFirstArgument(const TKdbDbContext* Context, const TKdbCode& Code, int32_t& Kind);
