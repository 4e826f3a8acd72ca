/*
 * Unit tests for TKdbServices, the per-session object that holds error state, log file, collation
 * driver, language objects, file systems and callbacks, and for the free functions on handle sets,
 * handle lists and key-part lists. The log tests run in a folder of their own under a frozen
 * clock, so whole lines can be compared with fixed text. Errors go in as positive numbers and are
 * read back negative; exceptions take the same path through RunKdbEntryPoint, which records them
 * in the services and returns the negative code. Messages are kept in the ANSI code page, which is
 * why expected texts with umlauts are converted or escaped.
 */
#include "foundation/KdbServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/LanguageDriver.h"
#include "foundation/LanguageServices.h"
#include "foundation/OSFileSystem.h"
#include "foundation/Precondition.h"
#include "foundation/SqlServices.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Binary mode keeps the CR LF pairs as they are on disk. A file that cannot be opened yields an
// empty string, so a missing log shows up in the callers as zero lines.
std::string ReadServiceFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at CR LF and drops the pairs. After the loop, start is just behind the last pair, so it
// equals the size only if the text ends with a line end: "a\r\nb" leaves start at 3 with size 4,
// which fails the check, and "b" is not returned.
std::vector<std::string> ReadLines(const std::string& Path) {
  std::vector<std::string> lines;
  std::string text = ReadServiceFile(Path);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// Services with a log folder of their own and a clock that stands still.
class ServicesTest : public ::testing::Test {
protected:
  // Members are built before this body runs, so the clock exists when its address becomes the
  // global time source. Connection 7 differs from session number 3 on purpose of the checks: log
  // names must carry the connection.
  ServicesTest() : FClock(ComposeDateTime(EncodeDate(2024, 3, 7), EncodeTime(9, 5, 3, 0))) {
    SetTimeSource(&FClock);
    FServices.SetPrivateDir(FDir.Path());
    FServices.SetConnectionId(7);
  }
  // The global pointer must be withdrawn before FClock is destroyed. Members then go in reverse
  // order, so FServices can still close an open log while FDir exists.
  ~ServicesTest() override { SetTimeSource(nullptr); }

  // The generation is padded to two digits: N = 1 gives KdbLog7_01.txt.
  std::string LogPath(int N) { return FDir / Format("KdbLog7_%.2d.txt", {N}); }
  // Time, level in 2 columns, category right-aligned in 20, then the text with no separator. The
  // 12 is a minimum width, so the 19 characters of the time stamp are not cut.
  static std::string LogLine(int Level, const std::string& Category, const std::string& Text) {
    return Format("%12s%2d%20s%s", {std::string("07.03.2024 09:05:03"), Level, Category, Text});
  }

  // The declaration order matters: the services are declared last and therefore destroyed first,
  // ahead of the clock and the folder.
  TTempDir FDir;
  TManualTimeSource FClock;
  TKdbServices FServices{3};
};

// ---------------------------------------------------------------------------
// Errors

TEST_F(ServicesTest, RecordsErrorsAndLogsAllButRecordNotFound) {
  // The log has to be open before the first error, or there would be no file to count lines in.
  ASSERT_EQ(FServices.SetLogLevel(4), 0);
  FServices.SetError(3, "x.dat");
  EXPECT_EQ(FServices.ErrorState(), 1);
  EXPECT_EQ(FServices.ErrorCode(), -3);
  EXPECT_EQ(FServices.ErrorArg(), "x.dat");
  EXPECT_EQ(FServices.GetErrorMessage(), "Fehler beim Schreiben in Datei \"x.dat\"");

  // "Already reported" leaves the earlier error as it is.
  FServices.SetError(9999, "other");
  EXPECT_EQ(FServices.ErrorCode(), -3);
  EXPECT_EQ(FServices.ErrorArg(), "x.dat");

  // Error 19 replaces the recorded error but adds no log line. With 9999 ignored as well, the file
  // holds just the opening line and the one for error 3.
  FServices.SetError(19, "");
  EXPECT_EQ(FServices.ErrorCode(), -19);
  EXPECT_EQ(FServices.GetErrorMessage(), "Datensatz nicht gefunden");

  std::vector<std::string> lines = ReadLines(LogPath(1));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], LogLine(2, "Error 3", "Fehler beim Schreiben in Datei \"x.dat\""));

  FServices.ClearError();
  EXPECT_EQ(FServices.ErrorState(), 0);
  EXPECT_EQ(FServices.ErrorCode(), 0);
  EXPECT_EQ(FServices.GetErrorMessage(), "");
}

