/*
 * Runs blobs of chosen bytes through the provider in both directions. For reading, records with
 * known, unknown, damaged, short and empty contents are visited, and the kind, texts, size,
 * picture and kept bytes are compared. For writing, a new blob or link is posted and a second
 * dataset is then opened to see what was stored. The rule table is shared by the whole process, so
 * the test that registers formats has to restore it before it ends.
 */
#include "app/dataui/KdbBlobProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "app/dataui/tests/support/BlobProviderFixture.h"
#include "platform/classlib/tests/support/StringStream.h"
#include "platform/data/tests/support/MemoryDataSet.h"

TEST_F(BlobProviderTest, TheFirstBytesChooseHowTheBlobIsShown) {
  // The length is given because the literal holds a zero byte that would otherwise end it early.
  // The marker 0x00104D42 passes the bitmap rule, but the 30 bytes after it do not make a bitmap
  // that can be decoded.
  const std::string Broken = std::string("BM\x10\x00", 4) + std::string(30, '\x07');
  const std::string Meta = std::string("\xD7\xCD\xC6\x9A", 4) + "meta";
  struct Case {
    const char* Name;
    std::string Bytes;
    uint8_t Kind;
    const char* Description;
    const char* Extension;
    const char* Message;  // the message bitmap's text; nil for the picture itself
  };
  const Case Cases[] = {
      {"bitmap", HandMadeBmp(), 1, "Windows Bitmap", "bmp", nullptr},
      {"unknown", std::string("\x42\x00\x4D\x01xyz", 7), 0, "", "", "Unbekanntes Bildformat"},
      {"wave", Wave(), 3, "Windows Wave", "wav", "Windows Wave kann nicht dargestellt werden"},
      {"metafile", Meta, 4, "Windows Meta File", "wmf", "Windows Meta File kann nicht dargestellt werden"},
      {"undecodable bitmap", Broken, 1, "Windows Bitmap", "bmp", "Windows Bitmap kann nicht dargestellt werden"},
  };
  std::vector<std::string> Blobs;
  for (const Case& C : Cases) Blobs.push_back(C.Bytes);
  AddRecords(Blobs);
  TPicture& Picture = FPicture;
  TKdbBlobProvider& Shown = Provider(&Picture);
  std::vector<int32_t> Markers;
  // Attached before First, whose reload reports the first record; the four moves that follow bring
  // the count to five markers, one per case.
  Shown.OnReadGraphic = [&](int32_t Marker, TGraphic*& Graphic) {
    EXPECT_EQ(Graphic, nullptr);
    Markers.push_back(Marker);
  };
  TDataSet& Set = *FSource.DataSet();
  Set.First();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Scrolling reloads; nothing raises, whatever the bytes.
    if (&C != &Cases[0]) {
      ASSERT_NO_THROW(Set.Next());
    }
    EXPECT_EQ(Shown.Kind(), C.Kind);
    EXPECT_EQ(Shown.Description(), C.Description);
    EXPECT_EQ(Shown.Extension(), C.Extension);
    EXPECT_EQ(Shown.GetSize(), static_cast<int64_t>(C.Bytes.size()));
    EXPECT_TRUE(Shown.IsEmbedded());
    ASSERT_NE(dynamic_cast<TBitmap*>(Picture.Graphic()), nullptr);
    if (C.Message) {
      EXPECT_TRUE(Shown.HasRawData());
      EXPECT_EQ(ImageOf(Picture), TKdbBlobProvider::CreateMessageBitmap(C.Message)->Image());
    } else {
      EXPECT_FALSE(Shown.HasRawData());
      EXPECT_EQ(Picture.Width(), 2);
      EXPECT_EQ(ImageOf(Picture).pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    }
  }
  EXPECT_EQ(Markers.size(), std::size(Cases));
  // These are the bytes 42 00 4D 01, lowest first. The low half is 0x0042 and not 0x4D42, so the
  // bitmap rule fails although both of its bytes occur.
  EXPECT_EQ(static_cast<uint32_t>(Markers[1]), 0x014D0042u);

  // The picture is the provider's own copy of what it showed.
  Shown.SetPicture(nullptr);
  EXPECT_NE(Picture.Graphic(), nullptr);
}

