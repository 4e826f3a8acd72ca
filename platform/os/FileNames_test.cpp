/*
 * Exercises name resolution, expansion, matching and splitting, mostly against real temporary
 * folders. Tests that change the current directory or TMPDIR put the old value back, as both
 * belong to the whole process. The last test runs each look-up twice, once under a listing scope
 * and once on a new thread; kept listings are per thread, so the second run reads the disk afresh.
 */
#include "platform/os/FileNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "platform/classlib/CodePages.h"
#include "platform/os/FileSearch.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

TEST(FileNamesTest, NamesResolveIgnoringCaseAndNewFilesKeepTheirCase) {
  TTempDir dir;
  ASSERT_TRUE(SysCreateDirectory(dir / "Data"));
  ASSERT_TRUE(SysCreateDirectory(dir / "Data/Sub"));
  // "Ä" and "ä" in Windows-1252.
  const std::string upperName = "Table\xC4.DAT";
  // The name is passed in single-byte form but stored on disk as UTF-8, which is why the expected
  // paths below go through AnsiToUtf8.
  TFileHandle h = SysOpenFile(dir / "Data/Sub/" + upperName, TFileAccess::ReadWrite, TFileShare::DenyNone,
                              TFileDisposition::CreateNew);
  ASSERT_NE(h, InvalidFileHandle);
  SysWriteAt(h, "abc", 3, 0);
  SysCloseFile(h);

  TResolvedName resolved;
  // The folder part does not exist as named, so the resolver walks the parts: data becomes Data,
  // SUB becomes Sub, and the file matches because 0xE4 folds to 0xC4.
  ASSERT_TRUE(ResolveFileName(dir / "data\\SUB\\table\xE4.dat", resolved));
  EXPECT_TRUE(resolved.Exists);
  EXPECT_EQ(resolved.Path, dir.Path() + "/Data/Sub/" + AnsiToUtf8(upperName));
  h = SysOpenFile(dir / "DATA/sub/TABLE\xC4.dat", TFileAccess::Read, TFileShare::DenyNone,
                  TFileDisposition::OpenExisting);
  char buffer[3];
  EXPECT_EQ(SysReadAt(h, buffer, 3, 0), 3);
  SysCloseFile(h);

  // In a folder named in its own case only the file is looked for.
  ASSERT_TRUE(ResolveFileName(dir / "Data/Sub/TABLE\xE4.dat", resolved));
  EXPECT_TRUE(resolved.Exists);
  EXPECT_EQ(resolved.Path, dir.Path() + "/Data/Sub/" + AnsiToUtf8(upperName));
  // A missing last part still counts as success; only Exists tells the caller that the file is
  // new.
  ASSERT_TRUE(ResolveFileName(dir / "Data/Sub/New.Dat", resolved));
  EXPECT_FALSE(resolved.Exists);
  EXPECT_EQ(resolved.Path, dir.Path() + "/Data/Sub/New.Dat");

  // A new name in an existing folder of another case keeps its own case.
  ASSERT_TRUE(ResolveFileName(dir / "DATA/sub/New.Dat", resolved));
  EXPECT_FALSE(resolved.Exists);
  EXPECT_EQ(resolved.Path, dir.Path() + "/Data/Sub/New.Dat");

  EXPECT_FALSE(ResolveFileName(dir / "Nowhere/New.Dat", resolved));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
  // A file in the place of a folder gives the same error as a missing folder: the walk finds the
  // entry but stops because it is no directory.
  EXPECT_FALSE(ResolveFileName(dir / "Data/Sub/" + upperName + "/x", resolved));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(ResolveFileName("", resolved));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
  // The length is passed explicitly, as the text would otherwise end at the NUL and become the
  // valid name "a".
  EXPECT_FALSE(ResolveFileName(std::string("a\0b", 3), resolved));
  EXPECT_EQ(SysGetLastError(), ERROR_INVALID_NAME);
}

