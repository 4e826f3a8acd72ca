/*
 * Writes log lines into a series of numbered files and limits how many are kept. WriteLogLine
 * filters by level, builds the line and, once the current file has reached its size limit, lets
 * OpenNextLogFile delete the oldest files and start the next number. BytesWritten is both the size
 * tested against the limit and the offset of the next write. WriteLogLine does not open the first
 * file: until OpenNextLogFile has succeeded, lines are dropped.
 */
#include "foundation/LogFile.h"

#include <algorithm>
#include <vector>

#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/FileSearch.h"

namespace {

constexpr int32_t kHighestNumber = 9999;

struct TNumberedFile {
  int32_t Number;
  std::string Name;  // without the folder
};

std::string LogFolder(const TcvLogFile& Log) {
  std::string dir, base, ext;
  SplitShortFileName(Log.FileName, dir, base, ext);
  return dir;
}

// The number of a four-character part made of decimal digits only, or 0.
int32_t ParseNumberPart(std::string_view Part) {
  if (Part.size() != 4) return 0;
  int32_t number = 0;
  for (char c : Part) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The files of the log's series present in its folder, oldest first.
std::vector<TNumberedFile> ListNumberedFiles(const TcvLogFile& Log) {
  std::vector<TNumberedFile> files;
  TFileSearch search;
  if (search.FindFirst(NumberedLogFileName(Log, "????"), 0)) {
    do {
      const std::string& name = search.Found().Name;
      int32_t number = ParseNumberPart(LogFileNumberPart(name));
      // The search pattern also admits names with letters in the number's place; these, and number
      // 0000, are not part of the series and so are never deleted.
      if (number > 0) files.push_back({number, name});
    } while (search.FindNext());
  }
  search.FindClose();
  std::sort(files.begin(), files.end(), [](const TNumberedFile& A, const TNumberedFile& B) {
    return A.Number != B.Number ? A.Number < B.Number : A.Name < B.Name;
  });
  return files;
}

// Padded to four digits, 7 as "0007", because ParseNumberPart accepts no other length.
std::string NumberText(int32_t Number) { return Format("%.4d", {Number}); }

// Every name is three characters wide, which keeps the columns of the log aligned.
const char* LevelName(int32_t Level) {
  switch (Level) {
    case 1: return "ERR";
    case 2: return "War";
    default: return "   ";
  }
}

std::string BuildLine(const TcvLogFile& Log, int32_t Level, std::string_view Source, std::string_view Fmt,
                      TFormatArgs Args) {
  const TDateTime now = Now();
  // Format 0 has a fixed date pattern and leaves Source out. The other format follows the date and
  // time settings and separates date, level, source and text with semicolons.
  if (Log.LineFormat == 0) {
    return std::string(LevelName(Level)) + " " + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", now) + " " +
           Format(Fmt, Args) + "\r\n";
  }
  const TFormatSettings& settings = FormatSettings();
  std::u16string line = FormatDateTimeW(AnsiToWide(settings.ShortDateFormat + " " + settings.LongTimeFormat), now);
  line.append(u";").append(IntToStrW(Level)).append(u";").append(AnsiToWide(Source)).append(u";");
  line.append(FormatW(AnsiToWide(Fmt), Args)).append(u"\r\n");
  return WideToAnsi(line);
}

}  // namespace

TcvLogFile::~TcvLogFile() { CloseLogFile(*this); }

std::string NumberedLogFileName(const TcvLogFile& Log, std::string_view NumberText) {
  std::string dir, base, ext;
  SplitShortFileName(Log.FileName, dir, base, ext);
  return dir + base + std::string(NumberText) + ext;
}

std::string LogFileNumberPart(std::string_view Name) {
  std::string dir, base, ext;
  SplitShortFileName(Name, dir, base, ext);
  const std::string stem = dir + base;
  return stem.size() <= 4 ? stem : stem.substr(stem.size() - 4);
}

void CloseLogFile(TcvLogFile& Log) {
  if (Log.Handle != InvalidFileHandle) SysCloseFile(Log.Handle);
  // Marking the handle invalid makes a second call harmless, such as the destructor's after an
  // explicit close.
  Log.Handle = InvalidFileHandle;
}

void OpenNextLogFile(TcvLogFile& Log) {
  // The file being replaced must not stay open: it may be one to delete.
  CloseLogFile(Log);
  const std::string folder = LogFolder(Log);
  std::vector<TNumberedFile> files = ListNumberedFiles(Log);
  // One place is left for the file about to be created, and Generations below 1 counts as 1. With
  // 3 generations and files 4 to 7, keep is 2: files 4 and 5 go, 8 is created, and 6, 7 and 8
  // remain.
  const size_t keep = size_t(std::max<int16_t>(Log.Generations, 1)) - 1;
  size_t first = files.size() > keep ? files.size() - keep : 0;
  // Failures to delete or rename are ignored: an old file left over only
  // costs room.
  for (size_t i = 0; i < first; ++i) SysDeleteFile(folder + files[i].Name);
  files.erase(files.begin(), files.begin() + first);

  int32_t number = files.empty() ? 1 : files.back().Number + 1;
  if (number > kHighestNumber) {
    // The remaining files move down to 1, 2 and so on: 9998 and 9999 become 1 and 2, and the new
    // file is 3. Going from the oldest up, a target number is either unused or was vacated by an
    // earlier move.
    for (size_t i = 0; i < files.size(); ++i) {
      const int32_t renumbered = int32_t(i) + 1;
      if (files[i].Number != renumbered)
        SysMoveFile(folder + files[i].Name, NumberedLogFileName(Log, NumberText(renumbered)));
    }
    number = int32_t(files.size()) + 1;
  }

  const std::string name = NumberedLogFileName(Log, NumberText(number));
  bool created;
  {
    // Creates the file empty, then closes it at the end of the block; the exclusive handle would
    // otherwise block the second opening, which lets others read the log while it is written.
    TFileHandleOwner fresh(SysOpenFile(name, TFileAccess::ReadWrite, TFileShare::Exclusive,
                                       TFileDisposition::CreateAlways));
    created = fresh.IsValid();
  }
  if (created)
    Log.Handle = SysOpenFile(name, TFileAccess::ReadWrite, TFileShare::DenyWrite, TFileDisposition::OpenExisting);
  if (Log.Handle == InvalidFileHandle) throw Exception(Format("Cannot create log file \"%s\"", {name}));
  // The new file is empty, so writing starts again at offset 0.
  Log.BytesWritten = 0;
}

void WriteLogLine(TcvLogFile& Log, int32_t Level, std::string_view Source, std::string_view Format,
                  TFormatArgs Args) {
  // A higher level is less important: a log at level 1 keeps errors and drops warnings, which are
  // level 2.
  if (Log.Level < Level) return;
  const std::string line = BuildLine(Log, Level, Source, Format, Args);
  // Tested before writing, so a line is never split and a file may exceed the limit by its last
  // line: with a limit of 1000 and 990 bytes written, a line of 50 still goes in, and the next one
  // opens a new file.
  if (Log.Handle != InvalidFileHandle && Log.BytesWritten >= Log.SizeLimit) {
    CloseLogFile(Log);
    OpenNextLogFile(Log);
  }
  if (Log.Handle == InvalidFileHandle || line.size() > size_t(INT32_MAX)) return;
  const int32_t written = SysWriteAt(Log.Handle, line.data(), int32_t(line.size()), Log.BytesWritten);
  // A failed write leaves the offset unchanged, so the next line goes to the same place.
  if (written > 0) Log.BytesWritten += written;
}
