// The libFuzzer program's start: with KDB_FUZZ_WRITE_SEEDS set to a folder,
// it writes the target's seeds there and ends; else it prepares the target.
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("KDB_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(dir);
    KdbFuzzWriteSeeds(dir);
    std::exit(0);
  }
  kdbfuzz::RunFuzzPreparation();
  return 0;
}
