// The check that the picture targets share: any bytes either decode into a
// picture of an accepted size that writes back exactly the bytes read, or
// are refused with EInvalidGraphic, the graphic unchanged.
#pragma once

#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/Pictures.h"

namespace kdbfuzz {

// Kind names the format in the findings ("JPEG").
inline void CheckGraphicBytes(TGraphic& Graphic, const uint8_t* Data, size_t Size, const std::string& Kind) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TStringStream Stream(Bytes);
  try {
    Graphic.LoadFromStream(Stream);
  } catch (const EInvalidGraphic&) {
    if (!Graphic.Empty()) Finding("a refused " + Kind + " picture changed the graphic");
    return;
  }
  if (!GraphicSizeAccepted(Graphic.Width(), Graphic.Height()))
    Finding("a " + Kind + " picture of a refused size loads");
  TStringStream Saved;
  Graphic.SaveToStream(Saved);
  if (Saved.Bytes() != Bytes) Finding("a " + Kind + " picture writes other bytes than it read");
}

}  // namespace kdbfuzz
