// The utility library's rotating log: text lines written to numbered files
// in one folder.
//
// The configured FileName is folder + base name + extension; the files
// written put a four-digit number (0001 to 9999) between base name and
// extension.  When the current file has taken SizeLimit bytes the next line
// starts a new file, and only the newest Generations files are kept.  A line
// is written only when its level is within the log's Level.
//
// A log has no lock of its own: its owner serialises the calls.  Its file is
// opened denying other writers, so two programs never write the same file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"

class TcvLogFile : public TObject {
public:
  TcvLogFile() = default;
  // Closes the file.
  ~TcvLogFile() override;
  TcvLogFile(const TcvLogFile&) = delete;
  TcvLogFile& operator=(const TcvLogFile&) = delete;

  std::string FileName;
  TFileHandle Handle = InvalidFileHandle;
  // 0: level name and time stamp; 1: date, time, level and source
  // separated by ";".
  uint8_t LineFormat = 0;
  // Lines of a level above it are not written; levels run from 0 to 4.
  int16_t Level = 0;
  int32_t SizeLimit = 0;
  // Bytes in the current file; 64 bits, so a line after a limit near the
  // 32-bit maximum cannot wrap it.
  int64_t BytesWritten = 0;
  // Files kept, at least 1.
  int16_t Generations = 1;
};

// Starts the next numbered file: deletes the oldest files until
// Generations - 1 remain, numbers the new one after the newest (renaming
// the kept files to 0001, 0002, ... when 9999 is passed) and opens it
// afresh.  Raises Exception "Cannot create log file "%s"" when the file
// cannot be created or opened; the log then has no open file.
void OpenNextLogFile(TcvLogFile& Log);
void CloseLogFile(TcvLogFile& Log);
// Writes one line when Level is within the log's level, starting the next
// file first when the current one has reached SizeLimit.  A log without an
// open file drops the line.
void WriteLogLine(TcvLogFile& Log, int32_t Level, std::string_view Source, std::string_view Format,
                  TFormatArgs Args);

// The file name of Log with NumberText between base name and extension.
std::string NumberedLogFileName(const TcvLogFile& Log, std::string_view NumberText);
// The last four characters of Name without its extension.
std::string LogFileNumberPart(std::string_view Name);
