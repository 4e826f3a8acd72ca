/*
 * Runs TFileSearch against real files in a temporary folder. SetUp gives each test the same four
 * five-byte files and one subfolder. The pattern tests gather names through FindAll, which runs a
 * search to its end and keeps the order of the results; the others drive a search object directly
 * to look at an entry's fields or the last error.
 */
#include "platform/os/FileSearch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <vector>

#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Found() is read only after a true result, as a failed FindFirst leaves no entry to index.
// FindClose keeps the last error, so a caller can still check it.
std::vector<std::string> FindAll(const std::string& Pattern, int32_t Attr) {
  std::vector<std::string> names;
  TFileSearch search;
  for (bool found = search.FindFirst(Pattern, Attr); found; found = search.FindNext())
    names.push_back(search.Found().Name);
  search.FindClose();
  return names;
}

class FileSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"a.dat", "B.DAT", "c.txt", "ab.dat"}) {
      TFileHandle h = SysOpenFile(FDir / name, TFileAccess::ReadWrite, TFileShare::DenyNone,
                                  TFileDisposition::CreateNew);
      SysWriteAt(h, "12345", 5, 0);
      SysCloseFile(h);
    }
    SysCreateDirectory(FDir / "Sub");
  }
  TTempDir FDir;
};

TEST_F(FileSearchTest, PatternsSelectNamesIgnoringCase) {
  using V = std::vector<std::string>;
  struct TCase {
    std::string Pattern;
    int32_t Attr;
    V Expected;
  };
  // Expected names stand in the search's sorted order: "." sorts before "b", so a.dat precedes
  // ab.dat, and B.DAT follows both because case is ignored.
  const TCase cases[] = {
      {"*.dat", 0, V{"a.dat", "ab.dat", "B.DAT"}},
      {"?.DAT", 0, V{"a.dat", "B.DAT"}},
      {"*", 0, V{"a.dat", "ab.dat", "B.DAT", "c.txt"}},
      {"*.*", faDirectory, V{"a.dat", "ab.dat", "B.DAT", "c.txt", "Sub"}},
      {"s*", faDirectory, V{"Sub"}},
      {"s*", 0, V{}},
      {"AB.dat", 0, V{"ab.dat"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(FindAll(FDir / c.Pattern, c.Attr), c.Expected) << c.Pattern;
  // The folder is found ignoring case too.
  EXPECT_EQ(FindAll(FDir.Path() + "/SUB/../c.*", 0), V{"c.txt"});
}

// A name without wildcards passes over ASCII entries of other lengths
// unread: it finds what matching every entry finds, non-ASCII names whose
// bytes on disk are more than their Windows-1252 characters included.
TEST_F(FileSearchTest, ANameWithoutWildcardsFindsWhatMatchingEveryEntryFinds) {
  // On disk the first name takes 11 bytes but has 9 characters in Windows-1252, so comparing
  // lengths alone would miss it. The literal is split so that the "e" is not read as part of the
  // hex escape.
  for (const char* name : {"Gr\xC3\xB6\xC3\x9F" "e.dat", "\xC3\x84.dat", "gr\xC3\xB6sse.dat"}) {
    TFileHandle h = SysOpenFile(FDir.Path() + "/" + name, TFileAccess::ReadWrite, TFileShare::DenyNone,
                                TFileDisposition::CreateNew);
    ASSERT_NE(h, InvalidFileHandle) << name;
    SysCloseFile(h);
  }
  const std::vector<std::string> every = FindAll(FDir / "*", faDirectory);
  for (const std::string name : {"AB.DAT", "ab.dat", "a.DAT", "ac.dat", "b.dat", "SUB", "sub.", "GR\xD6\xDF" "E.DAT",
                                 "gr\xF6\xDF" "e.dat", "\xE4.DAT", "\xC4.dat", "A.dat", "GR\xD6SSE.dat", "Gro\xDF" "e.dat", ""}) {
    for (const int32_t attr : {0, int32_t(faDirectory)}) {
      std::vector<std::string> expected;
      // The "*" search never takes the shortcut for literal names, so filtering its result gives
      // an independent answer.
      for (const std::string& entry : FindAll(FDir / "*", attr))
        if (MatchFileNamePattern(entry, name)) expected.push_back(entry);
      EXPECT_EQ(FindAll(FDir / name, attr), expected) << name << " " << attr;
      if (expected.empty()) { EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND) << name; }
    }
  }
  // Five entries from SetUp and the three made here.
  EXPECT_EQ(every.size(), 8u);
}

TEST_F(FileSearchTest, EntriesCarrySizeAttributesAndTime) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  struct tm local = {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // Lets mktime work out daylight saving itself, so the search's conversion back to local time
  // gives 13:45 again.
  local.tm_isdst = -1;
  times[1].tv_sec = mktime(&local);
  ASSERT_EQ(utimensat(AT_FDCWD, (FDir / "ab.dat").c_str(), times, 0), 0);
  ASSERT_TRUE(SysSetFileAttributes(FDir / "ab.dat", faReadOnly));

  TFileSearch search;
  ASSERT_TRUE(search.FindFirst(FDir / "ab.*", faDirectory));
  EXPECT_EQ(search.Found().Size, 5);
  EXPECT_EQ(search.Found().Attr, faReadOnly);
  // 15.03.2024 13:45:30 packed the DOS way (seconds halved).
  EXPECT_EQ(uint32_t(search.Found().Time), (44u << 25 | 3u << 21 | 15u << 16 | 13u << 11 | 45u << 5 | 15u));
  // The same object is searched again without FindClose: FindFirst drops the earlier entries
  // itself.
  ASSERT_TRUE(search.FindFirst(FDir / "sub", faDirectory));
  EXPECT_EQ(search.Found().Attr, faDirectory);
  EXPECT_FALSE(search.FindNext());
  EXPECT_EQ(SysGetLastError(), ERROR_NO_MORE_FILES);
}

TEST_F(FileSearchTest, FailuresTellWhatWasMissing) {
  TFileSearch search;
  EXPECT_FALSE(search.FindFirst(FDir / "x*", 0));
  EXPECT_EQ(SysGetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(search.FindFirst(FDir / "none/*", 0));
  EXPECT_EQ(SysGetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
