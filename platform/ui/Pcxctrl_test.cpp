/*
 * Checks that PCX data converts to BMP files, loads into a bitmap as the same picture, and is
 * refused when damaged. Pictures come from fixtures, from a few bytes written by hand, or from a
 * seeded generator, and go either through the static conversion, which answers with no value on
 * failure, or through loading from a stream, which throws. Further tests compare the loaded image
 * with Qt's reading of the converted file and with a plain model of the rows. Two tests switch the
 * decoder between its paths with a limit that outlasts the test body's loop, so they set it back
 * to 2 at the end.
 */
#include "platform/ui/Pcxctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/tests/support/PcxFixtures.h"

using namespace std::string_literals;

namespace {

// A refused conversion comes back as an empty string, so a comparison with real BMP bytes fails
// instead of reading an optional without a value.
std::string Bmp(const std::string& Pcx) {
  const std::optional<QByteArray> Result = TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(Pcx));
  return Result ? Result->toStdString() : std::string();
}

void Load(TPCXBitmap& Bitmap, const std::string& Bytes) {
  TStringStream Stream(Bytes);
  Bitmap.LoadFromStream(Stream);
}

// Puts four bytes together with the lowest first, as BMP headers store numbers. The inner cast to
// uint8_t matters: with a signed char, 0x90 would widen to 0xFFFFFF90 and spoil the upper bytes.
// At + 3 must lie inside Bytes, since nothing is checked here.
uint32_t U32At(const std::string& Bytes, size_t At) {
  uint32_t Value = 0;
  for (size_t I = 0; I < 4; ++I) Value |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + I])) << (8 * I);
  return Value;
}

QRgb Grey(int Value) { return qRgb(Value, Value, Value); }

// A 256-colour picture of one colour per row, without a palette.
std::string Rows(int Width, int BytesPerLine, int Height) {
  // A count byte holds at most 63 in its low six bits, so a longer row needs several runs: 102
  // bytes become 0xFF (63) and 0xE7 (39), each followed by the row's value. Row R has the value R
  // + 1, so that the first row differs from zeroed memory too.
  std::string Data;
  for (int R = 0; R < Height; ++R)
    for (int Left = BytesPerLine; Left > 0; Left -= 63)
      Data += std::string(1, static_cast<char>(0xC0 + std::min(Left, 63))) + static_cast<char>(R + 1);
  // The picture's bounds include their last column and row, hence Width - 1 and Height - 1;
  // BytesPerLine may exceed the width by padding.
  return PcxPicture({8, 1, 0, 0, Width - 1, Height - 1, BytesPerLine}, Data);
}

}  // namespace

TEST(PcxctrlTest, TheTwoKindsConvertToTheseBmpFilesAndPixels) {
  EXPECT_EQ(Bmp(Pcx256Fixture()), Pcx256FixtureAsBmp());
  EXPECT_EQ(Bmp(Pcx16Fixture()), Pcx16FixtureAsBmp());

  TPCXBitmap Colours256;
  Load(Colours256, Pcx256Fixture());
  ASSERT_EQ(Colours256.Width(), 3);
  ASSERT_EQ(Colours256.Height(), 2);
  const QImage& Image = Colours256.Image();
  EXPECT_EQ(Image.pixel(0, 0), qRgb(0xFF, 0, 0));
  EXPECT_EQ(Image.pixel(1, 0), qRgb(0, 0xFF, 0));
  EXPECT_EQ(Image.pixel(2, 0), qRgb(0, 0, 0xFF));
  // The second row has a single colour, so a shift by one pixel at the end of the first row would
  // show here.
  for (int X = 0; X < 3; ++X) EXPECT_EQ(Image.pixel(X, 1), qRgb(0x10, 0x20, 0x30));

  TPCXBitmap Colours16;
  Load(Colours16, Pcx16Fixture());
  ASSERT_EQ(Colours16.Width(), 8);
  ASSERT_EQ(Colours16.Height(), 1);
  const QRgb Expected[8] = {qRgb(0, 0, 0),    qRgb(0, 0, 0xAA),    qRgb(0, 0xAA, 0),    qRgb(0, 0xAA, 0xAA),
                            qRgb(0xAA, 0, 0), qRgb(0x55, 0x55, 0xFF), qRgb(0xFF, 0xFF, 0x55), qRgb(0xFF, 0xFF, 0xFF)};
  // Eight neighbouring pixels share one byte in each colour plane, so this catches planes taken in
  // the wrong order as well as bits read from the wrong end.
  for (int X = 0; X < 8; ++X) EXPECT_EQ(Colours16.Image().pixel(X, 0), Expected[X]) << X;
}

