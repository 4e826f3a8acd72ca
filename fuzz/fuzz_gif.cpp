// Fuzz target: GIF pictures (see FuzzGraphic.h); giflib never reads beyond
// the data.
#include "fuzz/FuzzGraphic.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/tests/support/PictureFixtures.h"

using namespace kdbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TGIFImage Image;
  CheckGraphicBytes(Image, Data, Size, "GIF");
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  WriteSeed(Dir, "transparent", GifTransparentFixture());
  WriteSeed(Dir, "interlaced", GifInterlacedFixture());
}
