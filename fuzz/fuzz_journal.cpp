// Fuzz target: the journal ("T.tra") a dead program left beside a small
// table, rolled back by the stored table's open; then the table is read
// whole.
//
// Input: a selector byte, then the journal.  Selector bit 0: the table is
// level 5 plain or level 4 with the fast cipher.  The table is the one the
// seed's journal was written for: made with 5 records, then a transaction
// appended a record, changed record 2 and deleted record 3, and its pages
// were written.
#include <map>

#include "fuzz/FuzzTable.h"

using namespace kdbfuzz;

namespace {

struct TJournalBase {
  TFileSet Files;
  std::string Journal;
};

TTableShape JournalShape(uint8_t Selector) {
  TTableShape shape;
  shape.Level = (Selector & 1) == 0 ? 5 : 4;
  shape.Method = (Selector & 1) == 0 ? temNone : temFastEncrypt;
  return shape;
}

const TJournalBase& JournalBase(uint8_t Selector) {
  static std::map<int, TJournalBase> made;
  const int which = Selector & 1;
  auto found = made.find(which);
  if (found != made.end()) return found->second;
  const TTableShape shape = JournalShape(Selector);
  const std::string dir = FreshDir("make");
  TJournalBase base;
  {
    TFuzzTables tables(dir);
    if (tables.Create("T.dat", shape) < 0) Finding("cannot make the journal's table");
    auto table = tables.Open("T.dat", KdbOpenEverything, false, PasswordFor(shape.Method));
    if (!table) Finding("cannot open the journal's table");
    tables.Env().Services.SetTransactionState(2);
    AppendFuzzRecord(*table, 6);
    std::vector<uint8_t> old(size_t(table->GetRecordSize())), record;
    table->ReadRecord(2, old);
    record = old;
    table->SetAsWideText(record, table->GetColumnNo("Amount"), false, u"99");
    TKdbBlobDataList items(size_t(table->GetColumnCount()));
    const int32_t note = table->GetColumnNo("Note");
    if (note > 0) {
      items[size_t(note) - 1] = {note, "neu", u""};
      table->SetBlobNo(record, note, table->GetBlobNo(old, note));
    }
    table->ModifyRecord(record, old, 2, items);
    table->DeleteRecord({}, 3);
    table->FlushBuffers();
    base.Files = ReadFolder(dir);
    tables.Env().Services.SetTransactionState(0);
    table->Rollback();
    table->EndWrite();
  }
  base.Journal = base.Files["T.tra"];
  for (const char* name : {"T.tra", "T.net", "T.mov"}) base.Files.erase(name);
  return made[which] = std::move(base);
}

KDB_FUZZ_PREPARATION([] {
  JournalBase(0);
  JournalBase(1);
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput input(Data, Size);
  const uint8_t selector = input.TakeByte();
  TFileSet files = JournalBase(selector).Files;
  files["T.tra"] = std::string(input.Rest());
  const TTableShape shape = JournalShape(selector);
  OpenAndReadTable(files, shape, KdbOpenEverything, false, PasswordFor(shape.Method));
  return 0;
}

void KdbFuzzWriteSeeds(const std::string& Dir) {
  for (uint8_t which = 0; which < 2; ++which)
    WriteSeed(Dir, which == 0 ? "level5" : "level4-fast", std::string(1, char(which)) + JournalBase(which).Journal);
}