TEST(PcxctrlTest, EdgeCasesOfTheLayout) {
  // A run's count byte as the last byte of the first 1024 bytes of data:
  // 511 rows of two literals, then one literal, the count and its value.
  std::string BlockData;
  for (int R = 0; R < 511; ++R) BlockData += "\x01\x02";
  BlockData += "\x01\xC1\x09";
  // Index 1022 holds the literal 1 and index 1023 the count, so the run's value 9 is the first
  // byte after the block. The last row must therefore decode to 1 and 9.
  ASSERT_EQ(BlockData[1023], '\xC1');

  std::string OtherVersion = Pcx256Fixture();
  // Byte 0 stays as it is, because it decides whether the data is read as PCX at all.
  OtherVersion[1] = 0;
  OtherVersion[2] = 0;

  struct TPixel {
    int X, Y;
    QRgb Rgb;
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    // Stride is the length of a BMP row in bytes, rounded up to a multiple of four: 101 pixels of
    // one byte take 104, and 640 pixels of half a byte take 320.
    int Width, Height, Stride;
    std::vector<TPixel> Pixels;
  };
  // Bounds 5 to 7 and -3 to -2 give 3 x 2 pixels with a fourth, unused byte per row; that data
  // contains zero bytes, so it needs the s suffix to keep its full length. 0xC5 asks for five
  // repeats in a row of two, so three are dropped and the next row starts with 3 and 4. In the 640
  // wide picture 5 x 63 + 5 = 320 bytes fill four planes of 80, so runs cross from one plane into
  // the next.
  const TCase Cases[] = {
      {"no PCX maker byte: read as BMP", Pcx256FixtureAsBmp(), 3, 2, 4, {{0, 1, qRgb(0x10, 0x20, 0x30)}}},
      {"version and encoding bytes ignored", OtherVersion, 3, 2, 4, {{0, 0, qRgb(0xFF, 0, 0)}}},
      {"origin not at 0", PcxPicture({8, 1, 5, -3, 7, -2, 4}, "\x01\x02\x03\x00\x04\x05\x06\x00"s), 3, 2, 4,
       {{0, 0, Grey(1)}, {2, 1, Grey(6)}}},
      {"no palette: grey", PcxPicture({8, 1, 0, 0, 1, 0, 2}, "\x07\x08"), 2, 1, 4, {{0, 0, Grey(7)}, {1, 0, Grey(8)}}},
      {"count 192 yields nothing", PcxPicture({8, 1, 0, 0, 1, 0, 2}, "\xC0\x09\x07\x08"), 2, 1, 4,
       {{0, 0, Grey(7)}, {1, 0, Grey(8)}}},
      {"run surplus dropped", PcxPicture({8, 1, 0, 0, 1, 1, 2}, "\xC5\x07\x03\x04"), 2, 2, 4,
       {{1, 0, Grey(7)}, {0, 1, Grey(3)}, {1, 1, Grey(4)}}},
      {"63 repeats over a short row", PcxPicture({8, 1, 0, 0, 1, 1, 2}, "\xFF\x07\xFF\x08"), 2, 2, 4,
       {{0, 0, Grey(7)}, {1, 1, Grey(8)}}},
      {"count byte ends a block", PcxPicture({8, 1, 0, 0, 1, 511, 2}, BlockData), 2, 512, 4,
       {{0, 0, Grey(1)}, {0, 511, Grey(1)}, {1, 511, Grey(9)}}},
      {"101 wide, 102 per line", Rows(101, 102, 2), 101, 2, 104, {{100, 0, Grey(1)}, {100, 1, Grey(2)}}},
      {"101 wide, 101 per line", Rows(101, 101, 2), 101, 2, 104, {{100, 1, Grey(2)}}},
      {"16 colours, 640 wide", PcxPicture({1, 4, 0, 0, 639, 0, 80}, "\xFF\x0F\xFF\x0F\xFF\x0F\xFF\x0F\xFF\x0F\xC5\x0F"), 640, 1, 320,
       {{0, 0, qRgb(0, 0, 0)}, {639, 0, qRgb(0, 0, 0)}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPCXBitmap Bitmap;
    Load(Bitmap, Case.Bytes);
    ASSERT_EQ(Bitmap.Width(), Case.Width);
    ASSERT_EQ(Bitmap.Height(), Case.Height);
    // Data that is a BMP file already is checked as it stands; the conversion is for PCX data.
    const std::string Converted = Case.Bytes[0] == 0x0A ? Bmp(Case.Bytes) : Case.Bytes;
    // 54 bytes are the two BMP headers together. The check stops a refused conversion, which is an
    // empty string here, before U32At reads past its end.
    ASSERT_GE(Converted.size(), 54u);
    // Offset 34 holds the size of the pixel data, so it shows the row padding: 104 x 2 = 208 for
    // the 101 wide pictures. Offset 2 holds the size of the whole file.
    EXPECT_EQ(U32At(Converted, 34), static_cast<uint32_t>(Case.Stride * Case.Height));
    EXPECT_EQ(U32At(Converted, 2), Converted.size());
    for (const TPixel& Pixel : Case.Pixels)
      EXPECT_EQ(Bitmap.Image().pixel(Pixel.X, Pixel.Y), Pixel.Rgb) << Pixel.X << "," << Pixel.Y;
  }
}

TEST(PcxctrlTest, APictureKeepsItsPcxBytesWhileUnchanged) {
  TPCXBitmap Bitmap;
  Load(Bitmap, Pcx256Fixture());
  TStringStream Saved;
  Bitmap.SaveToStream(Saved);
  EXPECT_EQ(Saved.Bytes(), Pcx256Fixture());

  // A picture that holds it (as a field's picture does) saves the same.
  TPicture Picture;
  Picture.SetGraphic(&Bitmap);
  TStringStream FromPicture;
  Picture.Graphic()->SaveToStream(FromPicture);
  EXPECT_EQ(FromPicture.Bytes(), Pcx256Fixture());

  // A changed image is written as a bitmap.
  Bitmap.SetSize(5, 4);
  // The picture read was 3 x 2, so the new 5 x 4 image can't be described by the old PCX bytes any
  // more.
  TStringStream Changed;
  Bitmap.SaveToStream(Changed);
  ASSERT_GE(Changed.Bytes().size(), 2u);
  EXPECT_EQ(Changed.Bytes().substr(0, 2), "BM");
}

TEST(PcxctrlTest, DamagedOrCutPicturesRaiseAndKeepTheBitmap) {
  const std::string Fixture = Pcx256Fixture();
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  // The bounds are chosen so that one rule refuses each size: 3 to 2 gives width 0, and -32768 to
  // -1 gives height 32768, with data enough for all its rows. 32767 x 3052 is 100,004,884 pixels,
  // just over the limit, and its data would fill them. 10000 x 10000 is exactly 100 million and
  // passes the size check, but its 100 bytes are 50 runs of 63, or 3150 pixels, so there the lack
  // of data must be noticed.
  const TCase Cases[] = {
      {"empty", ""},
      {"header cut", Fixture.substr(0, 40)},
      {"header only", Fixture.substr(0, 128)},
      {"cut in the last row", Fixture.substr(0, 128 + 6)},
      {"cut before a run's value", Fixture.substr(0, 128 + 5)},
      {"cut 16 colours", Pcx16Fixture().substr(0, Pcx16Fixture().size() - 1)},
      {"width 0", PcxPicture({8, 1, 3, 0, 2, 0, 2}, "\x01\x02")},
      {"height 0", PcxPicture({8, 1, 0, 5, 1, 4, 2}, "\x01\x02")},
      {"width 32768", PcxPicture({8, 1, -1, 0, 32766, 0, 32767}, std::string(2000, '\xFF'))},
      {"height 32768", PcxPicture({8, 1, 0, -32768, 0, -1, 2}, std::string(70000, '\x01'))},
      {"over 100 million pixels", PcxPicture({8, 1, 0, 0, 32766, 3051, 32767}, std::string(4000000, '\xFF'))},
      {"line length 0", PcxPicture({8, 1, 0, 0, 0, 0, 0}, "\x01\x02")},
      {"line length negative", PcxPicture({8, 1, 0, 0, 0, 0, -2}, "\x01\x02")},
      {"line shorter than the width", PcxPicture({8, 1, 0, 0, 2, 0, 2}, "\x01\x02\x03\x04")},
      {"16 colours, line shorter than the width", PcxPicture({1, 4, 0, 0, 8, 0, 1}, "\x01\x02\x03\x04\x05\x06")},
      {"large picture, little data", PcxPicture({8, 1, 0, 0, 9999, 9999, 10000}, std::string(100, '\xFF'))},
      {"monochrome", PcxPicture({1, 1, 0, 0, 7, 0, 1}, "\x01")},
      {"24 bits", PcxPicture({8, 3, 0, 0, 0, 0, 2}, "\x01\x02\x03\x04\x05\x06")},
      {"4 bits one plane", PcxPicture({4, 1, 0, 0, 1, 0, 2}, "\x01\x02")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Both ways in must refuse the same data, one by an empty optional and the other by an
    // exception.
    EXPECT_FALSE(TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(Case.Bytes)).has_value());
    TPCXBitmap Bitmap;
    // A size that differs from an empty bitmap's makes it visible if a failed load cleared or
    // replaced the image.
    Bitmap.SetSize(3, 4);
    TStringStream Stream(Case.Bytes);
    EXPECT_THROW(Bitmap.LoadFromStream(Stream), EInvalidGraphic);
    EXPECT_EQ(Bitmap.Width(), 3);
    EXPECT_EQ(Bitmap.Height(), 4);
  }
}

// Loading decodes into the image straight away; it must be the image the
// picture's BMP file loads as: format, colours and every pixel.
TEST(PcxctrlTest, TheLoadedImageIsTheOneItsBmpFileGives) {
  // Literals, short and long runs, run values of 192 and more, and runs that
  // pass the row's end, over odd widths of both kinds.
  std::mt19937 Random(20261215);
  // Makes codes until at least Bytes bytes are there. A value of 0xC0 or more can't stand as a
  // literal, since it would be read as a count, so it goes out behind a count instead. Counts run
  // from 0 to 16, or to 63 for one kind in four, so empty runs occur as well.
  const auto Noise = [&](size_t Bytes) {
    std::string Data;
    while (Data.size() < Bytes) {
      const int Kind = static_cast<int>(Random() % 4);
      const char Value = static_cast<char>(Random() % 256);
      if (Kind == 0 && static_cast<uint8_t>(Value) < 0xC0) {
        Data += Value;
      } else {
        Data += static_cast<char>(0xC0 + (Kind == 3 ? Random() % 64 : Random() % 17));
        Data += Value;
      }
    }
    return Data;
  };
  std::string Palette;
  // Three bytes per colour, with the green one wrapping at 256: colour 100 is 100, 44, 155. The
  // red byte equals the index, so no two colours are alike and a wrong index shows as a wrong
  // colour.
  for (int I = 0; I < 256; ++I) Palette += std::string{static_cast<char>(I), static_cast<char>(I * 3), static_cast<char>(255 - I)};
  const std::string Cases[] = {
      Pcx256Fixture(),
      Pcx16Fixture(),
      Rows(101, 102, 3),
      PcxPicture({8, 1, 0, 0, 96, 40, 98}, Noise(98 * 41 * 2), Palette),
      PcxPicture({1, 4, 0, 0, 76, 30, 10}, Noise(40 * 31 * 2)),
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(I);
    const std::optional<QByteArray> Bmp = TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(Cases[I]));
    ASSERT_TRUE(Bmp.has_value());
    QImage Expected;
    // Qt's own BMP reader gives the reference, so the picture decoded directly is measured against
    // an independent reading of the converted file.
    ASSERT_TRUE(Expected.loadFromData(*Bmp, "BMP"));
    TPCXBitmap Bitmap;
    Load(Bitmap, Cases[I]);
    const QImage& Image = Bitmap.Image();
    // Equal pixels alone would not be enough: an indexed image and a 32 bit one can show the same
    // colours.
    EXPECT_EQ(Image.format(), Expected.format());
    EXPECT_EQ(Image.colorTable(), Expected.colorTable());
    ASSERT_EQ(Image.size(), Expected.size());
    for (int Y = 0; Y < Image.height(); ++Y)
      for (int X = 0; X < Image.width(); ++X) ASSERT_EQ(Image.pixel(X, Y), Expected.pixel(X, Y)) << X << "," << Y;
  }
}

// The 256-colour rows against a reading of one code at a time, on each of
// the decoder's paths, for data of long literal stretches (read several
// bytes at once), single escaped bytes among literals, scattered runs, runs
// past a row's end and data ending right after the last row; the same data
// cut short anywhere in its last rows is refused.
TEST(PcxctrlTest, EightBitRowsAgreeWithAPlainReading) {
  std::mt19937 Random(1512);
  // The share is only an upper bound, because values from 0xC0 on become runs in any case: at 95
  // about 71 percent of the codes are literals.
  for (const int LiteralShare : {95, 60, 10}) {
    for (const int Width : {8, 9, 31, 200, 701}) {
      // Lines have an even length, so the odd widths 9, 31 and 701 get one padding byte, which
      // belongs to the row's data but not to the image.
      const int Line = Width + Width % 2, Height = 23;
      std::string Data;
      std::vector<std::string> Plain;
      for (int Y = 0; Y < Height; ++Y) {
        std::string Row;
        while (Row.size() < static_cast<size_t>(Line)) {
          const auto Value = static_cast<char>(Random() % 256);
          if (static_cast<int>(Random() % 100) < LiteralShare && static_cast<uint8_t>(Value) < 0xC0) {
            Data += Value;
            Row += Value;
          } else {
            // Runs of one, as writers escape a single byte above 191, are
            // as common as the others together.
            const int Count = Random() % 2 != 0 ? 1 : static_cast<int>(Random() % 64);
            Data += static_cast<char>(0xC0 + Count);
            Data += Value;
            Row.append(static_cast<size_t>(Count), Value);
          }
        }
        // The last run may have gone past the line; cutting the row here models that the decoder
        // drops the surplus and starts the next row with the next code.
        Row.resize(static_cast<size_t>(Line));
        Plain.push_back(Row);
      }
      const std::string Picture = PcxPicture({8, 1, 0, 0, Width - 1, Height - 1, Line}, Data);
      // Takes 1 to 200 bytes off, at most a quarter of the data, so the header stays whole. Each
      // row's loop stops at the code that fills it, so even one missing byte leaves the last row
      // unfinished.
      const size_t Cut = Picture.size() - 1 - Random() % std::min<size_t>(Data.size() / 4, 200);
      for (const int Path : {2, 1, 0}) {
        SCOPED_TRACE(testing::Message() << LiteralShare << "% literals, width " << Width << ", path " << Path);
        PcxLimitVectorPath(Path);
        TPCXBitmap Bitmap;
        Load(Bitmap, Picture);
        const QImage& Image = Bitmap.Image();
        ASSERT_EQ(Image.size(), QSize(Width, Height));
        // Compares palette indexes with the raw row bytes, up to Width and not Line, as the
        // padding is not part of the image.
        for (int Y = 0; Y < Height; ++Y)
          for (int X = 0; X < Width; ++X)
            ASSERT_EQ(Image.pixelIndex(X, Y), static_cast<uint8_t>(Plain[Y][X])) << X << "," << Y;
        TStringStream Short(Picture.substr(0, Cut));
        EXPECT_THROW(Bitmap.LoadFromStream(Short), EInvalidGraphic) << "cut at " << Cut;
      }
      PcxLimitVectorPath(2);
    }
  }
}

// Every cut of a picture of several rows is refused: each length short of
// its last row's end, on each of the decoder's paths, for both kinds and
// for rows long enough for the wide paths; the sanitizers watch the reads.
TEST(PcxctrlTest, EveryCutOfAPictureOfSeveralRowsIsRefused) {
  // Literals with runs among them (one passing its row's end), each row
  // ending exactly where its codes do.
  const auto RowData = [](int Rows, int Line) {
    std::string Data;
    for (int R = 0; R < Rows; ++R)
      for (int X = 0; X < Line;) {
        // Runs start at 5, 16, 27 and so on. In a line of 40 the one at 38 reaches 44 and passes
        // the end by 4, and the row takes 28 bytes. Run values from 0xF0 on would pass for counts
        // if the decoder lost its step, while literals stay below 0xC0.
        if (X % 11 == 5) {
          Data += static_cast<char>(0xC0 + 6);
          Data += static_cast<char>(0xF0 + R);
          X += 6;
        } else {
          Data += static_cast<char>((X + 7 * R) % 0xC0);
          ++X;
        }
      }
    return Data;
  };
  // The 16 colour picture has 2 bytes per plane and four planes, so its rows are made as lines of
  // 8 bytes.
  const std::string Pictures[] = {
      PcxPicture({8, 1, 0, 0, 39, 5, 40}, RowData(6, 40)),
      PcxPicture({8, 1, 0, 0, 199, 3, 200}, RowData(4, 200)),
      PcxPicture({1, 4, 0, 0, 15, 4, 2}, RowData(5, 8)),
  };
  for (size_t I = 0; I < std::size(Pictures); ++I) {
    const std::string& Picture = Pictures[I];
    for (const int Path : {2, 1, 0}) {
      PcxLimitVectorPath(Path);
      SCOPED_TRACE(testing::Message() << "picture " << I << ", path " << Path);
      // The whole picture must convert first, or the refusals below would prove nothing about the
      // cuts.
      ASSERT_TRUE(TPCXBitmap::ConvertToBmpStream(QByteArray::fromStdString(Picture)).has_value());
      // Starts at no bytes at all, so cuts inside the header are covered along with those in the
      // rows.
      for (size_t Cut = 0; Cut < Picture.size(); ++Cut) {
        const QByteArray Short = QByteArray::fromStdString(Picture.substr(0, Cut));
        ASSERT_FALSE(TPCXBitmap::ConvertToBmpStream(Short).has_value()) << "cut at " << Cut;
        TPCXBitmap Bitmap;
        TStringStream Stream(Picture.substr(0, Cut));
        ASSERT_THROW(Bitmap.LoadFromStream(Stream), EInvalidGraphic) << "cut at " << Cut;
      }
    }
  }
  PcxLimitVectorPath(2);
}
