// Fuzz target: the table data file ("T.dat") at every level and with every
// cipher, alone in its folder, opened by the stored table and read whole.
//
// Input: a selector byte, then the file.  Selector bits 0 and 1: no
// password, the targets' table password, their protection password; bit 2:
// a tolerant open (missing memo and blob files allowed); bit 3: read-only;
// bit 4: a record is appended, changed and deleted before the table is read
// (ChangeTable).
#include "fuzz/FuzzTable.h"

using namespace kdbfuzz;

namespace {

// The language double knows the columns of the level-5 table, so that the
// primary key on "Id" of the level-4 and level-5 seeds compiles.
const TTableShape KnownColumns;
KDB_FUZZ_PREPARATION([] { TableFiles(KnownColumns); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  const std::string_view file = input.Rest();
  const uint16_t flags = (selector & 8) ? uint16_t(KdbOpenEverything & ~KdbOpenAccessMask) : KdbOpenEverything;
  const TKdbEncryptionMethod passwords[] = {temNone, temClassic, temProtection, temNone};
  OpenAndReadTable({{"T.dat", std::string(file)}}, KnownColumns, flags, (selector & 4) != 0, PasswordFor(passwords[selector & 3]),
                   (selector & 16) != 0);
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  struct Seed {
    int16_t Level;
    TKdbEncryptionMethod Method;
    const char* Name;
  };
  const Seed seeds[] = {
      {1, temNone, "level1"},           {2, temProtection, "level2-protected"},
      {3, temClassic, "level3-classic"}, {4, temFastEncrypt, "level4-fast"},
      {5, temNone, "level5"},           {5, temFastEncrypt, "level5-fast"},
      {5, temBlowfish, "level5-blowfish"}, {5, temRijndael, "level5-rijndael"},
  };
  for (const Seed& seed : seeds) {
    TTableShape shape;
    shape.Level = seed.Level;
    shape.Method = seed.Method;
    shape.Records = 3;
    const TFileSet& files = TableFiles(shape);
    const uint8_t selector = 4 | (seed.Method == temNone ? 0 : seed.Method == temProtection ? 2 : 1);
    WriteSeed(Dir, seed.Name, std::string(1, char(selector)) + files.at("T.dat"));
  }
}
