// A program's session on a folder of stored tables for the benchmarks, and
// the table they use: Id (RecordId, primary key), Name (String 20, the
// RecordId's display definition: a second index), Amount (LongInt), Note
// (Memo), Data (Blob).  Key definitions are compiled through the language
// double, as the engine's tests do: there is no language core below it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "foundation/OSFileSystem.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"

// A session that has no other tables and no integrity rules.
class TBenchSession : public IKdbTableSession {
public:
  int32_t FindOrOpenTable(const std::string&, uint16_t) override { return -88; }
  TKdbResult LockRelations(const TKdbByteSet&) override { return 0; }
  void UnlockRelations(const TKdbByteSet&) override {}
  void IndexSlotsChanged(TKdbRelation&) override {}
  TKdbResult CheckIntegrityParent(TKdbRelation&, const TKdbForeignKeyDef&, TKdbConstBytes) override { return 0; }
  TKdbResult CheckIntegrityChildren(TKdbRelation&, int32_t, TKdbConstBytes) override { return 0; }
  TKdbResult CascadeUpdate(TKdbRelation&, TKdbConstBytes, int32_t, TKdbConstBytes) override { return 0; }
};

// Operating-system files that count the syncs of files and of folders
// reaching them.
class TSyncCountingFileSystem : public TcvOSFileSystem {
public:
  bool FlushFile(int32_t Handle) override {
    ++Syncs;
    return TcvOSFileSystem::FlushFile(Handle);
  }
  bool FlushDirOf(const std::string& Name) override {
    ++DirSyncs;
    return TcvOSFileSystem::FlushDirOf(Name);
  }
  int64_t Syncs = 0;
  int64_t DirSyncs = 0;
};

// Services of a program without a local session, on Files for its
// database and path files.
inline void SetUpBenchServices(TKdbServices& Services, TcvOSFileSystem& Files, int32_t ConnectionId) {
  Services.SetConnectionId(ConnectionId);
  Services.SetDatabaseFileSystem(&Files);
  Services.SetPathFileSystem(&Files);
  Services.SetDirFileSystem(std::make_unique<TcvOSFileSystem>());
  Services.CreateCoderAndSolver();
}

// A table of Services in the file FileName, number TableNo, whose session
// is Session.
inline std::unique_ptr<TKdbTable> NewBenchTable(TKdbServices& Services, TBenchSession& Session, int16_t TableNo,
                                                const std::string& FileName) {
  auto table = std::make_unique<TKdbTable>(Services);
  table->SetTableNo(TableNo);
  table->SetSession(&Session);
  InstallSessionCallbacks(*table, Session);
  table->SetFileName(AnsiToWide(FileName));
  return table;
}

// One program's session on the table "T.dat" in Dir.
class TBenchProgram {
public:
  TBenchProgram(TTestLanguageCore& Core, const std::string& Dir, int32_t ConnectionId) : FCore(Core), FDir(Dir) {
    SetUpBenchServices(Services, FileSystem, ConnectionId);
  }
  ~TBenchProgram() { Services.FreeCoderAndSolver(); }
  TBenchProgram(const TBenchProgram&) = delete;
  TBenchProgram& operator=(const TBenchProgram&) = delete;

  std::unique_ptr<TKdbTable> NewTable() { return NewBenchTable(Services, FSession, 1, FDir + "/T.dat"); }

  // Creates the table at level 5; false when that fails.
  bool Create() {
    struct TColumn {
      const char* Name;
      uint8_t Type;
      int32_t Size;
    };
    const TColumn columns[] = {{"Id", ctRecordId, 1},
                               {"Name", ctString, 20},
                               {"Amount", ctLongInt, 0},
                               {"Note", ctMemo, 0},
                               {"Data", ctBlob, 0}};
    auto table = NewTable();
    table->DataFile().SetLevel(5);
    for (const TColumn& c : columns)
      if (table->DataFile().AddColumn(c.Name, c.Type, c.Size, 0, "", u"") < 0) return false;
    table->InitName();
    FCore.AddColumnsOf(*table);
    TKdbKeyPartList parts{};
    if (Services.Coder()->BuildOldIndexDefinition(u"Name", 1, parts) < 0) return false;
    TKdbIndexDef definition{};
    ExpandKeyPartList(definition, parts);
    table->SetIdDefinition(definition);
    TKdbNamedDefs keys;
    auto key = std::make_unique<TKdbCandidateKeyDef>("", true, "Id");
    if (Services.Coder()->BuildIndexDefinition(key->GetColumnNames(), 1, key->IndexDefinition) < 0) return false;
    keys.Add(std::move(key));
    TKdbNamedDefs foreignKeys;
    return table->CreateTableFiles(&keys, &foreignKeys) == 0;
  }

  // The table open with everything, or nil.
  std::unique_ptr<TKdbTable> Open() {
    auto table = NewTable();
    if (table->OpenTable(KdbOpenEverything, false) < 0) return nullptr;
    FCore.AddColumnsOf(*table);
    return table;
  }

  TKdbServices Services{1};
  TSyncCountingFileSystem FileSystem;

private:
  TTestLanguageCore& FCore;
  std::string FDir;
  TBenchSession FSession;
};

// A record of the table with its memo and blob items.
inline std::vector<uint8_t> BenchRow(TKdbTable& Table, int32_t Id, const std::string& Name, int32_t Amount,
                                     const std::string& Note, const std::string& Data, TKdbBlobDataList& Items) {
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()), 0);
  Table.SetRecordId(record, Id);
  Table.SetString(record, 2, Name, false);
  Table.SetLongInt(record, 3, Amount, false);
  Items.assign(static_cast<size_t>(Table.GetColumnCount()), TKdbBlobData());
  Items[3] = {4, Note, u""};
  Items[4] = {5, Data, u""};
  return record;
}