TEST_F(BlobProviderTest, TheMessageBitmapDrawsOnlyInsideItsBox) {
  const std::unique_ptr<TBitmap> Bitmap = TKdbBlobProvider::CreateMessageBitmap("Unbekanntes Bildformat");
  ASSERT_EQ(Bitmap->Width(), 120);
  ASSERT_EQ(Bitmap->Height(), 50);
  int Dark = 0;
  for (int Y = 0; Y < 50; ++Y)
    for (int X = 0; X < 120; ++X) {
      const QRgb Pixel = Bitmap->Image().pixel(X, Y);
      if ((Pixel & 0xFFFFFF) == 0xFFFFFF) continue;
      EXPECT_TRUE(X >= 5 && X < 115 && Y >= 5 && Y < 45) << X << "," << Y;
      // Smoothed letter edges give greys; counting just the pixels well towards black proves that
      // text was really drawn.
      if (qGray(Pixel) < 64) ++Dark;
    }
  EXPECT_GT(Dark, 30);
  // The corners stay white.
  EXPECT_EQ(Bitmap->Image().pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Bitmap->Image().pixel(119, 49) & 0xFFFFFF, 0xFFFFFFu);
  // The text stands in square brackets in that box.
  TBitmap Expected;
  Expected.SetSize(120, 50);
  // No brush or font is set here, so equality also requires that a new bitmap starts white and
  // draws its text in black.
  Expected.Canvas().DrawWrappedText(QRect(QPoint(5, 5), QPoint(114, 44)), "[Unbekanntes Bildformat]");
  EXPECT_EQ(Bitmap->Image(), Expected.Image());
  // Another text must give another image, or the equality above would prove little.
  EXPECT_NE(Bitmap->Image(), TKdbBlobProvider::CreateMessageBitmap("Unbekanntes Format")->Image());
}

TEST_F(BlobProviderTest, ShortAndEmptyBlobsShowNothing) {
  AddRecords({"", "BM\x01"});
  TPicture& Picture = FPicture;
  TKdbBlobProvider& Shown = Provider(&Picture);
  for (int Record = 0; Record < 2; ++Record) {
    SCOPED_TRACE(Record);
    if (Record == 1) FSource.DataSet()->Next();
    EXPECT_EQ(Picture.Graphic(), nullptr);
    EXPECT_EQ(Shown.GetSize(), 0);
    EXPECT_EQ(Shown.Kind(), 0);
    // Bytes too short for a format are kept as they are.
    EXPECT_EQ(Shown.HasRawData(), Record == 1);
  }
}

