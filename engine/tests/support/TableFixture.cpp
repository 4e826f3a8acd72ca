/*
 * Creates, opens and fills stored tables without a real session, and checks the files they leave
 * behind. An environment supplies services, file systems and a session double that logs calls and
 * gives preset answers. The row helpers rely on the column order of StandardColumns. The checking
 * functions return text that is empty when nothing is wrong, and the last group drives child
 * processes that are killed in mid-change.
 */
#include "engine/tests/support/TableFixture.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "foundation/LanguageServices.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

int32_t TTestTableSession::FindOrOpenTable(const std::string& Name, uint16_t) {
  const auto found = Handles.find(Name);
  // Tables are not opened here: a name the test has not put into Handles gives -88.
  return found == Handles.end() ? -88 : found->second;
}

TKdbResult TTestTableSession::LockRelations(const TKdbByteSet& Set) {
  // A set holding the refused table is turned down whole and not logged. A RefusedTable of 0
  // refuses nothing.
  if (RefusedTable != 0 && ByteSetContains(Set, RefusedTable)) return -104;
  Locked.push_back(Set);
  return 0;
}

void TTestTableSession::UnlockRelations(const TKdbByteSet&) { ++Unlocks; }

TKdbResult TTestTableSession::Answer(TKdbRelation& Relation, const std::string& Call) {
  // The log adds the record count at the time of the call, as in "parent FK1 3", which shows
  // whether the check ran before or after a record was added. Answers is looked up without the
  // count, by "parent FK1", and a call with no entry succeeds.
  Calls.push_back(Call + " " + std::to_string(Relation.GetRecordCount()));
  const auto answer = Answers.find(Call);
  return answer == Answers.end() ? 0 : answer->second;
}

TKdbResult TTestTableSession::CheckIntegrityParent(TKdbRelation& Relation, const TKdbForeignKeyDef& Key,
                                                   TKdbConstBytes) {
  return Answer(Relation, "parent " + Key.Name());
}

TKdbResult TTestTableSession::CheckIntegrityChildren(TKdbRelation& Relation, int32_t Flag, TKdbConstBytes) {
  return Answer(Relation, "children " + std::to_string(Flag));
}

TKdbResult TTestTableSession::CascadeUpdate(TKdbRelation& Relation, TKdbConstBytes, int32_t Flag, TKdbConstBytes) {
  return Answer(Relation, "cascade " + std::to_string(Flag));
}

std::vector<TTestNewColumn> StandardColumns() {
  // RowRecord, ModifyRow and TableState address these columns by number: 2 and 3 for Name and
  // Amount, 4 to 6 for the memo, blob and wide memo. A change of order has to be made there as
  // well.
  return {{"Id", ctRecordId, 1, 0, ""},   {"Name", ctString, 20, 0, ""}, {"Amount", ctLongInt, 0, 0, ""},
          {"Note", ctMemo, 0, 0, ""},      {"Data", ctBlob, 0, 0, ""},    {"Text", ctWideMemo, 0, 0, ""},
          {"Ref", ctLink, 0, 0, "Other"}};
}

TTableEnvironment::TTableEnvironment(TTestLanguageCore& Core, const std::string& Dir, int32_t ConnectionId)
    : FCore(Core), FDir(Dir) {
  Services.SetConnectionId(ConnectionId);
  Services.SetDatabaseFileSystem(&FileSystem);
  Services.SetPathFileSystem(&FileSystem);
  Services.SetDirFileSystem(std::make_unique<TcvOSFileSystem>());
  // The coder and solver are created once the connection and file systems are set, and the
  // destructor frees them.
  Services.CreateCoderAndSolver();
}

TTableEnvironment::~TTableEnvironment() { Services.FreeCoderAndSolver(); }

std::unique_ptr<TKdbTable> TTableEnvironment::NewTable(const std::string& Name, int16_t TableNo) {
  auto table = std::make_unique<TKdbTable>(Services);
  table->SetTableNo(TableNo);
  // The table keeps a pointer to this environment's session double, so it must not outlive the
  // environment.
  table->SetSession(&Session);
  InstallSessionCallbacks(*table, Session);
  // The length must exceed 4, so "T.rel" is a relation table but a bare ".rel" is not.
  const bool relation = Name.size() > 4 && SameText(Name.substr(Name.size() - 4), ".rel");
  table->SetRelationTable(relation);
  table->SetFileName(AnsiToWide(Path(Name)));
  return table;
}

