#include "app/forms/model/HldPictureData.h"

#include <gtest/gtest.h>

#include "app/forms/model/HldRecordStrings.h"
#include "app/forms/model/tests/support/FormStreams.h"

namespace {

// Two colours, a graphic control extension, one image whose data holds 3B
// bytes, the trailer.
const char* const Gif =
    "47 49 46 38 39 61 01 00 01 00 80 00 00  00 00 00 FF FF FF"
    " 21 F9 04 01 00 00 00 00"
    " 2C 00 00 00 00 01 00 01 00 00  02 02 3B 3B 00"
    " 3B";
// Start, an APP1 segment holding a thumbnail with its own end marker, a
// scan with a stuffed FF 00 and a restart marker, the end marker.
const char* const Jpeg =
    "FF D8  FF E1 00 08 FF D8 FF D9 00 00"
    " FF DA 00 08 01 01 00 00 3F 00  12 FF 00 34 FF D0 56  FF D9";
// Placeable header, metafile header of 9 words with size 12 words, an end
// record of 3 words.
const char* const Wmf =
    "D7 CD C6 9A 00 00 00 00 00 00 20 00 20 00 E8 03 00 00 00 00 00 00"
    " 01 00 09 00 00 03 0C 00 00 00 00 00 00 00 00 00 00 00  03 00 00 00 00 00";

TBytes Bitmap(uint32_t Size, size_t Bytes) {
  TBytes b(Bytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<uint8_t>(Size >> (8 * i));
  return b;
}

TEST(PictureData, EndsFoundFromTheStructure) {
  const TBytes Trail = Hex("01 00 00 00 00 00");
  struct {
    const char* Format;
    TBytes Picture;
  } Cases[] = {{"gif", Hex(Gif)}, {"jpg", Hex(Jpeg)}, {"wmf", Hex(Wmf)}, {"bmp", Bitmap(54, 54)}, {"bmp", Bitmap(60, 60)}};
  for (const auto& Case : Cases) {
    TBytes File = Case.Picture;
    File.insert(File.end(), Trail.begin(), Trail.end());
    auto In = StreamOf(File);
    THldPictureData Picture = ReadPictureData(*In, Case.Format);
    EXPECT_EQ(Picture.Format, Case.Format);
    EXPECT_EQ(Picture.Data, Case.Picture) << Case.Format;
    EXPECT_EQ(In->GetPosition(), static_cast<int64_t>(Case.Picture.size())) << Case.Format;

    TcvMemoryStream Out;
    WritePictureData(Out, Picture);
    EXPECT_EQ(BytesOf(Out), Case.Picture);
  }
}

TEST(PictureData, OtherFormatsReadNothing) {
  auto In = StreamOf(Hex(Gif));
  EXPECT_TRUE(ReadPictureData(*In, "png").Empty());
  EXPECT_EQ(In->GetPosition(), 0);
}

TEST(PictureData, DamagedPicturesAreRefused) {
  TBytes GifCut = Hex(Gif);
  GifCut.pop_back();
  TBytes JpegCut = Hex(Jpeg);
  JpegCut.resize(JpegCut.size() - 2);
  TBytes WmfBig = Hex(Wmf);
  WmfBig[22 + 6] = 13;
  struct {
    const char* Format;
    TBytes Data;
  } Cases[] = {
      {"bmp", Bitmap(0, 60)},  {"bmp", Bitmap(53, 60)}, {"bmp", Bitmap(61, 60)}, {"bmp", Bitmap(0xFFFFFFFF, 60)},
      {"bmp", Hex("42 4D")},   {"gif", GifCut},         {"gif", Hex("47 49 46")}, {"jpg", JpegCut},
      {"jpg", Hex("FF D8")},   {"wmf", WmfBig},         {"wmf", TBytes(22, 0)},
  };
  for (size_t i = 0; i < std::size(Cases); ++i) {
    auto In = StreamOf(Cases[i].Data);
    EXPECT_THROW(ReadPictureData(*In, Cases[i].Format), EHldFormDamaged) << i;
  }
  // Every cut of a good picture is refused.
  for (const char* Good : {Gif, Jpeg, Wmf}) {
    TBytes All = Hex(Good);
    for (size_t Cut = 0; Cut < All.size(); ++Cut) {
      std::span<const uint8_t> Part(All.data(), Cut);
      EXPECT_LT(GifDataLength(Part), 0);
      EXPECT_LT(JpegDataLength(Part), 0);
      EXPECT_LT(WmfDataLength(Part), 0);
    }
  }
}

}  // namespace
