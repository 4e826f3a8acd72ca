#include "app/forms/model/HldPictureData.h"

#include <algorithm>

#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"

namespace {

uint32_t Le32(std::span<const uint8_t> b, size_t At) {
  return uint32_t(b[At]) | uint32_t(b[At + 1]) << 8 | uint32_t(b[At + 2]) << 16 | uint32_t(b[At + 3]) << 24;
}

// Skips GIF sub-blocks from At; the position after the zero block, or -1.
int64_t SkipGifSubBlocks(std::span<const uint8_t> b, size_t At) {
  while (At < b.size()) {
    size_t n = b[At];
    ++At;
    if (n == 0) return static_cast<int64_t>(At);
    At += n;
  }
  return -1;
}

}  // namespace

int64_t BmpDataLength(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < 14 || Bytes[0] != 'B' || Bytes[1] != 'M') return -1;
  uint32_t Size = Le32(Bytes, 2);
  if (Size < 54 || Size > Bytes.size()) return -1;
  return Size;
}

int64_t GifDataLength(std::span<const uint8_t> b) {
  if (b.size() < 13 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return -1;
  size_t At = 13;
  if (b[10] & 0x80) At += size_t(3) << ((b[10] & 7) + 1);
  while (At < b.size()) {
    switch (b[At]) {
      case 0x3B:
        return static_cast<int64_t>(At + 1);
      case 0x21: {  // extension: label, then sub-blocks
        if (At + 2 > b.size()) return -1;
        int64_t Next = SkipGifSubBlocks(b, At + 2);
        if (Next < 0) return -1;
        At = static_cast<size_t>(Next);
        break;
      }
      case 0x2C: {  // image: descriptor, local colours, code size, sub-blocks
        if (At + 10 > b.size()) return -1;
        uint8_t Packed = b[At + 9];
        At += 10;
        if (Packed & 0x80) At += size_t(3) << ((Packed & 7) + 1);
        int64_t Next = SkipGifSubBlocks(b, At + 1);
        if (Next < 0) return -1;
        At = static_cast<size_t>(Next);
        break;
      }
      default:
        return -1;
    }
  }
  return -1;
}

int64_t JpegDataLength(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return -1;
  size_t At = 2;
  for (;;) {
    if (At >= b.size() || b[At] != 0xFF) return -1;
    while (At < b.size() && b[At] == 0xFF) ++At;  // fill bytes
    if (At >= b.size()) return -1;
    uint8_t Marker = b[At++];
    if (Marker == 0xD9) return static_cast<int64_t>(At);
    if (Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) continue;
    if (Marker == 0x00 || Marker == 0xD8) return -1;
    if (At + 2 > b.size()) return -1;
    size_t Length = size_t(b[At]) << 8 | b[At + 1];
    if (Length < 2) return -1;
    At += Length;
    if (At > b.size()) return -1;
    if (Marker == 0xDA) {
      // Entropy-coded data: FF 00 is a data byte, FF D0..D7 a restart; any
      // other FF pair starts the next marker.
      for (;;) {
        if (At + 1 >= b.size()) return -1;
        if (b[At] == 0xFF && b[At + 1] != 0x00 && !(b[At + 1] >= 0xD0 && b[At + 1] <= 0xD7) && b[At + 1] != 0xFF)
          break;
        ++At;
      }
    }
  }
}

int64_t WmfDataLength(std::span<const uint8_t> b) {
  // Placeable header (22 bytes, key D7 CD C6 9A), then the metafile header
  // whose 32-bit field at offset 6 is the metafile's size in words.
  if (b.size() < 22 + 18 || Le32(b, 0) != 0x9AC6CDD7) return -1;
  uint64_t Words = Le32(b, 22 + 6);
  if (Words < 9) return -1;
  uint64_t Length = 22 + Words * 2;
  if (Length > b.size()) return -1;
  return static_cast<int64_t>(Length);
}

THldPictureData ReadPictureData(TStream& Stream, const std::string& Format) {
  int64_t (*Scan)(std::span<const uint8_t>) = nullptr;
  if (Format == "bmp") Scan = BmpDataLength;
  else if (Format == "gif") Scan = GifDataLength;
  else if (Format == "jpg") Scan = JpegDataLength;
  else if (Format == "wmf") Scan = WmfDataLength;
  else return {};
  // Read a growing window of the bytes that remain until the end is found
  // in it, so that a picture costs about its own size, not the rest of the
  // form's.
  int64_t Start = Stream.GetPosition();
  int64_t Remaining = RemainingBytes(Stream);
  std::vector<uint8_t> Window;
  int64_t Want = std::min<int64_t>(Remaining, 4096);
  for (;;) {
    size_t Have = Window.size();
    Window.resize(static_cast<size_t>(Want));
    int32_t More = static_cast<int32_t>(Want - static_cast<int64_t>(Have));
    if (More > 0 && Stream.Read(Window.data() + Have, More) != More)
      throw EHldFormDamaged(std::string("Unexpected end of the form data"));
    int64_t Length = Scan(Window);
    if (Length > 0) {
      Stream.SetPosition(Start + Length);
      Window.resize(static_cast<size_t>(Length));
      return THldPictureData{Format, std::move(Window)};
    }
    if (Want >= Remaining) throw EHldFormDamaged(std::string("Damaged picture in the form data"));
    Want = std::min<int64_t>(Remaining, Want * 2);
  }
}

THldPictureData ReadBitmapData(TStream& Stream) { return ReadPictureData(Stream, "bmp"); }

void WritePictureData(TStream& Stream, const THldPictureData& Picture) {
  if (!Picture.Data.empty()) Stream.WriteBuffer(Picture.Data.data(), static_cast<int32_t>(Picture.Data.size()));
}
