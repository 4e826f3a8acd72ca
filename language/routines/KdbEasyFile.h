// The text files of KestrelPL programs: files read and written through
// numbered handles by Reset, Rewrite, TAppend, Write, Writeln, Read,
// ReadLn, EoT, Close and NHandles.  The name "RAMTEXT" (any case) is no
// file: it addresses the RAM text under the fixed handle 255.
//
// One handle table serves the process and is used only by the thread that
// runs the language (no lock).  Handle = entry index + 1; entry 254 is never
// used for a file, so 255 always means the RAM text.  A closed file's entry
// stays empty and is not given again until the table holds 1000 entries.
//
// Every failure raises EKdbEngine: 1 opening, 2 reading, 3 writing, 10
// closing (the file name as detail), 37 for an unknown handle (no detail),
// and the RAM text's own status (detail "RAMTEXT").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"

constexpr int32_t RamTextHandle = 255;

// Character encodings of a text file.  A single byte is a Windows-1252
// character both ways: a text's character without a byte is written "?".
constexpr uint8_t EasyFileAnsi = 0;      // one byte a character; Ctrl-Z dropped when reading
constexpr uint8_t EasyFileOem = 1;       // one byte, OEM to ANSI and back
constexpr uint8_t EasyFileBytes = 2;     // one byte a character
constexpr uint8_t EasyFileUtf16 = 3;     // two bytes a character, little-endian
constexpr uint8_t EasyFileUtf16Alt = 4;  // as 3

// Open modes.
constexpr uint8_t EasyFileCreate = 0;  // replaces an existing file; others may read
constexpr uint8_t EasyFileRead = 1;    // shared reading, others may not write
constexpr uint8_t EasyFileAppend = 2;  // read-write from the end, others may not write
                                       // any other value: reading, others may do anything

class TKdbEasyFile : public TObject {
public:
  // Opens Name (raises 1 when it cannot).
  TKdbEasyFile(std::string Name, uint8_t Encoding, uint8_t Mode);
  // Closes the file; a failure is not raised here (see Close).
  ~TKdbEasyFile() override;
  TKdbEasyFile(const TKdbEasyFile&) = delete;
  TKdbEasyFile& operator=(const TKdbEasyFile&) = delete;

  // Up to Count characters (below 1: all that are left).
  std::u16string ReadText(int32_t Count);
  // One line without its break: CR LF, LF or a lone CR ends it.
  std::u16string ReadLine();
  void WriteText(std::u16string_view S);
  bool Eof();
  // Closes the file; raises 10 when the system refuses.
  void Close();
  const std::string& Name() const { return FName; }

private:
  // The next character; false at the end of the file.
  bool ReadChar(char16_t& Ch);
  bool ReadByte(uint8_t& B);
  int64_t Size();
  int CharWidth() const { return FEncoding >= EasyFileUtf16 ? 2 : 1; }

  std::string FName;
  uint8_t FEncoding;
  TFileHandle FHandle = InvalidFileHandle;
  int64_t FPosition = 0;
  std::vector<uint8_t> FBuffer;  // bytes read ahead from FBufferStart
  int64_t FBufferStart = 0;
  std::string FScratch;  // bytes of a text being written
};

// The handle of a new file or of the RAM text (mode 1 resets it, modes 0
// and 2 empty it).
int32_t OpenTextFile(const std::string& Name, uint8_t Encoding, uint8_t Mode);
// Handles are 64-bit as the language passes them: only 255 is the RAM
// text; any other value is looked up by its low 32 bits.
std::u16string ReadTextFile(int64_t Handle, int32_t Count);
std::u16string ReadTextFileLine(int64_t Handle);
void WriteTextFile(int64_t Handle, std::u16string_view S);
// S followed by CR LF.
void WriteTextFileLine(int64_t Handle, std::u16string_view S);
// 1 at the end of the file, else 0.
int32_t TextFileEof(int64_t Handle);
void CloseTextFile(int64_t Handle);
// 100 less the open files: the value of NHandles.
int32_t CountFreeTextHandles();
// Bytes of a file, characters of the RAM text, -1 when there is no file.
int64_t GetTextFileSize(const std::string& Name);
// The file of a handle; raises 37 for none.
TKdbEasyFile& GetTextFile(int32_t Handle);
// Closes every file and empties the table (process end and tests).
void ResetTextFiles();
