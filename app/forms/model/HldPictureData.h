// Pictures embedded in a form (logos, button glyphs, tool bitmaps), kept as
// their format name and raw bytes and written back unchanged.  The file
// gives no length for them: the end is found from the data's own structure.
// Decoding is the controls' work.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TStream;

struct THldPictureData {
  // "bmp", "gif", "jpg" or "wmf"; empty for no picture.
  std::string Format;
  std::vector<uint8_t> Data;

  bool Empty() const { return Data.empty(); }
  void Clear() {
    Format.clear();
    Data.clear();
  }
  bool operator==(const THldPictureData&) const = default;
};

// Length of the picture at the start of Bytes, or -1 when its end is not
// found within Bytes (damaged or cut data).
//   BMP: "BM" and the size field, 54 <= size <= the bytes there are;
//   GIF: header, screen descriptor and blocks up to the trailer 3B;
//   JPEG: segments and entropy-coded scans up to the end-of-image marker;
//   WMF: the placeable header, then the metafile's size in words.
int64_t BmpDataLength(std::span<const uint8_t> Bytes);
int64_t GifDataLength(std::span<const uint8_t> Bytes);
int64_t JpegDataLength(std::span<const uint8_t> Bytes);
int64_t WmfDataLength(std::span<const uint8_t> Bytes);

// Reads a picture of the format ("bmp", "gif", "jpg", "wmf") from the
// stream's position, up to its end.  Raises EHldFormDamaged when the end is
// not found in the bytes that remain.  Other formats read nothing and give
// an empty picture.
THldPictureData ReadPictureData(TStream& Stream, const std::string& Format);
// A bitmap file image ("BM", size field, the rest).
THldPictureData ReadBitmapData(TStream& Stream);
// Writes the raw bytes (nothing for an empty picture).
void WritePictureData(TStream& Stream, const THldPictureData& Picture);