TEST(FileNamesTest, ExpandsAgainstTheCurrentDirectory) {
  TTempDir dir;
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  struct TCase {
    std::string Name;
    std::string Expected;
  };
  // In "/a/b/../c//d" the ".." drops b and the empty part between the slashes is skipped, leaving
  // "/a/c/d". In "/../.." there is nothing left to drop, so the result stays at the root.
  const TCase cases[] = {
      {"x.dat", dir.Path() + "/x.dat"},
      {"sub\\..\\.\\x.dat", dir.Path() + "/x.dat"},
      {"/a/b/../c//d", "/a/c/d"},
      {"/a/b/", "/a/b/"},
      {"/../..", "/"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(SysExpandFileName(c.Name), c.Expected) << c.Name;
  ASSERT_EQ(chdir(saved), 0);
}

TEST(FileNamesTest, PatternsMatchLikeWindows) {
  struct TCase {
    const char* Name;
    const char* Pattern;
    bool Matches;
  };
  // "abcabd" against "*abd" needs the back-track: the star first takes nothing, "ab" matches, "c"
  // fails, and the star then grows until "abd" fits at the end. "*.da" fails on "x.dat" because
  // the pattern must use up the whole name.
  const TCase cases[] = {
      {"Table.DAT", "*.dat", true},  {"Table.dat", "t?ble.*", true}, {"x", "*.*", true},
      {"x.dat", "*.da", false},      {"ab", "a?", true},              {"a", "a?", false},
      {"abcabd", "*abd", true},      {"M\xFCller", "m\xDCLLER", true}, {"", "*", true},
      {"abc", "", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(MatchFileNamePattern(c.Name, c.Pattern), c.Matches) << c.Name << " " << c.Pattern;
}

// The folded name is a lookup key: equal exactly where the names compare
// equal, for every pair of characters.
TEST(FileNamesTest, FoldedNamesAreEqualExactlyWhereTheNamesCompareEqual) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string x(1, char(a)), y(1, char(b));
      ASSERT_EQ(SameFileName(x, y), FoldFileName(x) == FoldFileName(y)) << a << " " << b;
    }
  struct {
    const char* A;
    const char* B;
    // 0xF7 and 0xD7 lie 32 apart like a letter pair but are the division and multiplication signs,
    // so they must not fold together. 0xFF folds to 0x9F, outside that distance. 0xDF never equals
    // "ss", since names of different length are unequal.
    bool Same;
  } cases[] = {{"kunde.DAT", "KUNDE.dat", true},     {"\xE4rger", "\xC4RGER", true}, {"\x9A", "\x8A", true},
               {"\xFF", "\x9F", true},               {"\xF7", "\xD7", false},        {"\xDF", "ss", false},
               {"a.dat", "a.dat ", false},            {"", "", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(SameFileName(c.A, c.B), c.Same) << c.A << " " << c.B;
    EXPECT_EQ(FoldFileName(c.A) == FoldFileName(c.B), c.Same) << c.A << " " << c.B;
  }
}

TEST(FileNamesTest, SplitsAfterTheLastDelimiter) {
  std::string dir, name;
  SplitFilePath("/usr/lib\\kdb.so", dir, name);
  EXPECT_EQ(dir, "/usr/lib\\");
  EXPECT_EQ(name, "kdb.so");
  SplitFilePath("kdb", dir, name);
  EXPECT_EQ(dir, "");
  EXPECT_EQ(name, "kdb");
}

TEST(FileNamesTest, ProgramFileIsTheRunningTestProgram) {
  std::string dir, name;
  SplitFilePath(SysProgramFileName(), dir, name);
  // Tied to the name of the test executable; renaming the build target means changing this too.
  EXPECT_EQ(name, "kdb_platform_tests");
  EXPECT_EQ(dir.front(), '/');
}

TEST(FileNamesTest, TempPathFollowsTmpdirWhenItIsAFolder) {
  const char* saved = getenv("TMPDIR");
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  std::string savedValue = saved ? saved : "";
  TTempDir temp;
  struct Case {
    std::string Tmpdir;
    std::string Expected;
  } cases[] = {
      {temp.Path(), temp.Path() + "/"},
      {temp.Path() + "/", temp.Path() + "/"},
      {temp / "missing", "/tmp/"},
      {"", "/tmp/"},
  };
  for (const Case& c : cases) {
    setenv("TMPDIR", c.Tmpdir.c_str(), 1);
    EXPECT_EQ(SysGetTempPath(), c.Expected) << c.Tmpdir;
  }
  if (saved)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace

namespace {

// What every look-up of Name gives: resolved, existing, searched (with the
// name found or the error).
std::string LookUp(const std::string& Name) {
  // Three independent routes are joined into one text, so a single comparison shows any difference
  // between them. The error is read straight after the failed search, before another call can
  // replace it.
  TResolvedName resolved;
  std::string result = ResolveFileName(Name, resolved) ? (resolved.Exists ? "+" : "-") + resolved.Path : "fail";
  result += SysFileExists(Name) ? " exists" : " missing";
  TFileSearch search;
  if (search.FindFirst(Name, 0)) {
    result += " found " + search.Found().Name;
  } else {
    result += " error " + std::to_string(SysGetLastError());
  }
  return result;
}

// The same look-up on a thread without a listing scope.
std::string LookUpAfresh(const std::string& Name) { return std::async(std::launch::async, LookUp, Name).get(); }

}  // namespace

TEST(FileNamesTest, AListingScopeFindsWhatLookingAfreshFinds) {
  TTempDir dir;
  ASSERT_TRUE(SysCreateDirectory(dir / "Data"));
  const auto make = [&](const std::string& Name) {
    TFileHandle h =
        SysOpenFile(dir / Name, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::CreateNew);
    ASSERT_NE(h, InvalidFileHandle) << Name;
    SysCloseFile(h);
  };
  make("Data/Old.DAT");
  make("Data/Kept.net");
  make("Data/Gone.tra");
  // The mix covers wrong case, doubled slashes, a wildcard and a name that stays missing. New.mov
  // and Sub do not exist yet and are created while the listing is already kept.
  const std::vector<std::string> names = {"Data/old.dat", "Data/OLD.DAT", "DATA/Kept.NET", "Data//kept.net",
                                          "Data/Gone.TRA", "Data/New.mov", "Data/Sub",       "data/none.x",
                                          "Data/*.dat"};
  const auto compare = [&](const char* Stage) {
    for (const std::string& name : names) EXPECT_EQ(LookUp(dir / name), LookUpAfresh(dir / name)) << Stage << name;
  };
  {
    const TFolderListingScope listings;
    // This first pass also fills the kept listing, so the later stages run against a folder that
    // has changed since it was listed.
    compare("at first");
    {
      // A nested scope keeps the outer one's listings.
      const TFolderListingScope nested;
      compare("nested");
    }
    // Gone since the folder was listed: looked up afresh.
    ASSERT_TRUE(SysDeleteFile(dir / "Data/Gone.tra"));
    // Made in the case it is looked up in: found as named.
    make("Data/New.mov");
    // Absent from the kept listing, yet found, because the exact name is tried on disk before the
    // listing is asked.
    ASSERT_TRUE(SysCreateDirectory(dir / "Data/Sub"));
    compare("after changes");
    // The listing still holds Gone.tra, so it cannot rule the name out; the folder is read again
    // and has no match.
    EXPECT_EQ(LookUp(dir / "Data/Gone.TRA"), "-" + dir.Path() + "/Data/Gone.TRA missing error 2");
    EXPECT_EQ(LookUp(dir / "Data/New.mov").substr(0, 1), "+");
  }
  // Without a scope every look reads the folder again.
  make("Data/NEW.tra");
  // Only the case differs, so a listing left over from before the file was made would hide it.
  // Finding it shows that the outermost scope dropped its listings.
  EXPECT_EQ(LookUp(dir / "Data/new.TRA"), "+" + dir.Path() + "/Data/NEW.tra exists found NEW.tra");
  compare("after the scope");
}
