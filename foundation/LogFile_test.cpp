/*
 * Runs the log on real files in a temporary folder and checks which names remain there and what
 * the files hold. The fixture supplies a log and a clock that moves only when a test advances it,
 * so time stamps can be compared as literal text. Tests prepare or write numbered files, call
 * OpenNextLogFile, and then compare the folder's names or a file's bytes.
 */
#include "foundation/LogFile.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSearch.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

class LogFileTest : public ::testing::Test {
protected:
  // The clock starts two seconds before midnight on a leap day, so a small advance reaches 1
  // March.
  LogFileTest() : FClock(ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(23, 59, 58, 0))) {
    SetTimeSource(&FClock);
    // Level stays at 0, so a test that writes lines of higher levels has to raise it first.
    FLog.FileName = FDir / "pm.log";
    FLog.SizeLimit = 1000;
    FLog.Generations = 3;
  }
  // The members are destroyed after this body, so the time source must be taken out here or it
  // would point to a dead FClock.
  ~LogFileTest() override { SetTimeSource(nullptr); }

  std::string NumberedName(int32_t Number) { return FDir / Format("pm%.4d.log", {Number}); }

  // The ASSERT macros need a function returning void, and they leave only this helper, not the
  // calling test.
  void WriteFile(const std::string& Name, const std::string& Content) {
    TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Write, TFileShare::Exclusive, TFileDisposition::CreateAlways));
    ASSERT_TRUE(file.IsValid());
    if (!Content.empty()) {
      ASSERT_EQ(SysWriteAt(file.Get(), Content.data(), int32_t(Content.size()), 0), int32_t(Content.size()));
    }
  }

  std::string ReadFile(const std::string& Name) {
    // DenyNone matters because some tests read a file that the log still holds open for writing.
    TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
    EXPECT_TRUE(file.IsValid()) << Name;
    // At most 4096 bytes come back, enough for the few lines a test writes.
    std::string content(4096, '\0');
    int32_t n = SysReadAt(file.Get(), content.data(), int32_t(content.size()), 0);
    // A failed read also gives "", so the EXPECT above is what tells a missing file from an empty
    // one.
    content.resize(n > 0 ? size_t(n) : 0);
    return content;
  }

  // The names in the folder, in search order.
  std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    TFileSearch search;
    if (search.FindFirst(FDir / "*", 0)) {
      do names.push_back(search.Found().Name);
      while (search.FindNext());
    }
    return names;
  }

  // Declared before FLog and so destroyed after it: the log closes its file while the folder
  // object still exists.
  TTempDir FDir;
  TManualTimeSource FClock;
  TcvLogFile FLog;
};

TEST_F(LogFileTest, NamesPutTheNumberBetweenBaseAndExtension) {
  EXPECT_EQ(NumberedLogFileName(FLog, "0042"), FDir / "pm0042.log");
  EXPECT_EQ(LogFileNumberPart("pm0042.log"), "0042");
  // A dot in the folder name is not taken for the start of an extension.
  EXPECT_EQ(LogFileNumberPart("/x.y/pm0042"), "0042");
  // A name shorter than four characters comes back whole.
  EXPECT_EQ(LogFileNumberPart("ab.log"), "ab");
}

