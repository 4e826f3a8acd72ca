// Fuzz target: PCX pictures.  Any bytes either convert into a BMP file
// whose sizes agree with its header and which loads as a picture of the
// header's width and height, or are refused with EInvalidGraphic.
#include <QByteArray>
#include <optional>

#include "fuzz/FuzzSupport.h"
#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/Pcxctrl.h"
#include "platform/ui/tests/support/PcxFixtures.h"

using namespace kdbfuzz;

namespace {

// Reads a little-endian number; the caller makes sure that At + 3 lies inside Bytes. The bytes 36
// 04 00 00 give 0x436, that is 1078.
uint32_t U32At(const QByteArray& Bytes, qsizetype At) {
  uint32_t Value = 0;
  // The cast to uint8_t comes before the widening; a negative char would otherwise set all the
  // higher bits.
  for (qsizetype I = 0; I < 4; ++I) Value |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + I])) << (8 * I);
  return Value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray Bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  const std::optional<QByteArray> Bmp = TPCXBitmap::ConvertToBmpStream(Bytes);
  if (Bmp) {
    // 14 bytes of file header and 40 of info header; the reads below, up to offset 37, rely on
    // this length.
    if (Bmp->size() < 54) Finding("a converted picture is shorter than the BMP headers");
    const uint32_t FileSize = U32At(*Bmp, 2), PixelOffset = U32At(*Bmp, 10), ImageSize = U32At(*Bmp, 34);
    if (FileSize != static_cast<uint32_t>(Bmp->size()) || PixelOffset + ImageSize != FileSize)
      Finding("a converted picture's size disagrees with its header");
  }
  // The same input now goes through the loader, which must agree with the converter.
  TPCXBitmap Bitmap;
  TStringStream Stream(Bytes.toStdString());
  try {
    Bitmap.LoadFromStream(Stream);
  } catch (const EInvalidGraphic&) {
    // Another exception type is not caught here and ends the run as a fault.
    if (Bmp) Finding("a converted picture does not load");
    return 0;
  }
  if (Bmp && (static_cast<uint32_t>(Bitmap.Width()) != U32At(*Bmp, 18) ||
              static_cast<uint32_t>(Bitmap.Height()) != U32At(*Bmp, 22)))
    Finding("a converted picture loads with another size");
  // Only input starting with 10, the PCX mark, counts here.
  if (!Bmp && Size > 0 && Data[0] == 10) Finding("a refused PCX picture loads");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "colours-256", Pcx256Fixture());
  WriteSeed(Dir, "colours-16", Pcx16Fixture());
  WriteSeed(Dir, "no-palette", PcxPicture({8, 1, 0, 0, 1, 1, 2}, "\xC5\x07\x03\x04"));
  // Five runs of 63 and one of 5 give 320 bytes, four planes of 80.
  WriteSeed(Dir, "wide-16", PcxPicture({1, 4, 0, 0, 639, 0, 80}, "\xFF\x0F\xFF\x0F\xFF\x0F\xFF\x0F\xFF\x0F\xC5\x0F"));
}