TKdbResult TTableEnvironment::Create(const std::string& Name, int16_t Level,
                                     const std::vector<TTestNewColumn>& Columns,
                                     const std::vector<TTestKey>& Keys, const std::string& IdColumns,
                                     const std::vector<TTestForeignKey>& ForeignKeys, int16_t TableNo,
                                     const std::vector<TTestCheck>& Checks) {
  // The definition is built up in memory and written only by the last call, so a column or key
  // that fails returns its negative code before CreateTableFiles has run.
  auto table = NewTable(Name, TableNo);
  table->DataFile().SetLevel(Level);
  if (Capacity > 0) table->DataFile().SetCapacity(Capacity);
  for (const TTestNewColumn& c : Columns) {
    const TKdbResult added =
        table->DataFile().AddColumn(c.Name, uint8_t(c.Type), c.Size, c.Flags, c.Text, c.Calculation);
    if (added < 0) return added;
  }
  for (const TTestCheck& check : Checks) table->DataFile().AddConstraint(check.Name, check.Condition);
  table->InitName();
  // The language double must know the columns before the id and key texts below are compiled,
  // since those name columns of this table.
  FCore.AddColumnsOf(*table);
  if (!IdColumns.empty()) {
    TKdbKeyPartList parts{};
    // The id columns compile into the older part list, which is then expanded into the index
    // definition the table takes.
    const TKdbResult built = Services.Coder()->BuildOldIndexDefinition(AnsiToWide(IdColumns), table->TableNo(), parts);
    if (built < 0) return built;
    TKdbIndexDef definition{};
    ExpandKeyPartList(definition, parts);
    table->SetIdDefinition(definition);
  }
  TKdbNamedDefs keys;
  for (const TTestKey& k : Keys) {
    auto key = std::make_unique<TKdbCandidateKeyDef>(k.Name, k.Primary, k.Columns);
    const TKdbResult built =
        Services.Coder()->BuildIndexDefinition(key->GetColumnNames(), table->TableNo(), key->IndexDefinition);
    if (built < 0) return built;
    // The list takes over the key, so its index definition has to be complete before this step.
    keys.Add(std::move(key));
  }
  TKdbNamedDefs foreignKeys;
  for (const TTestForeignKey& k : ForeignKeys)
    foreignKeys.Add(std::make_unique<TKdbForeignKeyDef>(k.Name, k.Columns, k.Parent, k.ParentColumns, 0, 0));
  return table->CreateTableFiles(&keys, &foreignKeys);
}

std::unique_ptr<TKdbTable> TTableEnvironment::Open(const std::string& Name, uint16_t Flags, TKdbResult* Result,
                                                   int16_t TableNo) {
  auto table = NewTable(Name, TableNo);
  const TKdbResult opened = table->OpenTable(Flags, false);
  // The result is stored before the failure test, so a caller that gets nullptr can still learn
  // the code.
  if (Result) *Result = opened;
  if (opened < 0) return nullptr;
  FCore.AddColumnsOf(*table);
  return table;
}

TTableEnvironment::TFamily TTableEnvironment::OpenFamily(const std::vector<TTestKey>& ParentKeys) {
  TFamily family;
  // A failed step returns the family as far as it got: both pointers empty, or only the parent
  // set. Callers have to test both.
  if (Create("T.dat", 5, StandardColumns(), ParentKeys, "Name") != 0 ||
      Create("C.dat", 5, {{"CName", ctString, 20, 0, ""}, {"CAmount", ctLongInt, 0, 0, ""}}, {}, "",
             {{"FK1", "CName", "T", "Name"}}, 2) != 0)
    return family;
  family.Parent = Open("T.dat");
  if (!family.Parent) return family;
  // The parent is listed and entered as "T" before the child is opened, because the child's
  // foreign key names its parent "T" and the session double finds only names in Handles. The
  // relation list gets plain pointers; the family owns the tables.
  GetRelationList().SetRelation(family.Parent->GetHandle(), family.Parent.get());
  Session.Handles["T"] = family.Parent->TableNo();
  family.Child = Open("C.dat", KdbOpenEverything, nullptr, 2);
  if (family.Child) GetRelationList().SetRelation(family.Child->GetHandle(), family.Child.get());
  return family;
}

