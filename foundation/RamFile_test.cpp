/*
 * Exercises RAM files against real files in temporary directories and against buffers that stay in
 * memory, checking the position, the status word and the bytes after each step. The status word
 * outlives the call that set it, so a test that expects several failures in a row clears it by
 * hand between them. The stream tests use the same files through TRamFileStream, and the save that
 * runs out of room runs in a child process, since it changes signal handling and limits for the
 * whole process.
 */
#include "foundation/RamFile.h"
#include "foundation/RamFileStream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "foundation/tests/support/ByteFixtures.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

void WriteFile(const std::string& Name, const std::string& Bytes) {
  WriteWholeFile(Name, TBytes(Bytes.begin(), Bytes.end()));
}

std::string ReadFile(const std::string& Name) {
  TBytes bytes = ReadWholeFile(Name);
  return std::string(bytes.begin(), bytes.end());
}

// The limit itself is still accepted: 2000000 bytes open, 2000001 give status 1. The one TRamFile
// serves all three opens, and each open sets the status anew.
TEST(RamFileTest, OpenAcceptsTheCapacityAndRefusesOneByteMore) {
  TTempDir dir;
  WriteFile(dir / "fits.prg", std::string(RamFileCapacity, 'x'));
  WriteFile(dir / "big.prg", std::string(RamFileCapacity + 1, 'x'));
  TRamFile f;
  RamFileOpen(f, dir / "fits.prg");
  EXPECT_EQ(RamFileStatus(), 0);
  EXPECT_TRUE(f.Open);
  EXPECT_EQ(f.Size, RamFileCapacity);
  RamFileClose(f, false);

  RamFileOpen(f, dir / "big.prg");
  EXPECT_EQ(RamFileStatus(), 1);
  EXPECT_FALSE(f.Open);

  RamFileOpen(f, dir / "missing.prg");
  EXPECT_EQ(RamFileStatus(), 2);  // the system's "file not found"
  EXPECT_FALSE(f.Open);
}

TEST(RamFileTest, ReadsBeyondTheEndMoveNothingAndSetStatusTwo) {
  TTempDir dir;
  // Length 3 "abc", then a length that claims more than is there.
  WriteWholeFile(dir / "t.prg", Hex("03000000 616263 FFFFFF7F 7A"));
  TRamFile f;
  RamFileOpen(f, dir / "t.prg");
  std::string s;
  RamFileReadString(f, s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(RamFileStatus(), 0);
  // The claimed length is the largest int32, so adding it to the offset in 32 bits would overflow;
  // the read must still be refused.
  RamFileReadString(f, s);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(s, "abc");
  // The first string takes 4 + 3 = 7 bytes and the second length 4 more. That length stays
  // consumed although its text is refused, which leaves only the z at offset 11.
  EXPECT_EQ(f.Offset, 11);

  SetRamFileStatus(0);
  uint8_t buffer[4] = {9, 9, 9, 9};
  RamFileRead(f, buffer, 2);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(buffer[0], 9);
  // One byte still fits. The status 2 of the read before does not block this one.
  RamFileRead(f, buffer, 1);
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_TRUE(RamFileEof(f));

  SetRamFileStatus(0);
  RamFileSeek(f, -1);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(f.Offset, 12);
  RamFileClose(f, false);
}

TEST(RamFileTest, CloseWithSaveWritesTheBytesBeforeThePosition) {
  TTempDir dir;
  TRamFile f;
  RamFileCreate(f, dir / "out.prg");
  RamFileWriteString(f, "kestrel");
  int32_t mark = f.Offset;
  RamFileWrite(f, "tail", 4);
  // Moves back from 15 to 11, so the four bytes of the tail lie behind the position and stay out
  // of the saved file.
  RamFileSeek(f, mark);
  RamFileClose(f, true);
  EXPECT_EQ(RamFileStatus(), 0);
  // The explicit length 11 is needed because the literal holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(ReadFile(dir / "out.prg"), std::string("\x07\x00\x00\x00kestrel", 11));
}

// A save that runs out of room (a file-size limit in a child stands in for
// a full disk) either fails or kills the writer (SIGXFSZ); in both cases the
// old file must stay whole.
TEST(RamFileTest, ASaveThatFailsOrIsKilledLeavesTheOldFile) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "failed");
    TTempDir dir;
    const std::string name = dir / "app.prg";
    WriteFile(name, "old program");
    TChildProcess child([&](TChildProcess&) {
      // Ignored, the signal turns the oversized write into an error the writer can report; with
      // the default action it ends the process in the middle of the save.
      signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      rlimit limit{4096, 4096};
      // The 3 keeps a limit that could not be set apart from the 1 of a failed save.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      TRamFile f;
      RamFileCreate(f, name);
      const std::string big(20000, 'n');
      RamFileWrite(f, big.data(), int32_t(big.size()));
      RamFileClose(f, true);
      return RamFileStatus() != 0 ? 1 : 0;
    });
    EXPECT_EQ(child.Wait(), killed ? -1 : 1);
    const std::string left = ReadFile(name);
    EXPECT_TRUE(left == "old program") << left.size() << " bytes left";
  }
}

