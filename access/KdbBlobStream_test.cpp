/*
 * Checks the byte layout of Blob columns against literal bytes: reading a header, building one,
 * completing a linked file's bytes and making its name relative. The tests run tables of cases
 * whose name or file is printed when a case fails. Only the linked-file test touches the disk, in
 * a temporary folder of its own. The stream class is not exercised here, just the free functions.
 */
#include "access/KdbBlobStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/os/tests/support/TestFiles.h"

namespace {

using KdbDataSet::AppendLinkedBlobFile, KdbDataSet::BlobHeaderOf, KdbDataSet::MakeLinkedBlobBytes,
    KdbDataSet::MakeRelativePath, KdbDataSet::ReadBlobLayout, KdbDataSet::TKdbBlobBytes, KdbDataSet::TKdbBlobLayout;

TKdbBlobBytes Bytes(std::initializer_list<int> Values) {
  TKdbBlobBytes bytes;
  for (int v : Values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Takes the bytes by value, so a caller can extend a shared constant and still use it unchanged
// afterwards.
TKdbBlobBytes Append(TKdbBlobBytes Bytes, const std::string& Text) {
  Bytes.insert(Bytes.end(), Text.begin(), Text.end());
  return Bytes;
}

TEST(KdbBlobLayoutTest, TheHeaderSaysWhereTheDataStarts) {
  struct Case {
    const char* Name;
    TKdbBlobBytes Bytes;
    uint8_t MediaType, Embedded;
    int64_t DataStart;
    std::string FileName;
  };
  // Header 11 gives media type (11 + 1) div 2 = 6 and embedded flag 12 mod 2 = 0; with a name of 5
  // bytes the data starts at 4 + 5 = 9. When the name length runs past the bytes, the start is the
  // total length and the name is empty. A single byte 7 is no header, so the defaults stay.
  const Case cases[] = {
      {"empty", {}, 0, 1, 0, ""},
      {"embedded, media type 0", Bytes({0, 0, 'a', 'b'}), 0, 1, 2, ""},
      {"embedded, media type 3", Bytes({6, 0, 'a'}), 3, 1, 2, ""},
      {"linked .jpg", Append(Bytes({11, 0, 5, 0}), "a.jpgDATA"), 6, 0, 9, "a.jpg"},
      {"linked, empty name", Bytes({11, 0, 0, 0}), 6, 0, 4, ""},
      {"linked, name past the bytes", Append(Bytes({11, 0, 200, 0}), "a.jpg"), 6, 0, 9, ""},
      {"linked, name length past the bytes", Bytes({11, 0, 255, 255, 'a'}), 6, 0, 5, ""},
      {"linked, no name length", Bytes({1, 0, 3}), 1, 0, 3, ""},
      {"one byte", Bytes({7}), 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    const TKdbBlobLayout layout = ReadBlobLayout(c.Bytes);
    EXPECT_EQ(layout.MediaType, c.MediaType) << c.Name;
    EXPECT_EQ(layout.Embedded, c.Embedded) << c.Name;
    EXPECT_EQ(layout.DataStart, c.DataStart) << c.Name;
    EXPECT_EQ(layout.FileName, c.FileName) << c.Name;
  }
  EXPECT_EQ(BlobHeaderOf(0, 1), 0);
  EXPECT_EQ(BlobHeaderOf(6, 0), 11);
  EXPECT_EQ(BlobHeaderOf(6, 1), 12);
}

TEST(KdbBlobLayoutTest, ALinkedFileIsStoredAsHeaderLengthAndName) {
  EXPECT_EQ(MakeLinkedBlobBytes(6, "bild/a.jpg"), Append(Bytes({11, 0, 10, 0}), "bild/a.jpg"));
  // Only the low seven bits of the media file type count.
  EXPECT_EQ(MakeLinkedBlobBytes(0x81, "x.bmp"), Append(Bytes({1, 0, 5, 0}), "x.bmp"));
}

TEST(KdbBlobLayoutTest, ALinkedFileIsReadWithTheBytesAndAMissingOneReadsAsEmpty) {
  TTempDir dir;
  // The temporary stream closes at the end of this statement, so the content is on disk before any
  // case reads it.
  std::ofstream(dir / "a.jpg", std::ios::binary) << "JPEGDATA";
  struct Case {
    const char* Name;
    TKdbBlobBytes Bytes;
    TKdbBlobBytes After;
  };
  const TKdbBlobBytes linked = Append(Bytes({11, 0, 5, 0}), "a.jpg");
  const Case cases[] = {
      {"existing file", linked, Append(linked, "JPEGDATA")},
      {"missing file", Append(Bytes({11, 0, 5, 0}), "b.jpg"), {}},
      {"name past the bytes", Append(Bytes({11, 0, 6, 0}), "a.jpg"), {}},
      {"empty name", Bytes({11, 0, 0, 0}), {}},
      {"embedded data stays", Append(Bytes({0, 0}), "a.jpg"), Append(Bytes({0, 0}), "a.jpg")},
      {"nothing stays", {}, {}},
  };
  for (const Case& c : cases) {
    TKdbBlobBytes bytes = c.Bytes;
    AppendLinkedBlobFile(bytes, dir.Path());
    EXPECT_EQ(bytes, c.After) << c.Name;
  }
}

TEST(KdbBlobLayoutTest, LinkedNamesAreKeptRelativeToTheDatabase) {
  struct Case {
    const char* Base;
    const char* File;
    const char* Relative;
  };
  // From /data/db/sub there are three folders to climb, hence three "../". A file equal to the
  // base does not lie inside it and is named through its parent.
  const Case cases[] = {
      {"/data/db", "/data/db/bilder/a.jpg", "bilder/a.jpg"},
      {"/data/db/", "/data/db/a.jpg", "a.jpg"},
      {"/data/db", "/data/other/a.jpg", "../other/a.jpg"},
      {"/data/db/sub", "/a.jpg", "../../../a.jpg"},
      {"/data/db", "bilder/a.jpg", "bilder/a.jpg"},
      {"/data/db", "/data/db", "../db"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeRelativePath(c.Base, c.File), c.Relative) << c.File;
}

}  // namespace
