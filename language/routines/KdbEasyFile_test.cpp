/*
 * Exercises the numbered text files through the free functions a program would reach: open by
 * name, use the returned handle, close it. Each test writes raw bytes into a temporary directory,
 * or reads them back, and compares them with the characters passed through the handle functions.
 * The handle table belongs to the whole process, so the fixture empties it around every test; only
 * then do literal handles such as 1 or 256 hold. Failures are compared as error numbers, with 0
 * standing for a call that raised nothing.
 */
#include "language/routines/KdbEasyFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/RamText.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/tests/support/EngineErrors.h"

namespace {

// The table is emptied before a test so that handles start at 1, and after it so that no open file
// outlives the directory's use.
class EasyFileTest : public ::testing::Test {
protected:
  void SetUp() override { ResetTextFiles(); }
  void TearDown() override { ResetTextFiles(); }

  // Binary mode keeps CR, LF and Ctrl-Z bytes exactly as given. The full path is returned, ready
  // for OpenTextFile.
  std::string Put(const std::string& Name, const std::string& Bytes) {
    std::ofstream(FDir / Name, std::ios::binary) << Bytes;
    return FDir / Name;
  }
  std::string Bytes(const std::string& Name) {
    std::ifstream in(FDir / Name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TTempDir FDir;
};

TEST_F(EasyFileTest, HandlesAreNotGivenAgainAndSkip255) {
  const std::string name = Put("a.txt", "x");
  EXPECT_EQ(100, CountFreeTextHandles());
  EXPECT_EQ(1, OpenTextFile(name, EasyFileAnsi, EasyFileRead));
  CloseTextFile(1);
  // Entry 0 stays empty after the close, so the next file takes entry 1, which is handle 2.
  EXPECT_EQ(2, OpenTextFile(name, EasyFileAnsi, EasyFileRead));
  EXPECT_EQ(3, OpenTextFile(name, EasyFileAnsi, EasyFileRead));
  EXPECT_EQ(4, OpenTextFile(name, EasyFileAnsi, EasyFileRead));
  // Handles 2, 3 and 4 are open: 100 - 3 = 97.
  EXPECT_EQ(97, CountFreeTextHandles());
  int32_t handle = 0;
  // Round i opens the i-th file. Round 254 gets handle 254; round 255 would get 255, but that
  // entry is passed over, so the file lands on 256. It is the one left open for the close below.
  for (int i = 5; i <= 255; ++i) {
    handle = OpenTextFile(name, EasyFileAnsi, EasyFileRead);
    if (i < 255) CloseTextFile(handle);
  }
  EXPECT_EQ(256, handle);  // the 255th file
  EXPECT_EQ(0, EngineErrorOf([] { CloseTextFile(256); }));
}

TEST_F(EasyFileTest, InvalidHandlesGive37) {
  const std::string name = Put("a.txt", "abc");
  const int32_t h = OpenTextFile(name, EasyFileAnsi, EasyFileRead);
  CloseTextFile(h);
  // The values are one below the first handle, one given and closed again, a negative one, and one
  // that was never given.
  for (int64_t handle : {int64_t(0), int64_t(h), int64_t(-1), int64_t(77)}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(KdbErrorFileNotFound, EngineErrorOf([&] { ReadTextFile(handle, 1); }));
    EXPECT_EQ(KdbErrorFileNotFound, EngineErrorOf([&] { WriteTextFile(handle, u"x"); }));
    EXPECT_EQ(KdbErrorFileNotFound, EngineErrorOf([&] { TextFileEof(handle); }));
    EXPECT_EQ(KdbErrorFileNotFound, EngineErrorOf([&] { CloseTextFile(handle); }));
  }
  EXPECT_EQ(KdbErrorOpenFile, EngineErrorOf([&] { OpenTextFile(FDir / "missing.txt", EasyFileAnsi, EasyFileRead); }));
}

TEST_F(EasyFileTest, RamTextByNameInAnyCase) {
  RamTextRewrite();
  RamTextWrite(u"kept");
  for (const char* name : {"RAMTEXT", "ramtext", "RamText"}) EXPECT_EQ(255, OpenTextFile(name, EasyFileAnsi, EasyFileRead));
  // Opening in mode 1 only resets the reading position, so after three opens the text is still
  // there and reads from its start.
  EXPECT_EQ(u"ke", ReadTextFile(255, 2));
  EXPECT_EQ(100, CountFreeTextHandles());  // no file
  EXPECT_EQ(4, GetTextFileSize("ramText"));
  EXPECT_EQ(255, OpenTextFile("rAmTeXt", EasyFileAnsi, EasyFileAppend));
  EXPECT_EQ(0, RamTextLength());  // TAppend empties it
  WriteTextFileLine(255, u"ab");
  // Two characters plus CR LF make 4.
  EXPECT_EQ(4, RamTextLength());
  EXPECT_EQ(100, CountFreeTextHandles());
}

TEST_F(EasyFileTest, ReadingCountsWhatIsLeft) {
  // Literals are split after \x1A because a hex escape swallows every hex digit that follows, such
  // as the d. Texts with zero bytes need an explicit length.
  struct Case {
    std::string Bytes;
    uint8_t Encoding;
    std::u16string Text;
  } cases[] = {
      {"abcd", EasyFileAnsi, u"abcd"},
      {"ab\x1A" "d", EasyFileAnsi, u"abd"},  // Ctrl-Z dropped
      {"ab\x1A" "d", EasyFileBytes, u"ab\x1A" "d"},
      {std::string("a\0b\0", 4), EasyFileUtf16, u"ab"},
      {"\xE4", EasyFileAnsi, u"\u00E4"},
      {"\x84", EasyFileOem, u"\u00E4"},  // OEM 0x84 is ANSI 0xE4
      // Single bytes are Windows-1252; its five unassigned bytes stand for themselves.
      {"\x80\x84\x81\x9F", EasyFileAnsi, u"\u20AC\u201E\u0081\u0178"},
      {"\x80\x84\x81\x9F", EasyFileBytes, u"\u20AC\u201E\u0081\u0178"},
      {"\x9F", EasyFileOem, u"\u0192"},  // OEM 0x9F is ANSI 0x83, the f with hook
  };
  for (const Case& c : cases) {
    const int32_t h = OpenTextFile(Put("r.txt", c.Bytes), c.Encoding, EasyFileRead);
    EXPECT_EQ(0, TextFileEof(h));
    EXPECT_EQ(c.Text, ReadTextFile(h, 10));
    EXPECT_EQ(1, TextFileEof(h));
    // Reading at the end gives an empty text and raises nothing.
    EXPECT_EQ(u"", ReadTextFile(h, 10));
    CloseTextFile(h);
  }
}

TEST_F(EasyFileTest, LineBreaks) {
  // The Ctrl-Z after the lone CR is dropped, so the next line is "five" and not an empty one. The
  // last line has no break and is still returned whole.
  const int32_t h =
      OpenTextFile(Put("l.txt", "one\r\ntwo\nthree\rfour\r\x1A" "five\r\n\r\nsix"), EasyFileAnsi, EasyFileRead);
  // A lone CR ends its line and keeps the character after it.
  for (const char16_t* line : {u"one", u"two", u"three", u"four", u"five", u"", u"six"})
    EXPECT_EQ(line, ReadTextFileLine(h));
  EXPECT_EQ(1, TextFileEof(h));
  // An empty text is also what an empty line gives, so only TextFileEof tells the two apart.
  EXPECT_EQ(u"", ReadTextFileLine(h));
}

TEST_F(EasyFileTest, WritingByEncoding) {
  struct Case {
    uint8_t Encoding;
    std::string Bytes;
  } cases[] = {
      // The euro sign is Windows-1252 0x80 (OEM has none: "_"); a character
      // no single byte shows is "?"; a control below 256 is its own byte.
      {EasyFileAnsi, "A?\xE4\x80\x84\r\n"},
      {EasyFileBytes, "A?\xE4\x80\x84\r\n"},
      {EasyFileOem, "A?\x84_\"\r\n"},
      {EasyFileUtf16, std::string("A\0\x41\x01\xE4\0\xAC\x20\x84\0\r\0\n\0", 14)},
  };
  // Create mode replaces the file, so each case starts from nothing although all share one name.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Encoding));
    const int32_t h = OpenTextFile(FDir / "w.txt", c.Encoding, EasyFileCreate);
    WriteTextFile(h, u"A");
    WriteTextFile(h, u"");
    WriteTextFileLine(h, u"\u0141\u00E4\u20AC\u0084");
    CloseTextFile(h);
    EXPECT_EQ(c.Bytes, Bytes("w.txt"));
  }
  // The last case left 14 bytes of UTF-16. Appending with a one-byte encoding adds just the byte
  // of "z", giving 15; the existing content is not converted.
  const int32_t h = OpenTextFile(FDir / "w.txt", EasyFileAnsi, EasyFileAppend);
  WriteTextFile(h, u"z");
  CloseTextFile(h);
  EXPECT_EQ(std::string("A\0\x41\x01\xE4\0\xAC\x20\x84\0\r\0\n\0z", 15), Bytes("w.txt"));
  EXPECT_EQ(15, GetTextFileSize(FDir / "w.txt"));
  EXPECT_EQ(-1, GetTextFileSize(FDir / "none.txt"));
}

TEST_F(EasyFileTest, AReaderKeepsWritersOut) {
  const std::string name = Put("s.txt", "data");
  const int32_t reader = OpenTextFile(name, EasyFileAnsi, EasyFileRead);
  EXPECT_EQ(KdbErrorOpenFile, EngineErrorOf([&] { OpenTextFile(name, EasyFileAnsi, EasyFileCreate); }));
  EXPECT_EQ(KdbErrorOpenFile, EngineErrorOf([&] { OpenTextFile(name, EasyFileAnsi, EasyFileAppend); }));
  const int32_t second = OpenTextFile(name, EasyFileAnsi, EasyFileRead);
  // Count 0 reads all that is left. That the text is still "data" also shows that the refused
  // Create did not empty the file.
  EXPECT_EQ(u"data", ReadTextFile(second, 0));
  CloseTextFile(reader);
  CloseTextFile(second);
  // With both readers closed, the append that was refused above succeeds.
  EXPECT_EQ(0, EngineErrorOf([&] { CloseTextFile(OpenTextFile(name, EasyFileAnsi, EasyFileAppend)); }));
}

}  // namespace
