// PCX pictures (Paintbrush): a bitmap that reads the 256-colour kind (8 bits,
// one plane) and the 16-colour kind (1 bit, four planes).  The decoder gives
// either a BMP file or, for loading, the indexed image that the BMP file
// would load as, decoded straight into its rows.
//
// The PCX header is 128 bytes; the first 70 are read (little-endian) and the
// run-length coded rows follow at byte 128, the top row first.  A 256-colour
// picture carries its palette in the last 769 bytes (the marker 12, then 256
// times red, green, blue); a 16-colour one in the header.
//
// Sizes are checked before anything is allocated: width and height from 1 to
// 32,767, at most 100 million pixels, a line length that holds the width,
// and enough compressed bytes for every row (a byte yields at most 31.5
// pixels), so a short input never makes a large picture.  Data that ends
// before the last row is complete is refused.
//
// The picture keeps the bytes it was read from and writes them again while
// its image is unchanged, so a PCX picture stays a PCX file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/Pictures.h"

// The fields of the PCX header that the reader uses.
struct TPCXHeader {
  uint8_t Manufacturer = 0;
  uint8_t Version = 0;
  uint8_t Encoding = 0;
  uint8_t BitsPerPixel = 0;
  int16_t Xmin = 0;
  int16_t Ymin = 0;
  int16_t Xmax = 0;
  int16_t Ymax = 0;
  uint8_t ColorMap[48] = {};
  uint8_t NPlanes = 0;
  int16_t BytesPerLine = 0;
};

// For tests: the widest path the run decoder may take where the processor
// has it (2: 64 code bytes at a time, 1: 16, 0: plain code).
void PcxLimitVectorPath(int32_t Widest);

// Converts the pixel data of one picture into BMP data; one decoder serves
// one picture.
class TDecoder {
public:
  // Source: the whole PCX data (header included).
  TDecoder(const QByteArray& Source, const TPCXHeader& Header);
  virtual ~TDecoder() = default;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  // The whole BMP file; nothing when the header's sizes are refused or the
  // data ends before the last row.
  std::optional<QByteArray> Decode();
  // The picture as an indexed image, the same as the BMP file loads as;
  // nothing where Decode gives nothing.
  std::optional<QImage> DecodeImage();

protected:
  // Bits per pixel of the BMP picture.
  virtual int32_t BitCount() const = 0;
  // Bytes of the palette: four per entry.
  virtual int32_t GetPaletteSize() const = 0;
  // Decoded bytes of one PCX row (all planes).
  virtual int32_t DecodedRowSize() const = 0;
  // Whether a line of BytesPerLine bytes holds Width pixels.
  virtual bool LineHoldsWidth() const = 0;
  // Fills the palette entries (blue, green, red, 0).
  virtual void ReadPalette(uint8_t* Palette) const = 0;
  // The BMP row's bytes from one decoded row (which has room for
  // DecodedRowSize() + 64 bytes); RowStride bytes are taken from it.
  virtual const uint8_t* PackRow(const uint8_t* Decoded) = 0;

  // Run-length decoding of N bytes into Row, which has room for N + 64
  // bytes: a run that passes the row's end is written whole and its surplus
  // dropped.  False when the data ends first.
  bool DecodeRow(int32_t N, uint8_t* Row);

  const QByteArray& FSource;
  const TPCXHeader& FHeader;
  int32_t Height = 0;
  int32_t Width = 0;
  // Bytes of one BMP row: the width's bits rounded up to whole 32-bit words.
  int32_t RowStride = -1;
  // Index of the next compressed byte in the source.
  int64_t BufferPos = 128;
  int32_t InfoSize = 0;
  int32_t PixelOffset = 0;

private:
  bool SizesAccepted() const;
  // Checks the sizes and sets the BMP layout; false when they are refused.
  bool PrepareLayout();
  // The image's rows of the two kinds.
  std::optional<QImage> DecodeIndexedRows();
  std::optional<QImage> DecodePlanarRows();
  // Decodes the rows top first, handing each packed row to Take.
  template <typename TTake>
  bool DecodeRows(TTake&& Take);
  void FillFileHeader(uint8_t* FileHeader) const;
  void FillInfoHeader(uint8_t* InfoHeader) const;
};

// 8 bits per pixel, one plane; 256 colours from the end of the data (a grey
// ramp when the data has none).
class TDecoder256 : public TDecoder {
public:
  using TDecoder::TDecoder;

protected:
  int32_t BitCount() const override { return 8; }
  int32_t GetPaletteSize() const override { return 1024; }
  int32_t DecodedRowSize() const override { return FHeader.BytesPerLine; }
  bool LineHoldsWidth() const override { return FHeader.BytesPerLine >= Width; }
  void ReadPalette(uint8_t* Palette) const override;
  const uint8_t* PackRow(const uint8_t* Decoded) override;
};

// 1 bit per pixel in four planes; 16 colours from the header.
class TDecoder16 : public TDecoder {
public:
  using TDecoder::TDecoder;

protected:
  int32_t BitCount() const override { return 4; }
  int32_t GetPaletteSize() const override { return 64; }
  int32_t DecodedRowSize() const override { return FHeader.BytesPerLine * 4; }
  bool LineHoldsWidth() const override { return FHeader.BytesPerLine * 8 >= Width; }
  void ReadPalette(uint8_t* Palette) const override;
  const uint8_t* PackRow(const uint8_t* Decoded) override;

private:
  // The four planes' bytes of one column become eight 4-bit pixels.
  void MergePlanes(const uint8_t* Planar, uint8_t* Packed) const;
  QByteArray FPacked;
};

class TPCXBitmap : public TBitmap {
public:
  TPCXBitmap() = default;
  TPCXBitmap(const TPCXBitmap& Other) = default;

  // Reads a PCX picture of the two kinds, or else a BMP file; EInvalidGraphic
  // ("Bitmap image is not valid"), the picture kept, for other bytes.  The
  // bitmap keeps the bytes read.
  void LoadFromStream(TStream& Stream) override;
  std::unique_ptr<TGraphic> Clone() const override;

  // The BMP file of the PCX picture in Stream (from its position to its
  // end); nothing when the bytes are no PCX picture of the two kinds or
  // are damaged.
  static std::optional<QByteArray> ConvertToBmpStream(TStream& Stream);
  static std::optional<QByteArray> ConvertToBmpStream(const QByteArray& Bytes);
};