// Numbers without a message are stored as -52, while the number passed in survives in the text,
// followed by the argument if there is one. Storing 0 unchanged would make a failed call look
// successful to anyone testing the code.
TEST_F(ServicesTest, CodesOutsideTheMessageTableNeverReadAsSuccess) {
  struct Case {
    int32_t Code;
    std::string Arg;
    std::string Message;
  } cases[] = {
      {0, "", "Unbekannter Fehler: 0"},
      {-3, "", "Unbekannter Fehler: -3"},
      {189, "x", "Unbekannter Fehler: 189: x"},
      {40000, "", "Unbekannter Fehler: 40000"},
  };
  for (const Case& c : cases) {
    FServices.SetError(c.Code, c.Arg);
    EXPECT_EQ(FServices.ErrorCode(), -52) << c.Code;
    EXPECT_EQ(FServices.GetErrorMessage(), c.Message);
  }
}

// The exception carries a positive number and a UTF-16 argument; the entry point turns them into a
// negative result and an ANSI argument.
TEST_F(ServicesTest, EntryPointsReportThroughTheServices) {
  // The return type must be spelled out: the body has no return statement, so void would be
  // deduced.
  TKdbResult result = RunKdbEntryPoint(FServices, []() -> TKdbResult {
    RaiseKdbEngineError(1, u"Größe.dat");
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(FServices.ErrorArg(), Utf8ToAnsi("Größe.dat"));
  EXPECT_EQ(FServices.GetErrorMessage(), Utf8ToAnsi("Kann Datei \"Größe.dat\" nicht öffnen"));
}

TEST_F(ServicesTest, SqlSyntaxErrorIsRecordedWithItsTextAndPlaceForced) {
  // Leaves an unforced positioned error behind, which would keep its source and place if the
  // syntax error did not override it.
  FServices.SetErrorAt(25, "a", false, "earlier", 3);
  const TKdbResult result = RunKdbEntryPoint(FServices, []() -> TKdbResult {
    // Error 7 at row 2, column 5. Columns count from 1: in "a = xy" the fifth character is the x,
    // and that column becomes ErrorPos.
    throw ESqlParser(7, 2, 5, "xy", "a = xy");
  });
  EXPECT_EQ(result, -7);
  EXPECT_EQ(FServices.ErrorCode(), -7);
  // \xFC is the ANSI byte for ü. The escape ends there because the following l is not a
  // hexadecimal digit.
  const std::string text = "SQL syntax error at row 2, column 5: Die Suchbedingung ist ung\xFCltig: xy";
  EXPECT_EQ(FServices.ErrorArg(), text);
  EXPECT_EQ(FServices.ErrorSource(), "a = xy");
  EXPECT_EQ(FServices.ErrorPos(), 5);
}

TEST_F(ServicesTest, FirstPositionedErrorKeepsItsSourceUnlessForced) {
  // Registers a test language core that keeps a list of the positioned errors passed on to it; the
  // end of the test checks that list.
  TTestLanguageCoreScope language;
  FServices.CreateCoderAndSolver();

  // The tab is stored as one blank, so the length is unchanged and position 3 still points at the
  // equals sign. State 2 marks an error with a position, where a plain one gives 1.
  FServices.SetErrorAt(25, "a", false, "x\t= 1", 3);
  EXPECT_EQ(FServices.ErrorState(), 2);
  EXPECT_EQ(FServices.ErrorCode(), -25);
  EXPECT_EQ(FServices.ErrorSource(), "x = 1");
  EXPECT_EQ(FServices.ErrorPos(), 3);

  // Without force the second positioned error is dropped whole: code, source and position stay
  // those of the first.
  FServices.SetErrorAt(41, "b", false, "other", 1);
  EXPECT_EQ(FServices.ErrorCode(), -25);
  EXPECT_EQ(FServices.ErrorSource(), "x = 1");

  FServices.SetErrorAt(41, "b", true, "forced", 2);
  EXPECT_EQ(FServices.ErrorCode(), -41);
  EXPECT_EQ(FServices.ErrorSource(), "forced");
  EXPECT_EQ(FServices.ErrorPos(), 2);

  // A plain error changes code and argument; the source stays.
  FServices.SetError(3, "f");
  EXPECT_EQ(FServices.ErrorCode(), -3);
  EXPECT_EQ(FServices.ErrorSource(), "forced");
  EXPECT_EQ(FServices.ErrorPos(), 2);

  // Positions outside the source are brought into it.
  FServices.SetErrorAt(25, "", true, "abc", -5);
  // Positions run from 0 to one past the last character: for "abc", -5 becomes 0 and 70000 becomes
  // 4.
  EXPECT_EQ(FServices.ErrorPos(), 0);
  FServices.SetErrorAt(25, "", true, "abc", 70000);
  EXPECT_EQ(FServices.ErrorPos(), 4);

  FServices.SetErrorAt(25, std::string(300, 'q'), true, "abc", 1);
  // Five entries for six positioned calls: the refused 41 is absent, and so is the plain error 3.
  // The 300-character argument arrives cut to 255.
  std::vector<std::pair<int32_t, std::string>> expected = {
      {25, "a"}, {41, "b"}, {25, ""}, {25, ""}, {25, std::string(255, 'q')}};
  EXPECT_EQ(language.Core().ReportedErrors, expected);
}

// ---------------------------------------------------------------------------
// Log

TEST_F(ServicesTest, LogOpensWithAFullLineAndLevel7OpensAs4) {
  // Levels above 4 are lowered to 4. Going from 0 to a higher level is what creates the file.
  EXPECT_EQ(FServices.SetLogLevel(7), 0);
  EXPECT_EQ(FServices.LogLevel(), 4);
  EXPECT_EQ(FServices.LogFileName(1), LogPath(1));
  std::vector<std::string> lines = ReadLines(LogPath(1));
  ASSERT_EQ(lines.size(), 1u);
  // Written out instead of built with LogLine, so the layout that helper assumes is itself
  // checked.
  EXPECT_EQ(lines[0], "07.03.2024 09:05:03 1            ServicesKestrelDB log file opened");
}

// A line is written if its level is not above the current one: at level 2, 3 is dropped while 2
// and 0 pass. The closing line has level 1 and still gets in, but a level 1 line after it does
// not.
TEST_F(ServicesTest, LinesAboveTheLevelAreNotWritten) {
  ASSERT_EQ(FServices.SetLogLevel(2), 0);
  FServices.Log(3, "Test", "too verbose");
  FServices.Log(2, "Test", "kept");
  FServices.Log(0, "Test", "always");
  ASSERT_EQ(FServices.SetLogLevel(0), 0);
  FServices.Log(1, "Test", "closed");
  std::vector<std::string> lines = ReadLines(LogPath(1));
  std::vector<std::string> expected = {
      LogLine(1, "Services", "KestrelDB log file opened"), LogLine(2, "Test", "kept"),
      LogLine(0, "Test", "always"), LogLine(1, "Services", "KestrelDB log file closed")};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(FServices.LogLevel(), 0);
}

// Going from 1 to 4 neither starts a new generation nor adds a line. Negative levels count as 0,
// and a second close does nothing, which leaves two lines: opened and closed.
TEST_F(ServicesTest, LevelChangesKeepTheOpenFile) {
  ASSERT_EQ(FServices.SetLogLevel(1), 0);
  EXPECT_EQ(FServices.SetLogLevel(9), 0);
  EXPECT_EQ(FServices.LogLevel(), 4);
  EXPECT_EQ(FServices.SetLogLevel(-2), 0);
  EXPECT_EQ(FServices.LogLevel(), 0);
  EXPECT_EQ(FServices.SetLogLevel(-2), 0);
  EXPECT_EQ(ReadLines(LogPath(1)).size(), 2u);
  EXPECT_FALSE(SysFileExists(LogPath(2)));
}

// Opening a log moves the older files up by one number and drops the one that would become the
// sixth. After six runs, 01 holds run 6, 05 holds run 2, and run 1 is gone.
TEST_F(ServicesTest, KeepsFiveGenerations) {
  for (int run = 1; run <= 6; ++run) {
    ASSERT_EQ(FServices.SetLogLevel(1), 0);
    FServices.Log(1, "Test", "run " + IntToStr(run));
    ASSERT_EQ(FServices.SetLogLevel(0), 0);
  }
  for (int n = 1; n <= 5; ++n) {
    std::vector<std::string> lines = ReadLines(LogPath(n));
    ASSERT_EQ(lines.size(), 3u) << n;
    // The newest run has the lowest number, hence 7 - n: file 1 holds run 6, file 5 holds run 2.
    EXPECT_EQ(lines[1], LogLine(1, "Test", "run " + IntToStr(7 - n))) << n;
  }
  EXPECT_FALSE(SysFileExists(LogPath(6)));
}

// The folder is not created on demand. The failure is returned and recorded with the full path,
// and the level stays 0, so later lines are not sent to a file that never opened.
TEST_F(ServicesTest, LogThatCannotBeCreatedIsError3) {
  FServices.SetPrivateDir(FDir / "missing");
  EXPECT_EQ(FServices.SetLogLevel(2), -3);
  EXPECT_EQ(FServices.LogLevel(), 0);
  EXPECT_EQ(FServices.ErrorCode(), -3);
  EXPECT_EQ(FServices.ErrorArg(), FDir / "missing/KdbLog7_01.txt");
}

TEST_F(ServicesTest, DestructionClosesTheLog) {
  {
    // Lives in an inner block so that its destructor has run before the file is read. Connection 8
    // keeps its file name apart from the fixture's.
    TKdbServices services(4);
    services.SetPrivateDir(FDir.Path() + "/");
    services.SetConnectionId(8);
    ASSERT_EQ(services.SetLogLevel(1), 0);
  }
  std::vector<std::string> lines = ReadLines(FDir / "KdbLog8_01.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], LogLine(1, "Services", "KestrelDB log file closed"));
}

// Until a folder is set, log names are bare. A backslash at the end counts as a delimiter too, so
// nothing is added to it; an explicit empty folder, unlike the initial state, selects the
// temporary one.
TEST(ServicesPrivateDirTest, GetsATrailingDelimiterAndDefaultsToTheTemporaryFolder) {
  TKdbServices services(1);
  EXPECT_EQ(services.PrivateDir(), "");
  EXPECT_EQ(services.LogFileName(2), "KdbLog0_02.txt");
  services.SetPrivateDir("/data/priv");
  EXPECT_EQ(services.PrivateDir(), "/data/priv/");
  services.SetPrivateDir("/data/priv\\");
  EXPECT_EQ(services.PrivateDir(), "/data/priv\\");
  services.SetPrivateDir("");
  EXPECT_EQ(services.PrivateDir(), SysGetTempPath());
}

// ---------------------------------------------------------------------------
// Language driver and collation

class DriverTest : public ::testing::Test {
protected:
  DriverTest() { FServices.SetDriverDir(KDB_DRIVER_DIR); }
  TKdbServices FServices{1};
};

// Testing and setting must refuse a driver with the same code and leave the session without one. A
// driver kept by mistake would turn the next case into -147.
TEST_F(DriverTest, RefusesDriversThatDoNotQualify) {
  TTempDir temp;
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // load is tried.
  std::ofstream(temp / "KdbLDr60.txt") << "no library";
  struct Case {
    std::string Dir;
    std::string Name;
    TKdbResult Expected;
  } cases[] = {
      {KDB_DRIVER_DIR, "old", -138},   // GetVersion answers 599
      {KDB_DRIVER_DIR, "nocw", -138},  // no CompareStrW
      {KDB_DRIVER_DIR, "none", -138},  // no such file
      {temp.Path(), "txt", -138},      // not a library
      {KDB_DRIVER_DIR, "bad", -159},   // the probe answers -2
  };
  for (const Case& c : cases) {
    FServices.SetDriverDir(c.Dir);
    EXPECT_EQ(FServices.TestLanguageDriver(c.Name), c.Expected) << c.Name;
    EXPECT_EQ(FServices.SetLanguageDriver(c.Name), c.Expected) << c.Name;
    EXPECT_EQ(FServices.DriverName(), "*");
    EXPECT_FALSE(FServices.HasLanguageDriver());
  }
}

TEST_F(DriverTest, NamesThatLeadIntoAnotherFolderAreRefused) {
  TTempDir temp;
  // A driver that loads, next to a folder named KdbLDr60.x, makes the path with "x/../" lead to a
  // real file. The -138 below therefore comes from the name and not from a missing file; plain
  // "rev" succeeds as the counter-check.
  ASSERT_EQ(CopyDiskFile(std::string(KDB_DRIVER_DIR) + "/KdbLDr60.rev", temp / "KdbLDr60.rev"), 0);
  ASSERT_TRUE(SysCreateDirectory(temp / "KdbLDr60.x"));
  FServices.SetDriverDir(temp.Path());
  EXPECT_EQ(FServices.TestLanguageDriver("x/../KdbLDr60.rev"), -138);
  EXPECT_EQ(FServices.TestLanguageDriver("x\\..\\KdbLDr60.rev"), -138);
  EXPECT_EQ(FServices.TestLanguageDriver("rev"), 0);
}

TEST_F(DriverTest, OneDriverPerSessionAndItDecidesTheOrder) {
  EXPECT_LT(FServices.CollateShort("a", "b", 0), 0);
  EXPECT_EQ(FServices.CollateShort("A", "a", 0), 0);

  // A successful test does not keep the driver: the session still has none and its name stays "*".
  EXPECT_EQ(FServices.TestLanguageDriver("rev"), 0);
  EXPECT_FALSE(FServices.HasLanguageDriver());
  EXPECT_EQ(FServices.DriverName(), "*");

  ASSERT_EQ(FServices.SetLanguageDriver("rev"), 0);
  EXPECT_EQ(FServices.DriverName(), "rev");
  // Setting the same name again is accepted. Another name gives -147 before its file is judged,
  // even when only tested: "bad" would otherwise answer -159.
  EXPECT_EQ(FServices.SetLanguageDriver("rev"), 0);
  EXPECT_EQ(FServices.SetLanguageDriver("old"), -147);
  EXPECT_EQ(FServices.TestLanguageDriver("bad"), -147);
  EXPECT_EQ(FServices.DriverName(), "rev");

  // The driver orders in reverse and is given the flags and 3 only.
  EXPECT_EQ(FServices.CollateShort("a", "b", 0), 1);
  // The flags are masked with 3 before the driver sees them: 0xFF arrives as 3, and the 6 in the
  // next call as 2.
  EXPECT_EQ(FServices.CollateShort("a", "b", 0xFF), 1);
  EXPECT_EQ(FServices.CollateWideStr(u"b", u"a", 6), -1);
  EXPECT_EQ(FServices.CollateBuf("ab", "aa", 0, 1, 2), -1);
  EXPECT_EQ(FServices.CollateBufW(u"ab", u"aa", 0, -4, 2), -1);

  // Unloading brings back the built-in order, in which case matters only if cfCaseSensitive is
  // given.
  FServices.UnloadLanguageDriver();
  EXPECT_EQ(FServices.DriverName(), "*");
  EXPECT_LT(FServices.CollateShort("a", "b", 0), 0);
  EXPECT_GT(FServices.CollateShort("a", "A", cfCaseSensitive), 0);
}

// "*" stands for no choice made yet, "" for the built-in order chosen. The second is a choice like
// a loaded driver, so a later "rev" is refused with -147. Testing an empty name does not make that
// choice.
TEST_F(DriverTest, AnEmptyNameMeansTheBuiltInOrder) {
  EXPECT_EQ(FServices.TestLanguageDriver(""), 0);
  EXPECT_EQ(FServices.DriverName(), "*");
  EXPECT_EQ(FServices.SetLanguageDriver(""), 0);
  EXPECT_EQ(FServices.DriverName(), "");
  EXPECT_FALSE(FServices.HasLanguageDriver());
  EXPECT_EQ(FServices.SetLanguageDriver("rev"), -147);
}

TEST(LanguageDriverTest, DriversAreLookedForInTheProgramFolderWithoutADirectory) {
  // The program folder already ends in a delimiter, so the file name is appended directly.
  EXPECT_EQ(TKdbLanguageDriver::DriverFileName("", "deu"), ProgramFileDir() + "KdbLDr60.deu");
  EXPECT_EQ(TKdbLanguageDriver::DriverFileName("/db", "deu"), "/db/KdbLDr60.deu");
  EXPECT_EQ(TKdbLanguageDriver::DriverFileName("/db/", "deu"), "/db/KdbLDr60.deu");
}

// High strings repeat 0x7F, and a negative length gives an empty one. The order is not by plain
// character value, since a single 0x7F must sort above 0xFF in both the narrow and the wide
// comparison.
TEST(ServicesHighStringTest, SortsAboveOtherTexts) {
  TKdbServices services(1);
  EXPECT_EQ(services.MakeHighString(3), "\x7f\x7f\x7f");
  EXPECT_EQ(services.MakeHighString(-1), "");
  EXPECT_EQ(services.MakeHighWideString(2), u"\x7f\x7f");
  EXPECT_GT(services.CollateShort(services.MakeHighString(1), "\xFF", 0), 0);
  EXPECT_GT(services.CollateWideStr(services.MakeHighWideString(1), u"\u00FF", 0), 0);
}

// ---------------------------------------------------------------------------
// Language objects

TEST(ServicesLanguageTest, WithoutALanguageCoreTheLanguageObjectsAreAnError) {
  // Removes a core that may still be registered, so the result does not depend on the order of
  // tests.
  ResetLanguageCore();
  TKdbServices services(2);
  EXPECT_EQ(services.Coder(), nullptr);
  TKdbResult result = RunKdbEntryPoint(services, [&]() -> TKdbResult {
    services.CreateCoderAndSolver();
    return 0;
  });
  EXPECT_EQ(result, -187);
  EXPECT_EQ(services.GetErrorMessage(), Utf8ToAnsi("Dieses Funktionsmerkmal wird nicht unterstützt"));
  EXPECT_EQ(services.ErrorArg(), "no KestrelPL language core registered");
  // Called directly, without an entry point around it, the exception reaches the caller with the
  // positive number 187.
  try {
    services.Variables();
    FAIL() << "no exception";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 187);
  }
  EXPECT_THROW(services.ExternalCalls(), EKdbEngine);
  EXPECT_EQ(services.Coder(), nullptr);
}

TEST(ServicesLanguageTest, MakesAndFreesTheLanguageObjectsThroughTheCore) {
  // Constructed before the scope below registers its core, so its language objects cannot come
  // from the constructor.
  TKdbServices before(1);
  TTestLanguageCoreScope language;
  // Made on first use when the core came later.
  EXPECT_NE(dynamic_cast<TTestVariables*>(&before.Variables()), nullptr);

  TKdbServices services(2);
  auto& variables = dynamic_cast<TTestVariables&>(services.Variables());
  // A dynamic_cast to a reference throws std::bad_cast on the wrong type, so not throwing proves
  // that the object came from the test core.
  EXPECT_NO_THROW((void)dynamic_cast<TTestExternalCalls&>(services.ExternalCalls()));
  EXPECT_EQ(services.Coder(), nullptr);
  services.CreateCoderAndSolver();
  ASSERT_NE(services.Coder(), nullptr);
  ASSERT_NE(services.Solver(), nullptr);
  // The variables outlive the solver, so freeing it must also clear this hook, or they would keep
  // a pointer to a destroyed object.
  variables.SetEvaluationHook(services.Solver());
  services.FreeCoderAndSolver();
  EXPECT_EQ(services.Coder(), nullptr);
  EXPECT_EQ(services.Solver(), nullptr);
  EXPECT_EQ(variables.EvaluationHook, nullptr);
}

// ---------------------------------------------------------------------------
// File systems and callbacks

TEST(ServicesFileSystemTest, NamesWithADirectoryUseThePathFileSystem) {
  TKdbServices services(1);
  TcvOSFileSystem database, path;
  EXPECT_EQ(services.GetFileSystem("x"), nullptr);
  services.SetDatabaseFileSystem(&database);
  services.SetPathFileSystem(&path);
  auto dir = std::make_unique<TcvOSFileSystem>();
  // Taken before the move, after which dir is null. The folder file system is handed over with its
  // ownership, while the other two are passed as plain pointers to locals.
  TcvOSFileSystem* dirFs = dir.get();
  services.SetDirFileSystem(std::move(dir));
  EXPECT_EQ(services.DirFileSystem(), dirFs);
  struct Case {
    std::string Directory;
    TcvFileSystem* Expected;
  } cases[] = {
      {"", &database}, {"\\", &database}, {"/", &database}, {"/data/", &path}, {"sub", &path}, {"C:\\", &path},
  };
  // A lone slash or backslash counts as no directory and selects the database file system. A
  // relative "sub" or a drive root is a real directory and goes to the path one.
  for (const Case& c : cases) EXPECT_EQ(services.GetFileSystem(c.Directory), c.Expected) << c.Directory;
}

// A missing callback raises an exception instead of returning 0, since 0 is a proper answer here:
// the one the callback gives for an unknown name.
TEST(ServicesCallbackTest, AsksTheSessionAndFailsClearlyWithoutIt) {
  TKdbServices services(1);
  EXPECT_THROW(services.FindRelationNo("x"), EcvPreconditionFailed);
  EXPECT_THROW(services.GetGlobalRelationId(1), EcvPreconditionFailed);
  services.SetFindRelationNoCallback([](const std::string& Name) { return Name == "kunden" ? 4 : 0; });
  services.SetGlobalRelationIdCallback([](int32_t Handle) { return 256 + Handle; });
  EXPECT_EQ(services.FindRelationNo("kunden"), 4);
  EXPECT_EQ(services.FindRelationNo("x"), 0);
  EXPECT_EQ(services.GetGlobalRelationId(3), 259);
}

TEST(ServicesDefaultsTest, OptionsStartAsTheSessionExpects) {
  TKdbServices services(5);
  EXPECT_EQ(services.SessionNo(), 5);
  EXPECT_FALSE(services.CaseSensitiveNames());
  EXPECT_FALSE(services.SwapCaretParts());
  EXPECT_EQ(services.DecimalSeparator(), ',');
  EXPECT_EQ(services.ConnectionId(), 0);
  EXPECT_EQ(services.GetTransactionState(), 0);
  EXPECT_EQ(services.DatabaseKind(), 0);
  EXPECT_EQ(services.DriverName(), "*");
  EXPECT_EQ(services.CollateFlags(), 1);
  EXPECT_TRUE(services.RecordsReadable());
  EXPECT_FALSE(services.LooseColumnNames());
  EXPECT_EQ(services.LockWaitTime(), 0);
  EXPECT_EQ(services.LogLevel(), 0);
  EXPECT_EQ(services.PasswordCallback(), nullptr);
  EXPECT_EQ(services.BlobBlockSize(), 512);
  EXPECT_EQ(services.IndexPageSize(), 4096);
}

// ---------------------------------------------------------------------------
// Handle sets, handle lists and key-part lists

TKdbByteSet SetOf(std::initializer_list<int32_t> Members) {
  // The braces zero the set; bits are then switched on one at a time, so leftover contents would
  // appear as members.
  TKdbByteSet set{};
  for (int32_t m : Members) ByteSetInclude(set, m);
  return set;
}

TEST(HandleSetTest, BitNIsInByteNDiv8LowestBitFirst) {
  // 9 is byte 1, bit 1, so 0x02; 255 is byte 31, bit 7, so 0x80. 256 and -1 are outside the set
  // and leave no trace.
  TKdbByteSet set = SetOf({0, 9, 255, 256, -1});
  TKdbByteSet expected{};
  expected[0] = 0x01;
  expected[1] = 0x02;
  expected[31] = 0x80;
  EXPECT_EQ(set, expected);
  EXPECT_TRUE(ByteSetContains(set, 9));
  EXPECT_FALSE(ByteSetContains(set, 8));
  EXPECT_FALSE(ByteSetContains(set, 256));
  EXPECT_FALSE(ByteSetContains(set, -1));
}

TEST(HandleSetTest, SetOperations) {
  TKdbByteSet a = SetOf({1, 2, 3}), b = SetOf({3, 4});
  EXPECT_EQ(ByteSetUnion(a, b), SetOf({1, 2, 3, 4}));
  EXPECT_EQ(ByteSetWith(a, 200), SetOf({1, 2, 3, 200}));
  TKdbByteSet c = a;
  ByteSetRemove(c, b);
  EXPECT_EQ(c, SetOf({1, 2}));
  ByteSetAdd(c, b);
  EXPECT_EQ(c, SetOf({1, 2, 3, 4}));
  ByteSetExclude(c, 4);
  // Excluding a number beyond 255 is harmless and changes nothing.
  ByteSetExclude(c, 300);
  EXPECT_TRUE(ByteSetEquals(c, a));
  EXPECT_EQ(ByteSetOf(7), SetOf({7}));

  TKdbByteSet all;
  // A filled set holds the handles 1 to 254; 0 and 255 stay out.
  ByteSetFill(all);
  EXPECT_FALSE(ByteSetContains(all, 0));
  EXPECT_TRUE(ByteSetContains(all, 1));
  EXPECT_TRUE(ByteSetContains(all, 254));
  EXPECT_FALSE(ByteSetContains(all, 255));
  TKdbByteSet rest = ByteSetComplement(SetOf({0, 1, 254}));
  EXPECT_FALSE(ByteSetContains(rest, 0));
  EXPECT_FALSE(ByteSetContains(rest, 1));
  EXPECT_TRUE(ByteSetContains(rest, 2));
  EXPECT_FALSE(ByteSetContains(rest, 254));
  EXPECT_FALSE(ByteSetIsEmpty(rest));
  ByteSetClear(rest);
  EXPECT_TRUE(ByteSetIsEmpty(rest));
}

TEST(HandleListTest, ListsEndAtTheFirstNegativeEntry) {
  TKdbNumberList list;
  // Stale 99s behind the terminator would expose a search that runs past the end.
  list.fill(99);
  // Members come out in ascending order without 0 and 255, closed by -1: {0, 5, 3, 255} becomes 3,
  // 5, -1.
  ByteSetToList(SetOf({0, 5, 3, 255}), list);
  EXPECT_EQ(list[0], 3);
  EXPECT_EQ(list[1], 5);
  EXPECT_EQ(list[2], -1);
  EXPECT_EQ(NumberListIndexOf(list, 5), 1);
  EXPECT_EQ(NumberListIndexOf(list, 99), -1);  // beyond the end
  EXPECT_EQ(NumberListIndexOf(list, -1), -1);
  // Returns the first list entry that is in the set, here 5, or 0 if there is none.
  EXPECT_EQ(NumberListFirstIn(list, SetOf({5, 99})), 5);
  EXPECT_EQ(NumberListFirstIn(list, SetOf({99})), 0);

  TKdbByteSet all;
  ByteSetFill(all);
  // The 254 handles fill indexes 0 to 253, so handle h is found at h - 1.
  ByteSetToList(all, list);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[253], 254);
  EXPECT_EQ(NumberListIndexOf(list, 254), 253);

  // An entry of 0 is passed over even if the set contains 0, because 0 as a result means nothing
  // found.
  list.fill(0);
  list[1] = 7;
  list[2] = -1;
  EXPECT_EQ(NumberListFirstIn(list, SetOf({0, 7})), 7);
}

TEST(KeyPartListTest, ExpandCopiesTheTenShortPartsAndZeroesTheRest) {
  TKdbKeyPartList shortList;
  for (size_t i = 0; i < shortList.size(); ++i) shortList[i] = static_cast<uint8_t>(i + 1);
  TKdbKeyPartArray longList;
  // A non-zero pattern shows that the part behind the copied 50 bytes, five for each of the ten
  // parts, is really zeroed.
  longList.fill(0xAA);
  ExpandKeyPartList(longList, shortList);
  EXPECT_EQ(longList[0], 1);
  EXPECT_EQ(longList[49], 50);
  EXPECT_EQ(longList[50], 0);
  EXPECT_EQ(longList[1279], 0);
  ClearKeyPartList(shortList);
  EXPECT_EQ(shortList, TKdbKeyPartList{});
  longList.fill(1);
  ClearKeyPartArray(longList);
  EXPECT_EQ(longList, TKdbKeyPartArray{});
}

}  // namespace