// ---------------------------------------------------------------------------
// Rows

std::vector<uint8_t> RowRecord(TKdbTable& Table, const TTestRow& Row, TKdbBlobDataList& Items) {
  // The record starts as zeros, so its blob numbers are 0 and Ref stays unset.
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()), 0);
  Table.SetRecordId(record, Row.Id);
  Table.SetString(record, 2, Row.Name, false);
  Table.SetLongInt(record, 3, Row.Amount, false);
  Items.assign(static_cast<size_t>(Table.GetColumnCount()), TKdbBlobData());
  // Items counts from 0 and columns from 1, so column 4 sits at Items[3]. The list has an entry
  // for each column, and those without contents stay empty.
  Items[3] = {4, Row.Note, u""};
  Items[4] = {5, Row.Data, u""};
  Items[5] = {6, "", Row.Text};
  return record;
}

TKdbResult AppendRow(TKdbTable& Table, const TTestRow& Row) {
  TKdbBlobDataList items;
  std::vector<uint8_t> record = RowRecord(Table, Row, items);
  return Table.AppendRecord(record, items);
}

TKdbResult ModifyRow(TKdbTable& Table, int32_t RecNo, const TTestRow& Row) {
  std::vector<uint8_t> old(static_cast<size_t>(Table.GetRecordSize()));
  const TKdbResult read = Table.ReadRecord(RecNo, old);
  if (read < 0) return read;
  TKdbBlobDataList items;
  std::vector<uint8_t> record = RowRecord(Table, Row, items);
  // RowRecord leaves the blob numbers at 0. Taking them from the stored record keeps the new one
  // tied to the contents already in the files; otherwise it would claim to have none.
  for (int32_t column : {4, 5, 6}) Table.SetBlobNo(record, column, Table.GetBlobNo(old, column));
  return Table.ModifyRecord(record, old, RecNo, items);
}

std::string TableState(TKdbTable& Table) {
  std::ostringstream out;
  const int32_t count = Table.GetRecordCount();
  out << "count " << count << "\n";
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()));
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    // An unreadable record ends the text with a message after the rows read so far, so the result
    // differs from that of a readable table.
    if (Table.ReadRecord(recNo, record) < 0) return out.str() + "record " + std::to_string(recNo) + " unreadable";
    int32_t id = 0, amount = 0;
    std::string name, note, data;
    std::u16string text;
    Table.GetRecordId(record, id);
    Table.GetString(record, 2, name);
    Table.GetLongInt(record, 3, amount);
    if (Table.ReadMemo(4, Table.GetBlobNo(record, 4), note, false, -1) < 0 ||
        Table.ReadBlob(5, Table.GetBlobNo(record, 5), data) < 0 ||
        Table.ReadWideMemo(6, Table.GetBlobNo(record, 6), text) < 0)
      return out.str() + "contents of record " + std::to_string(recNo) + " unreadable";
    // Blobs by length and a digest, to keep the text short.
    out << id << "|" << name << "|" << amount << "|" << note << "|";
    // Three bytes of data appear as "3:" and a number below 100000, and empty data leaves nothing
    // between the bars. The standard promises equal hashes only within one run of a program, so
    // these texts should not be stored for later comparison.
    if (!data.empty()) out << data.size() << ":" << std::hash<std::string>{}(data) % 100000;
    out << "|" << WideToAnsi(text) << "\n";
  }
  return out.str();
}