TEST_F(BlobProviderTest, APostWritesKeptBytesUnchangedAndPicturesAsTheyAreSaved) {
  const std::string Broken = std::string("BM\x10\x00", 4) + std::string(30, '\x07');
  AddRecords({"x"});
  struct Case {
    const char* Name;
    std::string Loaded;
    bool WithPicture;
    std::string Written;  // the data after the two header bytes
    // The expected byte is twice the kind: a wave, kind 3, gives 6, and an unknown format, kind 0,
    // gives 0.
    uint8_t Header;
  };
  const Case Cases[] = {
      {"wave", Wave(), true, Wave(), 3 * 2},
      {"undecodable bitmap", Broken, true, Broken, 1 * 2},
      {"unknown", std::string("\x42\x00zzzz", 6), true, std::string("\x42\x00zzzz", 6), 0},
      {"shorter than a marker", "BM\x01", true, "BM\x01", 0},
      // A picture read from bytes writes those bytes, never a new encoding.
      {"bitmap shown", HandMadeBmp(), true, HandMadeBmp(), 1 * 2},
      {"bitmap without a picture", HandMadeBmp(), false, HandMadeBmp(), 1 * 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Without a picture the provider keeps the bitmap's bytes instead of decoding them, which the
    // last case covers.
    TKdbBlobProvider& Shown = Provider(C.WithPicture ? &FPicture : nullptr);
    TDataSet& Set = *FSource.DataSet();
    TStringStream Source(C.Loaded);
    Shown.LoadFromStream(Source);
    EXPECT_EQ(Set.State(), TDataSetState::dsEdit);
    Set.Post();

    TTestDataSet& Reader = Opened("Bild");
    Reader.First();
    EXPECT_EQ(Stored(Reader), std::string(1, static_cast<char>(C.Header)) + '\0' + C.Written);
    Reader.Close();
    FSource.SetDataSet(nullptr);
  }
}

TEST_F(BlobProviderTest, LinkedFilesAreKeptAsLinksOnlyInKestrelDatasets) {
  AddRecords({"x"});
  const std::string File = Folder() + "/ton.wav";
  // The temporary stream closes the file at the end of the statement, so LinkToFile reads it
  // complete.
  std::ofstream(File, std::ios::binary) << Wave();
  TPicture& Picture = FPicture;
  TKdbBlobProvider& Shown = Provider(&Picture);
  Shown.LinkToFile(File);
  EXPECT_FALSE(Shown.IsEmbedded());
  EXPECT_EQ(Shown.LinkedFileName(), File);
  EXPECT_EQ(Shown.Kind(), 3);
  FSource.DataSet()->Post();

  TTestDataSet& Reader = Opened("Bild");
  Reader.First();
  // Kept relative to the database.
  EXPECT_EQ(Reader.GetLinkedBlobFileName(Reader.FieldByName("X")), "ton.wav");
  // Changing the dataset makes the provider reload; description and size must then come from the
  // linked file's content, although the stored name is relative.
  FSource.SetDataSet(&Reader);
  EXPECT_EQ(Shown.LinkedFileName(), "ton.wav");
  EXPECT_EQ(Shown.Description(), "Windows Wave");
  EXPECT_EQ(Shown.GetSize(), static_cast<int64_t>(Wave().size()));

  EXPECT_THROW(Shown.LinkToFile(Folder() + "/missing.wav"), EStreamError);

  // Another kind of dataset cannot hold a link.
  TMemoryDataSet Memory;
  Memory.AddColumn("X", ftBlob);
  Memory.Open();
  Memory.Append();
  Memory.Post();
  FSource.SetDataSet(&Memory);
  Shown.LinkToFile(File);
  // The link is accepted when it is set and refused only in WriteBlob, which runs during the post.
  EXPECT_EQ(Raised([&] { Memory.Post(); }), "Cannot link blobs to non-KestrelDB tables");
  Memory.Cancel();
  // Embedded data it holds like any dataset.
  TStringStream Source(Wave());
  Shown.LoadFromStream(Source);
  Memory.Post();
  // This dataset's stream is not a KestrelDB blob stream, so no header stands before the data.
  EXPECT_EQ(Memory.FieldByName("X")->AsString(), Wave());
  // Memory is a local while FSource belongs to the fixture, so the source must let go of it before
  // it is destroyed.
  FSource.SetDataSet(nullptr);
}

TEST_F(BlobProviderTest, RulesAreSearchedInRegistrationOrder) {
  TKdbBlobProvider::RegisterBlobFormat(0xFFFFFFFF, 0x38464947, nullptr, 5, "Compuserve ", "GIF");
  TKdbBlobProvider::RegisterBlobFormat(0x000000FF, 0x00000042, nullptr, 9, "Late", "late");
  const TImageFormatRule* Gif = TKdbBlobProvider::FindBlobFormat(0x38464947);
  ASSERT_NE(Gif, nullptr);
  EXPECT_EQ(Gif->Kind, 5);
  EXPECT_EQ(Gif->Extension, "gif");
  // "BM" matches both the bitmap's rule and the later one: the first wins.
  EXPECT_EQ(TKdbBlobProvider::FindBlobFormat(0x00004D42)->Kind, 1);
  // 0x42 without 0x4D fails the bitmap rule under the mask 0xFFFF and falls through to the later
  // rule, which looks at the lowest byte alone.
  EXPECT_EQ(TKdbBlobProvider::FindBlobFormat(0x00000042)->Kind, 9);
  // This destroys the registered rules, so Gif must not be used after it.
  TKdbBlobProvider::ResetBlobFormats();
  EXPECT_EQ(TKdbBlobProvider::FindBlobFormat(0x38464947), nullptr);
  EXPECT_EQ(TKdbBlobProvider::FindBlobFormat(0x00000042), nullptr);
  EXPECT_EQ(TKdbBlobProvider::FindBlobFormat(0x46464952)->Kind, 3);
}

TEST_F(BlobProviderTest, AnUnknownFieldNameNamesTheProvider) {
  AddRecords({"x"});
  FProvider.SetName("Bildfeld");
  TKdbBlobProvider& Shown = Provider();
  EXPECT_EQ(Raised([&] { Shown.SetFieldName("Nope"); }), "Bildfeld: Field 'Nope' not found");
  // No field may be left over from before the failed lookup, since UpdateField clears it before it
  // throws.
  EXPECT_EQ(Shown.DataLink().Field(), nullptr);
}
