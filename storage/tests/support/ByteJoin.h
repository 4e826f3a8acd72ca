// Byte fixtures joined: a file's parts written one after another.
#pragma once

#include "foundation/tests/support/ByteFixtures.h"

inline TBytes operator+(TBytes A, const TBytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
