// The libFuzzer program's start: with KDB_FUZZ_WRITE_SEEDS set to a folder,
// it writes the target's seeds there and ends; else it prepares the target.
// Built once per target, with the target's KDB_FUZZ_TARGET.
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("KDB_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(dir);
    KdbFuzzWriteSeeds(dir);
    std::exit(0);
  }
  kdbfuzz::RunFuzzPreparation(KDB_FUZZ_TARGET_NAME);
  return 0;
}

// libFuzzer's entry point hands each input to the target's own.
#undef LLVMFuzzerTestOneInput
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return KDB_FUZZ_JOIN(KDB_FUZZ_TARGET, TestOneInput)(Data, Size);
}
