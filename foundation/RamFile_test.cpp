#include "foundation/RamFile.h"

#include <gtest/gtest.h>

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
  RamFileReadString(f, s);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(f.Offset, 11);

  SetRamFileStatus(0);
  uint8_t buffer[4] = {9, 9, 9, 9};
  RamFileRead(f, buffer, 2);
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(buffer[0], 9);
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
  RamFileSeek(f, mark);
  RamFileClose(f, true);
  EXPECT_EQ(RamFileStatus(), 0);
  EXPECT_EQ(ReadFile(dir / "out.prg"), std::string("\x07\x00\x00\x00kestrel", 11));
}

TEST(RamFileTest, AFullBufferTakesNoPartOfAString) {
  TRamFile f;
  RamFileCreate(f, "");
  std::string big(RamFileCapacity - 6, 'b');
  RamFileWrite(f, big.data(), int32_t(big.size()));
  EXPECT_EQ(RamFileStatus(), 0);
  RamFileWriteString(f, "abc");
  EXPECT_EQ(RamFileStatus(), 2);
  EXPECT_EQ(f.Offset, RamFileCapacity - 6);
  RamFileClose(f, true);  // no name: nothing is written
}

}  // namespace
