// Fuzz target: JPEG pictures (see FuzzGraphic.h); libjpeg never ends the
// program.
#include "fuzz/FuzzGraphic.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/tests/support/PictureFixtures.h"

using namespace kdbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TJPEGImage Image;
  CheckGraphicBytes(Image, Data, Size, "JPEG");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) { WriteSeed(Dir, "quarters", JpegQuartersFixture()); }
