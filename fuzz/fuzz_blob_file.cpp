// Fuzz target: the memo file (".mmo") or the blob file (".blb") of a small
// healthy table, opened by the stored table; every record's memo, blob and
// wide-memo chain read, the block table read and the integrity check run.
//
// Input: a selector byte, then the file.  Selector bits 0 and 1: the table
// (BaseShape); bit 2: the blob file instead of the memo file; bit 4: a
// record is appended, changed and deleted before the table is read
// (ChangeTable).
#include "fuzz/FuzzTable.h"

using namespace kdbfuzz;

namespace {
KDB_FUZZ_PREPARATION(MakeBaseTables);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  ReadTableWithFile(selector, [](const TFileSet& Files, uint8_t Selector) {
    const std::vector<std::string> names = FilesEndingIn(Files, (Selector & 4) ? ".blb" : ".mmo");
    return names.empty() ? std::string() : names.front();
  }, input.Rest());
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (uint8_t base = 0; base < BaseShapeCount; ++base) {
    const TFileSet& files = TableFiles(BaseShape(base));
    for (const char* extension : {".mmo", ".blb"}) {
      const std::vector<std::string> names = FilesEndingIn(files, extension);
      if (names.empty()) continue;
      const uint8_t selector = uint8_t(base | (extension[1] == 'b' ? 4 : 0));
      WriteSeed(Dir, "base" + std::to_string(base) + "-" + names.front(),
                std::string(1, char(selector)) + files.at(names.front()));
    }
  }
}