std::string IndexProblems(TKdbTable& Table) {
  std::ostringstream out;
  const int32_t count = Table.GetRecordCount();
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()));
  for (int32_t slot = 0; slot <= Table.HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = Table.UsableIndexDef(slot);
    TKdbIndexFile* index = Table.GetIndexFile(slot);
    if (!definition) {
      out << "slot " << slot << " not usable\n";
      continue;
    }
    // Multisets keep duplicates, so two records with the same key need two entries in the index.
    std::multiset<TKdbIndexKey> expected, found;
    TKdbIndexKey key;
    for (int32_t recNo = 1; recNo <= count; ++recNo) {
      Table.ReadRecord(recNo, record);
      Table.BuildKey(record, *definition, key, recNo);
      expected.insert(key);
    }
    // The key buffer gets the full key length before the walk, since BuildKey last filled it for a
    // record.
    key.assign(static_cast<size_t>(GetKeyLength(*definition)), 0);
    // The walk stops at the end of the index and at a failure alike; a failure then shows up as
    // missing keys.
    for (TKdbResult r = index->FirstKey(key); r == 0; r = index->NextKey(key)) found.insert(key);
    // The sets are compared by content, so a message such as "3 keys for 3 records" means that the
    // keys differ although their number is right.
    if (found != expected)
      out << index->GetIndexName() << ": " << found.size() << " keys for " << expected.size() << " records\n";
    if (index->GetKeyCount() != count) out << index->GetIndexName() << ": key count " << index->GetKeyCount() << "\n";
  }
  return out.str();
}

std::string InvariantProblems(TKdbTable& Table) {
  std::ostringstream out;
  auto add = [&out](const std::string& Where, const TKdbInvariantReport& Report) {
    for (const std::string& line : Report) out << Where << ": " << line << "\n";
  };
  if (TKdbLockFile* lock = Table.LockFile()) add(lock->FileName(), lock->CheckInvariants());
  // The index trees are checked only while the table holds a lock, and only those that are open.
  // The lock file and the page cache are checked in either case.
  if (Table.LockState() != KdbLockNone) {
    for (int32_t slot = 0; slot < KdbTableIndexSlots; ++slot) {
      TKdbIndexFile* index = Table.GetIndexFile(slot);
      if (index && index->Tree().IsOpen()) add(index->GetIndexName(), index->Tree().CheckInvariants());
    }
  }
  add("page cache", GetPageManager().CheckInvariants());
  return out.str();
}

std::string BlockProblems(TKdbTable& Table) {
  std::ostringstream out;
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()));
  // Each block must be free or belong to exactly one record's chain. With three blocks, block 2
  // free and block 1 held by record 1, owner becomes 1, -1, 0 and block 3 is reported as lost.
  auto check = [&](TKdbBlockedBinaryFile* File, const char* What, std::initializer_list<int16_t> Types) {
    if (!File || !File->IsOpen()) return;
    std::vector<TKdbBlockTableEntry> blocks;
    int32_t count = 0, head = 0;
    if (File->ReadBlockTable(blocks, count, head) != 0) {
      out << What << ": block table unreadable\n";
      return;
    }
    // The count is cut to the entries really read, so a block number up to count can index the
    // table.
    count = std::min<int32_t>(count, int32_t(blocks.size()));
    // 0 unseen, -1 free, else the record using it.
    std::vector<int32_t> owner(size_t(count) + 1, 0);
    // The chain ends at the first number outside 1 to count. Meeting a marked block again stops
    // the walk, so a ring in the chain cannot loop forever.
    for (int32_t block = head; block >= 1 && block <= count; block = blocks[size_t(block) - 1].Link) {
      if (owner[size_t(block)] != 0) {
        out << What << ": free chain meets block " << block << " again\n";
        break;
      }
      owner[size_t(block)] = -1;
    }
    for (int32_t recNo = 1; recNo <= Table.GetRecordCount(); ++recNo) {
      Table.ReadRecord(recNo, record);
      for (int32_t column = 1; column <= Table.GetColumnCount(); ++column) {
        if (std::find(Types.begin(), Types.end(), Table.GetColumnType(column)) == Types.end()) continue;
        // A block number of 0 means the column has no contents. Marking each block as it is passed
        // also ends a chain that runs back into itself, which is reported as used by the same
        // record.
        for (int32_t block = Table.GetBlobNo(record, column); block != 0;) {
          if (block < 1 || block > count) {
            out << What << ": record " << recNo << " leaves the file at " << block << "\n";
            break;
          }
          if (owner[size_t(block)] != 0) {
            out << What << ": block " << block << " of record " << recNo << " is also "
                << (owner[size_t(block)] < 0 ? "free" : "used by " + std::to_string(owner[size_t(block)])) << "\n";
            break;
          }
          owner[size_t(block)] = recNo;
          const int32_t link = blocks[size_t(block) - 1].Link;
          // The end marker becomes 0, which ends the loop. Other links are masked so that only the
          // block number remains.
          block = link == KdbEndOfChain ? 0 : (link & KdbBlockLinkMask);
        }
      }
    }
    for (int32_t block = 1; block <= count; ++block)
      if (owner[size_t(block)] == 0) out << What << ": block " << block << " is lost\n";
  };
  check(Table.MemoFile(), "memo", {ctMemo});
  // Blobs and wide memos share one file, so they are checked in one pass; checked apart, the
  // blocks of one type would look lost to the other.
  check(Table.BlobFile(), "blob", {ctBlob, ctWideMemo});
  return out.str();
}

