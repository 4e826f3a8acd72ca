// Fuzz target: an index file of a small healthy table, opened by the stored
// table, all of its keys scanned both ways, the records read and the
// integrity check run.
//
// Input: a selector byte, then the file.  Selector bits 0 and 1: the table
// (BaseShape); bits 2 and 3: which of its index files the input replaces
// (counted round); bit 4: a record is appended, changed and deleted before
// the table is read (ChangeTable).
#include "fuzz/FuzzTable.h"

using namespace kdbfuzz;

namespace {
KDB_FUZZ_PREPARATION(MakeBaseTables);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  ReadTableWithFile(selector, [](const TFileSet& Files, uint8_t Selector) {
    const std::vector<std::string> names = IndexFileNames(Files);
    return names.empty() ? std::string() : names[size_t((Selector >> 2) & 3) % names.size()];
  }, input.Rest());
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (uint8_t base = 0; base < BaseShapeCount; ++base) {
    const TFileSet& files = TableFiles(BaseShape(base));
    const std::vector<std::string> indexes = IndexFileNames(files);
    for (size_t i = 0; i < indexes.size(); ++i) {
      const uint8_t selector = uint8_t(base | (i << 2));
      WriteSeed(Dir, "base" + std::to_string(base) + "-" + indexes[i],
                std::string(1, char(selector)) + files.at(indexes[i]));
    }
  }
}
