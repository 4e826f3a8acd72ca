/*
 * Turns elements into hex text and back through a memory stream, and builds the hex of the common
 * record that such tests start from.
 */
#include "app/forms/model/tests/support/ElementRecords.h"

#include <stdexcept>

#include "app/forms/model/tests/support/FormStreams.h"

std::string CommonRecordHex(int32_t Version, std::string_view Frame, std::string_view Anchors, std::string_view Style) {
  std::string Hex = "00 00 00 00 ";
  // After Anchors and Style comes the rectangle, low byte first: 0, 0, then 2C 01 = 300 and 3C 00
  // = 60.
  Hex += std::string(Anchors) + " " + std::string(Style) + " 00 00 00 00 2C 01 3C 00 " + std::string(Frame) +
         " 00 00 00 FF 00 00 00";
  if (Version >= 53) Hex += " 01";
  return Hex;
}

std::unique_ptr<THldMaskElement> ReadElementHex(int16_t Type, std::string_view RecordHex, int32_t Version) {
  auto Element = CreateMaskElement(Type);
  auto Stream = StreamOf(Hex(RecordHex));
  Element->LoadFromStream(*Stream, Version);
  // Leftover bytes mean that record and reader disagree on the layout.
  if (Stream->GetPosition() != Stream->GetSize())
    throw std::runtime_error("record read to byte " + std::to_string(Stream->GetPosition()) + " of " +
                             std::to_string(Stream->GetSize()));
  return Element;
}

std::string ElementRecordHex(const THldMaskElement& Element) {
  TcvMemoryStream Out;
  Element.SaveToStream(Out);
  const TBytes Bytes = BytesOf(Out);
  return ToHex(Bytes.data(), Bytes.size());
}
