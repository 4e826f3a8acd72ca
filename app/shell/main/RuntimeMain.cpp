// kestreldb-runtime: the run-time kernel of one finished application.  Its
// start block lies in the section ".kdbstart", where the copy made for an
// application gets that application's values; as built it names the sample.
#include <cstring>

#include "app/shell/HldRuntimeFrame.h"

namespace {

constexpr THldStartBlockBytes SampleBlock() {
  THldStartBlockBytes block{};
  const char name[] = "Beispiele/Kunden/Kunden.kdb";
  for (size_t i = 0; i + 1 < sizeof name; ++i) block[i] = uint8_t(name[i]);
  block[256] = 1;
  // The key 0, masked.
  for (size_t i = 0; i < 4; ++i) block[519 + i] = uint8_t(StartKeyMask >> (8 * i));
  return block;
}

}  // namespace

__attribute__((section(".kdbstart"), used)) const THldStartBlockBytes KdbStartBlock = SampleBlock();

int main(int argc, char** argv) {
  // Read from the file as it is on disk, never from the compiler's copy.
  const THldStartBlockBytes* block = &KdbStartBlock;
  asm volatile("" : "+r"(block));
  return RunRuntime(argc, argv, *block);
}
