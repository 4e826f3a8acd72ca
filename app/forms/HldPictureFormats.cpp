// The form controls' picture formats; see HldPictureFormats.h.
#include "app/forms/HldPictureFormats.h"

#include <cstdint>

#include "app/dataui/KdbBlobProvider.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/Pcxctrl.h"

namespace {

// A row matches when the picture's first four bytes, cut down by Mask, equal Value.
struct THldPictureFormat {
  uint32_t Mask;
  uint32_t Value;  // the first four bytes, little-endian
  TGraphicClass GraphicClass;
  uint8_t Kind;
  const char* Description;
  const char* Extension;
};

// The first byte is the lowest: a JPEG's FF D8 reads as 0xD8FF, and its mask ignores the two bytes
// after it.
constexpr THldPictureFormat PictureFormats[] = {
    {0xFFFFFFFF, 0x38464947, &MakeGraphic<TGIFImage>, 5, "Compuserve ", "gif"},  // "GIF8"
    {0x0000FFFF, 0x0000D8FF, &MakeGraphic<TJPEGImage>, 6, "JPEG", "jpg"},        // FF D8
    {0x000000FF, 0x0000000A, &MakeGraphic<TPCXBitmap>, 2, "PCX", "pcx"},         // 0A
};

}  // namespace

void RegisterHldPictureFormats() {
  for (const THldPictureFormat& Format : PictureFormats) {
    const TImageFormatRule* Rule = TKdbBlobProvider::FindBlobFormat(Format.Value);
    // Finding a rule is not enough to skip the row; its kind must match too, so a rule of another
    // kind that answers for this value does not block registration.
    if (Rule != nullptr && Rule->Kind == Format.Kind) continue;
    TKdbBlobProvider::RegisterBlobFormat(Format.Mask, Format.Value, Format.GraphicClass, Format.Kind,
                                         Format.Description, Format.Extension);
  }
}
