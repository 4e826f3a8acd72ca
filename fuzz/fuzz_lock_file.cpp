// Fuzz target: the lock file ("T.net") or the record-move log ("T.mov")
// beside a small table, met by a shared open of the stored table, which
// then reads the table whole, takes and gives up its locks, appends and
// deletes a record and reads the user list.
//
// Input: a selector byte, then the file.  Selector bit 0: the move log
// instead of the lock file.  The seeds are the files another session left
// while it had the table open and had deleted a record.
#include "fuzz/FuzzTable.h"

using namespace kdbfuzz;

namespace {

const TFileSet& LockBase() {
  static const TFileSet files = [] {
    TTableShape shape;
    const std::string dir = FreshDir("make");
    TFuzzTables tables(dir);
    if (tables.Create("T.dat", shape) < 0) Finding("cannot make the lock file's table");
    auto table = tables.Open("T.dat", KdbOpenEverything, false, u"");
    if (!table) Finding("cannot open the lock file's table");
    table->DeleteRecord({}, 2);
    table->LockRecord(1, nullptr);
    table->FlushBuffers();
    TFileSet open = ReadFolder(dir);
    table->UnlockRecord(1);
    return open;
  }();
  return files;
}

KDB_FUZZ_PREPARATION([] { LockBase(); });

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  TFileSet files = LockBase();
  files[(selector & 1) ? "T.mov" : "T.net"] = std::string(input.Rest());
  const std::string dir = FreshDir("work");
  WriteFolder(dir, files);
  const TTableShape shape;
  TFuzzTables tables(dir, &shape);
  auto table = tables.Open("T.dat", KdbOpenEverything, false, u"");
  if (!table) return 0;
  ReadWholeTable(*table);
  TKdbLockInfo info;
  table->GetUserList(info);
  table->GetUserCount();
  table->CheckForChanges();
  if (table->BeginWrite() == 0) {
    const TKdbResult appended = AppendFuzzRecord(*table, 7);
    if (appended > 0) table->DeleteRecord({}, 1);
    table->EndWrite();
  }
  if (table->LockRecord(1, nullptr) == 0) table->UnlockRecord(1);
  table->CheckForChanges();
  table->Close();
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  const TFileSet& files = LockBase();
  for (const char* name : {"T.net", "T.mov"}) {
    const auto found = files.find(name);
    if (found != files.end()) WriteSeed(Dir, name, std::string(1, char(name[2] == 'm')) + found->second);
  }
}