int RunDyingWriter(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir,
                   const std::function<TKdbResult(TKdbTable&)>& Changes) {
  // The child starts with a copy of the parent's lists, which describe files it has not opened
  // itself.
  ResetPageManager();
  ResetRelationList();
  TTableEnvironment env(Core, Dir, 2);
  auto table = env.Open("T.dat");
  if (!table) return 1;
  env.Services.SetTransactionState(2);
  if (Changes(*table) < 0) return 2;
  Self.Send("changed");
  // Waits here with the changes made and the table still open, so the parent can kill the process
  // in that state. Exit code 1 means the table did not open, 2 that the changes failed.
  Self.Receive();
  return 0;
}

int32_t KillAfterEachWrite(const std::function<void(int32_t KillAt)>& Prepare,
                           const std::function<int(TChildProcess& Self, int32_t KillAt)>& Child,
                           const std::function<void(int32_t KillAt)>& Check) {
  // The kill point moves on by one each round, with Prepare restoring the start. If Child answers
  // "stopped" at writes 1 to 3 and "done" when told to stop at 4, Check runs three times and the
  // result is 4.
  for (int32_t killAt = 1;; ++killAt) {
    Prepare(killAt);
    TChildProcess child([&](TChildProcess& Self) { return Child(Self, killAt); });
    const std::string answer = child.Receive();
    if (answer == "done") {
      child.Send("exit");
      EXPECT_EQ(child.Wait(), 0) << "after write " << killAt;
      return killAt;
    }
    EXPECT_EQ(answer, "stopped") << "after write " << killAt;
    // An answer that is neither "done" nor "stopped" gives up with 0, which no completed run
    // returns, as killAt starts at 1.
    if (answer != "stopped") return 0;
    child.Kill();
    // The wait makes sure the process is gone before Check looks at what it left.
    child.Wait();
    Check(killAt);
  }
}

std::unique_ptr<TKdbTable> OpenCheckResults(TTableEnvironment& Env, int16_t TableNo) {
  // The five columns are in the order in which CheckResultRows joins them.
  EXPECT_EQ(Env.Create("R.dat", 5,
                       {{"TableName", ctString, 40, KdbColNullable, ""},
                        {"ObjectType", ctEnum, 0, 0, "Meta,Table,Index,Blob"},
                        {"ObjectName", ctString, 40, 0, ""},
                        {"Severity", ctByte, 0, 0, ""},
                        {"Description", ctString, 255, 0, ""}},
                       {}, "", {}, TableNo),
            0);
  return Env.Open("R.dat", KdbOpenEverything, nullptr, TableNo);
}

std::vector<std::string> CheckResultRows(TKdbRelation& Results) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(size_t(Results.GetRecordSize()));
  for (int32_t recNo = 1; recNo <= Results.GetRecordCount(); ++recNo) {
    EXPECT_EQ(Results.ReadRecord(recNo, record), 0);
    std::string row, text;
    for (int32_t column = 1; column <= 5; ++column) {
      Results.GetAsString(record, column, text);
      // Five values are joined by four bars, as in "T|Index|Name|2|text". A failed read is
      // reported by the expectation but does not stop the loop, so the list has an entry for each
      // record.
      row += (column > 1 ? "|" : "") + text;
    }
    rows.push_back(row);
  }
  return rows;
}
