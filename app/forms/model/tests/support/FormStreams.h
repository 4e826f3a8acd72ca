// Memory streams over hand-written byte fixtures of form data.
#pragma once

#include <memory>

#include "foundation/MemoryStream.h"
#include "foundation/tests/support/ByteFixtures.h"

// A stream holding Bytes, positioned at 0.
std::unique_ptr<TcvMemoryStream> StreamOf(const TBytes& Bytes);
// The whole content of the stream.
TBytes BytesOf(const TcvMemoryStream& Stream);
