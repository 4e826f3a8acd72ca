/*
 * Converts between byte vectors and memory streams by copying, so neither depends on the other
 * afterwards.
 */
#include "app/forms/model/tests/support/FormStreams.h"

std::unique_ptr<TcvMemoryStream> StreamOf(const TBytes& Bytes) {
  auto Stream = std::make_unique<TcvMemoryStream>();
  // An empty vector may have a null data pointer.
  if (!Bytes.empty()) Stream->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream->SetPosition(0);
  return Stream;
}

TBytes BytesOf(const TcvMemoryStream& Stream) {
  auto& S = const_cast<TcvMemoryStream&>(Stream);
  return TBytes(Stream.Memory(), Stream.Memory() + S.GetSize());
}