TEST(RamFileTest, AFullBufferTakesNoPartOfAString) {
  TRamFile f;
  RamFileCreate(f, "");
  // Leaves 6 bytes free: enough for the 4 of a length but not for the 7 that "abc" needs with it.
  // The unchanged offset below shows that the length was not written alone.
  std::string big(RamFileCapacity - 6, 'b');
  RamFileWrite(f, big.data(), int32_t(big.size()));
  EXPECT_EQ(RamFileStatus(), 0);
  RamFileWriteString(f, "abc");
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(f.Offset, RamFileCapacity - 6);
  RamFileClose(f, true);  // no name: nothing is written
}

TEST(RamFileTest, CloseWithSaveKeepsAnEarlierError) {
  TTempDir dir;
  TRamFile f;
  RamFileCreate(f, dir / "out.prg");
  RamFileWrite(f, "ab", 2);
  // Refused, so the position stays at 2 and the close still has "ab" to save. The save succeeds,
  // yet the status keeps the 2.
  RamFileSeek(f, RamFileCapacity + 1);
  ASSERT_EQ(RamFileStatus(), 2);
  RamFileClose(f, true);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(ReadFile(dir / "out.prg"), "ab");
}

TEST(RamFileTest, ReadLineWrapsAtTheLastBlankOrCuts) {
  struct Case {
    std::string Text;
    int32_t MaxLen;
    std::vector<std::pair<std::string, int32_t>> Lines;
  };
  // In the second case the first ten bytes are "abcd efghi"; the last blank among them ends the
  // line as "abcd" with 1, and reading resumes at the e. The next ten bytes hold no blank and are
  // cut with 2, which also reaches the end.
  const Case cases[] = {
      {"abcdefghijklmno", 10, {{"abcdefghij", 2}, {"klmno", 0}}},
      {"abcd efghijklmn", 10, {{"abcd", 1}, {"efghijklmn", 2}}},
      {"abc\r\ndef\rg", 10, {{"abc", 0}, {"def", 0}, {"g", 0}}},
      // A line of MaxLen characters wraps although its CR follows at once.
      {"ab cd\r\nx", 5, {{"ab", 1}, {"cd", 0}, {"x", 0}}},
      {"\r\n\r\n", 10, {{"", 0}, {"", 0}}},
      // Lines ending in LF alone read as those ending in CR LF.
      {"abc\ndef\n\ng", 10, {{"abc", 0}, {"def", 0}, {"", 0}, {"g", 0}}},
      {"ab cd\nx", 5, {{"ab", 1}, {"cd", 0}, {"x", 0}}},
      // A limit below 1 still moves on; one above 255 gives longer lines.
      {"ab", 0, {{"a", 2}, {"b", 2}}},
      {std::string(300, 'q') + "\r\nz", 301, {{std::string(300, 'q'), 0}, {"z", 0}}},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteFile(dir / "lines.txt", c.Text);
    TRamFile f;
    RamFileOpen(f, dir / "lines.txt");
    std::vector<std::pair<std::string, int32_t>> lines;
    // Ends only if each call moves the position, even with a limit of 0. A break at the very end
    // adds no empty line after it, so two CR LF pairs give two lines.
    while (!RamFileEof(f)) {
      std::string line;
      int32_t kind = RamFileReadLine(f, line, c.MaxLen);
      lines.emplace_back(line, kind);
    }
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(RamFileStatus(), 0);
    RamFileClose(f, false);
  }
}

TEST(RamFileTest, StreamReadsTheTailAndThenNothing) {
  TTempDir dir;
  WriteFile(dir / "s.bin", "12345");
  TRamFile f;
  RamFileOpen(f, dir / "s.bin");
  TRamFileStream stream(f);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 3), 3);
  EXPECT_EQ(stream.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // The size is 5, so 4 back from the end is 1, and 2 further on is 3.
  EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soEnd), 1);
  EXPECT_EQ(stream.Seek(2, TSeekOrigin::soCurrent), 3);
  EXPECT_EQ(stream.Seek(9, TSeekOrigin::soBeginning), 3);  // outside: stays
  EXPECT_EQ(RamFileStatus(), 2);
  RamFileClose(f, false);

  TRamFile out;
  RamFileCreate(out, "");
  TRamFileStream writer(out);
  std::string big(RamFileCapacity - 2, 'w');
  EXPECT_EQ(writer.Write(big.data(), int32_t(big.size())), int32_t(big.size()));
  // Only 2 bytes are free, so all three are refused. The next write fills exactly those 2, which
  // shows that the refused one moved nothing.
  EXPECT_EQ(writer.Write("abc", 3), 0);
  EXPECT_EQ(writer.Write("ab", 2), 2);
  RamFileClose(out, false);
}

}  // namespace