TEST_F(LogFileTest, NextFileKeepsGenerationsAndRenumbersAfter9999) {
  struct Case {
    int16_t Generations;
    std::vector<int32_t> Present;
    std::vector<std::string> Expected;
  };
  // With 3 generations, files 1 to 5 lose 1, 2 and 3, and the new one is 6. Files 17, 9998 and
  // 9999 lose 17; as 10000 is out of range, the other two become 1 and 2 and the new one 3. When
  // nothing is kept, numbering restarts at 1, and 0 generations act like 1.
  const Case cases[] = {
      {3, {1, 2, 3, 4, 5}, {"pm0004.log", "pm0005.log", "pm0006.log"}},
      {2, {9999}, {"pm0001.log", "pm0002.log"}},
      {3, {17, 9998, 9999}, {"pm0001.log", "pm0002.log", "pm0003.log"}},
      {1, {1, 2}, {"pm0001.log"}},
      {0, {7}, {"pm0001.log"}},
      {4, {}, {"pm0001.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Generations);
    // A folder of its own for each case, so no files carry over to the next.
    TTempDir dir;
    TcvLogFile log;
    log.FileName = dir / "pm.log";
    log.Generations = c.Generations;
    for (int32_t n : c.Present) WriteFile(dir / Format("pm%.4d.log", {n}), "old " + IntToStr(n));
    OpenNextLogFile(log);
    std::vector<std::string> names;
    TFileSearch search;
    if (search.FindFirst(dir / "*", 0)) {
      do names.push_back(search.Found().Name);
      while (search.FindNext());
    }
    EXPECT_EQ(names, c.Expected);
    // The last expected name is the new file; text here would mean that an old file had been
    // continued.
    EXPECT_EQ(ReadFile(dir / c.Expected.back()), "");
  }
}

// The contents identify the files after renaming, which the names alone could not do.
TEST_F(LogFileTest, RenumberingKeepsTheOrderOfTheKeptFiles) {
  FLog.Generations = 3;
  WriteFile(NumberedName(9998), "older");
  WriteFile(NumberedName(9999), "newer");
  OpenNextLogFile(FLog);
  EXPECT_EQ(ReadFile(NumberedName(1)), "older");
  EXPECT_EQ(ReadFile(NumberedName(2)), "newer");
  EXPECT_EQ(ReadFile(NumberedName(3)), "");
}

TEST_F(LogFileTest, OtherFilesOfTheFolderAreLeftAlone) {
  FLog.Generations = 1;
  // Near misses of the pattern: a letter among the digits, number 0, five digits, another
  // extension, another base name. With one generation, anything wrongly matched would be deleted.
  for (const char* name : {"pm00a1.log", "pm0000.log", "pm12345.log", "pm0001.txt", "xx0001.log"})
    WriteFile(FDir / name, "keep");
  WriteFile(NumberedName(4), "gone");
  OpenNextLogFile(FLog);
  EXPECT_EQ(FolderNames(),
            (std::vector<std::string>{"pm0000.log", "pm0001.log", "pm0001.txt", "pm00a1.log", "pm12345.log", "xx0001.log"}));
}

// Levels 3 and 4 exceed the log's 2 and leave no line. Level 0 has four blanks where the others
// have a name, which keeps the stamps aligned.
TEST_F(LogFileTest, LinesOfFormat0CarryLevelNameAndStamp) {
  FLog.Level = 2;
  OpenNextLogFile(FLog);
  FClock.Advance(1234);  // 23:59:59.234
  for (int32_t level = 0; level <= 4; ++level) WriteLogLine(FLog, level, "Page Manager", "line %d", {level});
  FClock.Advance(1000);  // into the next day, 1 March
  WriteLogLine(FLog, 1, "Page Manager", "Storage \"%s\" opened.", {std::string("a.dat")});
  CloseLogFile(FLog);
  EXPECT_EQ(ReadFile(NumberedName(1)),
            "    2024-02-29 23:59:59.234 line 0\r\n"
            "ERR 2024-02-29 23:59:59.234 line 1\r\n"
            "War 2024-02-29 23:59:59.234 line 2\r\n"
            "ERR 2024-03-01 00:00:00.234 Storage \"a.dat\" opened.\r\n");
}

// Format and expected text go through Utf8ToAnsi while the argument is wide, so this also covers
// its conversion to the single-byte code page.
TEST_F(LogFileTest, LinesOfFormat1CarrySourceAndAreSingleByte) {
  FLog.LineFormat = 1;
  FLog.Level = 4;
  OpenNextLogFile(FLog);
  const std::u16string arg = Utf8ToWide("für");
  WriteLogLine(FLog, 3, "Page Manager", Utf8ToAnsi("Größe %s"), {arg});
  CloseLogFile(FLog);
  EXPECT_EQ(ReadFile(NumberedName(1)), Utf8ToAnsi("29.02.2024 23:59:58;3;Page Manager;Größe für\r\n"));
}

// A line is 4 + 23 + 1 + 6 + 2 = 36 bytes. One line leaves the file below 60, two make 72, so a
// file may pass the limit but no line is split.
TEST_F(LogFileTest, LineThatReachesTheLimitEndsTheFile) {
  FLog.SizeLimit = 60;
  FLog.Generations = 2;
  FLog.Level = 4;
  OpenNextLogFile(FLog);
  // Each line is 36 bytes: the second reaches the limit, the third starts
  // file 2, the fifth file 3, which drops file 1.
  for (int32_t i = 1; i <= 5; ++i) WriteLogLine(FLog, 0, "", "line %d", {i});
  CloseLogFile(FLog);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"pm0002.log", "pm0003.log"}));
  EXPECT_EQ(ReadFile(NumberedName(2)),
            "    2024-02-29 23:59:58.000 line 3\r\n    2024-02-29 23:59:58.000 line 4\r\n");
  EXPECT_EQ(ReadFile(NumberedName(3)), "    2024-02-29 23:59:58.000 line 5\r\n");
}

TEST_F(LogFileTest, OpenFileDeniesOtherWriters) {
  OpenNextLogFile(FLog);
  // This open denies nothing itself, so the refusal comes from the log's own share mode.
  EXPECT_EQ(SysOpenFile(NumberedName(1), TFileAccess::Write, TFileShare::DenyNone, TFileDisposition::OpenExisting),
            InvalidFileHandle);
  EXPECT_EQ(SysGetLastError(), ERROR_SHARING_VIOLATION);
  TFileHandleOwner reader(SysOpenFile(NumberedName(1), TFileAccess::Read, TFileShare::DenyNone,
                                      TFileDisposition::OpenExisting));
  EXPECT_TRUE(reader.IsValid());
}

TEST_F(LogFileTest, FileThatCannotBeMadeRaises) {
  FLog.FileName = FDir / "missing/pm.log";
  try {
    OpenNextLogFile(FLog);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message names the numbered file, not the configured one.
    EXPECT_EQ(e.Message(), AnsiToWide("Cannot create log file \"" + (FDir / "missing/pm0001.log") + "\""));
  }
  EXPECT_EQ(FLog.Handle, InvalidFileHandle);
  // Without a file, lines are dropped rather than failing the caller.
  FLog.Level = 4;
  WriteLogLine(FLog, 0, "", "dropped", {});
}

}  // namespace
