/*
 * Tests the file members of ":System" against real files in a folder built anew for each test.
 * Most tests call a member by number through CallSystem, check its status, and then read the
 * result and parameters back from the argument block; one compiles and runs program lines instead.
 * The names, sizes, modes and change times made in SetUp are what the expected values are derived
 * from.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "foundation/KdbDateTime.h"
#include "foundation/LineList.h"
#include "foundation/RamText.h"
#include "programs/host/system/SystemEasyObject.h"
#include "programs/host/system/SystemMembers.h"
#include "programs/host/system/tests/support/SystemFixture.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "platform/classlib/CodePages.h"

namespace {

using namespace std::string_literals;

// 4 March 2026, 10:20:30 local time.
time_t ChangeTime() {
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026. The seconds are even
  // because the packed file time holds only steps of two.
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  // -1 leaves it to mktime to find out whether daylight saving time applies.
  local.tm_isdst = -1;
  return mktime(&local);
}

// Provides one file for each case a search distinguishes: plain, empty, hidden, read-only,
// directory and another extension.
class SystemFilesTest : public SystemModuleTest {
protected:
  void SetUp() override {
    SystemModuleTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so it has to be asked for here
    // before FDir is used.
    if (HasFatalFailure()) return;
    FFiles = FDir / "files";
    mkdir(FFiles.c_str(), 0755);
    Write("a.txt", "hello");
    Write("b.txt", "");
    Write(".versteckt.txt", "x");
    Write("c.dat", "");
    // The directory ends in ".txt" so that it matches the mask and only the letter "D" decides
    // whether it is found.
    mkdir((FFiles + "/ordner.txt").c_str(), 0755);
    Write("nurlesen.txt", "twelve bytes");
    // Write protection comes last, since Write must still open the file for writing.
    chmod((FFiles + "/nurlesen.txt").c_str(), 0444);
  }
  void Write(const std::string& Name, const std::string& Text) {
    const std::string path = FFiles + "/" + Name;
    // The temporary stream is closed at the end of this statement. The time has to be set after
    // that, or the write would replace it.
    std::ofstream(path, std::ios::binary) << Text;
    const timeval times[2] = {{ChangeTime(), 0}, {ChangeTime(), 0}};
    utimes(path.c_str(), times);
  }
  // The names a search finds, each with its attribute letters.
  std::vector<std::string> SearchAll(const std::u16string& Mask, const std::u16string& Letters) {
    std::vector<std::string> found;
    int32_t status = CallSystem(smFindFirstFile, {Mask, Letters});
    // FindNextFile has no mask and attribute letters in front.
    for (int32_t first = 3; status == 0 && IntResult() == 0; first = 1) {
      // The attribute letters stand four places behind the name in both calls: 3 and 7 at first,
      // then 1 and 5.
      found.push_back(TextParam(first) + "|" + TextParam(first + 4));
      status = CallSystem(smFindNextFile, {});
    }
    // Running out of entries is shown by the result, not by the status, which must still be 0.
    EXPECT_EQ(status, 0);
    // Needed even if nothing was found, because FindFirstFile keeps its search in that case too.
    CallSystem(smCloseFindFile, {});
    return found;
  }
  std::u16string Files(const std::string& Name) const { return Utf8ToWide(FFiles + "/" + Name); }

  std::string FFiles;
};

TEST_F(SystemFilesTest, SearchesReportTheFoundEntries) {
  ASSERT_EQ(CallSystem(smFindFirstFile, {Files("*.txt"), u""s}), 0);
  EXPECT_EQ(IntResult(), 0);
  EXPECT_EQ(TextParam(3), "a.txt");
  EXPECT_EQ(IntParam(4), 5);
  EXPECT_EQ(IntParam(5), KdbDateToDayNo(EncodeKdbDate(2026, 3, 4)));
  EXPECT_EQ(IntParam(6), MSecToTicks((10 * 3600 + 20 * 60 + 30) * 1000));
  EXPECT_EQ(TextParam(7), "");
  EXPECT_EQ(TextParam(8), FFiles + "/");
  CallSystem(smCloseFindFile, {});

  using V = std::vector<std::string>;
  // The expected lists also fix the order, which is by name. Without letters the hidden file and
  // the directory are missing.
  EXPECT_EQ(SearchAll(Files("*.txt"), u""), (V{"a.txt|", "b.txt|", "nurlesen.txt|R"}));
  // Lower-case letters count as well.
  EXPECT_EQ(SearchAll(Files("*.txt"), u"dh"),
            (V{".versteckt.txt|H", "a.txt|", "b.txt|", "nurlesen.txt|R", "ordner.txt|D"}));
  // Letters other than "D" and "H" admit nothing more.
  EXPECT_EQ(SearchAll(Files("*.txt"), u"ASV"), (V{"a.txt|", "b.txt|", "nurlesen.txt|R"}));

  ASSERT_EQ(CallSystem(smFindFirstFile, {Files("*.xyz"), u""s}), 0);
  // -2 when the folder exists but nothing matches, -3 below when the folder itself is missing.
  EXPECT_EQ(IntResult(), -2);
  ASSERT_EQ(CallSystem(smFindFirstFile, {Utf8ToWide(FDir / "fehlt/*.txt"), u""s}), 0);
  EXPECT_EQ(IntResult(), -3);
}

TEST_F(SystemFilesTest, SearchesStackUpToALimit) {
  auto& system = dynamic_cast<TSystemEasyObject&>(ModuleObject(":System"));
  // With no search open the call fails by its status, unlike a search that has run out.
  EXPECT_EQ(CallSystem(smFindNextFile, {}), SystemStatusNoSearch);
  // The outer search continues where it was once the inner one is closed.
  ASSERT_EQ(CallSystem(smFindFirstFile, {Files("*.txt"), u""s}), 0);
  ASSERT_EQ(CallSystem(smFindFirstFile, {Files("*.dat"), u""s}), 0);
  EXPECT_EQ(TextParam(3), "c.dat");
  CallSystem(smCloseFindFile, {});
  // The outer search had delivered a.txt, so b.txt comes next.
  ASSERT_EQ(CallSystem(smFindNextFile, {}), 0);
  EXPECT_EQ(TextParam(1), "b.txt");
  CallSystem(smCloseFindFile, {});
  EXPECT_EQ(system.OpenSearchCount(), 0);

  // The loop includes SystemMaxSearches itself and so opens 101 searches, the most that are
  // admitted.
  for (int32_t i = 0; i <= SystemMaxSearches; ++i) ASSERT_EQ(CallSystem(smFindFirstFile, {Files("*"), u""s}), 0) << i;
  EXPECT_EQ(system.OpenSearchCount(), 101);
  EXPECT_EQ(CallSystem(smFindFirstFile, {Files("*"), u""s}), SystemStatusTooManySearches);
  EXPECT_EQ(IntResult(), SystemStatusTooManySearches);
  EXPECT_EQ(system.OpenSearchCount(), 101);
  // 200 calls are more than the 101 open searches; the surplus ones must do nothing.
  for (int32_t i = 0; i < 200; ++i) CallSystem(smCloseFindFile, {});
  EXPECT_EQ(system.OpenSearchCount(), 0);
}

TEST_F(SystemFilesTest, ProgramsReceiveTheSearchInTheirVariables) {
  // Declares the variables with a compiled module, so that the lines run afterwards can pass them
  // as parameters and RunText can read them.
  TLineList lines;
  TLineListBuilder builder(lines);
  for (const char* line : {"dim r, s: Integer", "dim n, a, f: String", "dim d: Date", "dim t: Time"})
    builder.Add(line, LineHardBreak);
  ASSERT_EQ(FCompiler->CompileDirect(lines, FDir / "suche.mod", false, {}, {}), 0) << Message();
  ASSERT_EQ(RunLines({"r := ErsteDateiFinden('" + FFiles + "/a*.txt', '', n, s, d, t, a, f)"}), 0) << Message();
  EXPECT_EQ(RunText("r"), "I 0");
  EXPECT_EQ(RunText("n"), "S a.txt");
  EXPECT_EQ(RunText("s"), "I 5");
  EXPECT_EQ(RunText("d"), "D " + std::to_string(KdbDateToDayNo(EncodeKdbDate(2026, 3, 4))));
  EXPECT_EQ(RunText("f"), "S " + FFiles + "/");
  // "a*.txt" matches a.txt alone, so the second step gives -1 while the program itself goes on
  // without failure.
  ASSERT_EQ(RunLines({"r := FindNextFile(n, s, d, t, a, f)", "CloseFindFile"}), 0) << Message();
  EXPECT_EQ(RunText("r"), "I -1");
  // Without a search the program fails.
  EXPECT_NE(RunLines({"r := FindNextFile(n, s, d, t, a, f)"}), 0);
}

TEST_F(SystemFilesTest, DirectoryLinesHaveFixedColumns) {
  ASSERT_EQ(CallSystem(smFirstDir, {Files("nur*.txt"), u""s}), 0);
  const std::string line = TextResult();
  // 53 fixed columns, then the folder with its closing slash.
  ASSERT_EQ(line.size(), 53 + FFiles.size() + 1) << line;
  EXPECT_EQ(line.substr(0, 14), "nurlesen.txt  ");
  EXPECT_EQ(line.substr(14, 10), "        12");
  EXPECT_EQ(line.substr(26, 19), "04.03.2026 10:20:30");
  // Columns 45 to 52: the R for read-only, with the places for H and D blank.
  EXPECT_EQ(line.substr(45, 8), "R       ");
  EXPECT_EQ(line.substr(53), FFiles + "/");
  ASSERT_EQ(CallSystem(smNextDir, {}), 0);
  EXPECT_EQ(TextResult(), "");

  ASSERT_EQ(CallSystem(smFirstDir, {Files("*.txt"), u"D"s}), 0);
  EXPECT_EQ(TextResult().substr(0, 6), "a.txt ");
  // The first entry came from FirstDir, so the names gathered here start with the second.
  std::vector<std::string> names;
  while (CallSystem(smNextDir, {}) == 0 && !TextResult().empty()) names.push_back(TextResult().substr(0, 14));
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt         ", "nurlesen.txt  ", "ordner.txt    "}));
  ASSERT_EQ(CallSystem(smFirstDir, {Files("*.txt"), u"X"s}), 0);
  // "X" returns the pattern itself and not an entry.
  EXPECT_EQ(TextResult(), FFiles + "/*.txt");
  ASSERT_EQ(CallSystem(smFirstDir, {Files("*.xyz"), u""s}), 0);
  EXPECT_EQ(TextResult(), "");
}

TEST_F(SystemFilesTest, IniLookupsReadSectionsAndKeys) {
  // Mixes both line ends, blanks around keys and values, a tab, an empty value, a line without "="
  // and a repeated key.
  const std::string ini = FFiles + "/pfade.ini";
  std::ofstream(ini, std::ios::binary) << "  Frei = oben \r\n\r\n[Pfade]\r\n\tDaten = /x \r\nleer=\r\nKein Eintrag\n"
                                       << "Daten=/y\r\n[Andere]\r\nDaten=/z\r\n";
  struct Case {
    std::string File, Key, Value;
  };
  const Case cases[] = {
      {ini, "Pfade.Daten", "/y"},  // a key named again takes the later value
      {ini, "pfade.daten", "/y"},  {ini, "Frei", "oben"},   {ini, "Andere.Daten", "/z"},
      {ini, "Pfade.Fehlt", ""},    {ini, "Pfade.leer", ""}, {FFiles + "/fehlt.ini", "Frei", ""},
  };
  // A missing file or key must give an empty text with status 0.
  for (const Case& c : cases) {
    ASSERT_EQ(CallSystem(smGetIdent, {Utf8ToWide(c.File), Utf8ToWide(c.Key)}), 0);
    EXPECT_EQ(TextResult(), c.Value) << c.File << " " << c.Key;
  }
  // The text in memory is shared by the whole program, so it is emptied before use and again at
  // the end.
  RamTextRewrite();
  RamTextWriteLn(u"[Ram]");
  RamTextWriteLn(u"Wert = 7");
  ASSERT_EQ(CallSystem(smGetIdent, {u"ramtext"s, u"Ram.Wert"s}), 0);
  EXPECT_EQ(TextResult(), "7");
  RamTextRewrite();
}

TEST_F(SystemFilesTest, FilesAreRenamedAndCopied) {
  ASSERT_EQ(CallSystem(smRename, {Files("a.txt"), Files("neu.txt")}), 0);
  EXPECT_EQ(IntResult(), 1);
  EXPECT_EQ(access((FFiles + "/neu.txt").c_str(), F_OK), 0);
  // The first call moved a.txt away, so a second one has no source and gives 0.
  ASSERT_EQ(CallSystem(smRename, {Files("a.txt"), Files("wieder.txt")}), 0);
  EXPECT_EQ(IntResult(), 0);

  ASSERT_EQ(CallSystem(smCopyFile, {Files("neu.txt"), Files("kopie.txt")}), 0);
  EXPECT_EQ(IntResult(), 0);
  std::string copied;
  std::getline(std::ifstream(FFiles + "/kopie.txt"), copied);
  EXPECT_EQ(copied, "hello");
  ASSERT_EQ(CallSystem(smCopyFile, {Files("neu.txt"), Utf8ToWide(FDir / "fehlt/kopie.txt")}), 0);
  // The target's folder does not exist; the error arrives as the result while the status stays 0.
  EXPECT_EQ(IntResult(), 101);

  RamTextRewrite();
  RamTextWrite(u"Grüße");
  ASSERT_EQ(CallSystem(smCopyFile, {u"RamText"s, Files("ram.txt")}), 0);
  EXPECT_EQ(IntResult(), 0);
  std::string saved;
  std::getline(std::ifstream(FFiles + "/ram.txt", std::ios::binary), saved);
  // The file must hold single-byte text: five bytes here, where UTF-8 would take seven.
  EXPECT_EQ(saved, Utf8ToAnsi("Grüße"));
  // Emptied so that "hello" below can only come from the load.
  RamTextRewrite();
  ASSERT_EQ(CallSystem(smCopyFile, {Files("kopie.txt"), u"RAMTEXT"s}), 0);
  EXPECT_EQ(IntResult(), 0);
  // Only the first Length characters of Text count.
  EXPECT_EQ(RamText().Text.substr(0, size_t(RamText().Length)), u"hello");
  RamTextRewrite();
}

}  // namespace
