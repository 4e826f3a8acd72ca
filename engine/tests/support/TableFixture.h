// The surroundings of the stored-table tests, in the test process or in a
// child process: a session's services over a folder database, a session
// double, tables of a small schema, their records, and a text of a table's
// whole state to compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "engine/tests/support/TraceFileSystem.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/os/Clock.h"
#include "platform/os/tests/support/TestFiles.h"

// Records what a table asks of its session.  The integrity rules are
// logged, with the table's record count at the call, as "parent <key> n",
// "children <flag> n" and "cascade <flag> n", and answer what Answers holds
// for that text without the count (0 when nothing).
class TTestTableSession : public IKdbTableSession {
public:
  int32_t FindOrOpenTable(const std::string& Name, uint16_t Flags) override;
  TKdbResult LockRelations(const TKdbByteSet& Set) override;
  void UnlockRelations(const TKdbByteSet& Set) override;
  void IndexSlotsChanged(TKdbRelation&) override { ++SlotChanges; }
  TKdbResult CheckIntegrityParent(TKdbRelation& Relation, const TKdbForeignKeyDef& Key,
                                  TKdbConstBytes Record) override;
  TKdbResult CheckIntegrityChildren(TKdbRelation& Relation, int32_t Flag, TKdbConstBytes Record) override;
  TKdbResult CascadeUpdate(TKdbRelation& Relation, TKdbConstBytes NewRecord, int32_t Flag,
                           TKdbConstBytes OldRecord) override;

  // The handles FindOrOpenTable answers, by name.
  std::map<std::string, int32_t> Handles;
  int32_t SlotChanges = 0;
  std::vector<std::string> Calls;
  std::map<std::string, TKdbResult> Answers;
  // The table sets LockRelations was given; a lock of a set holding
  // RefusedTable is refused with -104.
  std::vector<TKdbByteSet> Locked;
  int32_t Unlocks = 0;
  int16_t RefusedTable = 0;

private:
  TKdbResult Answer(TKdbRelation& Relation, const std::string& Call);
};

struct TTestNewColumn {
  std::string Name;
  int16_t Type = 0;
  int32_t Size = 0;
  int32_t Flags = 0;
  std::string Text;
  // The calculation of a column with flag KdbColCalculated.
  std::u16string Calculation = u"";
};

// A check constraint: its name and condition.
struct TTestCheck {
  std::string Name;
  std::u16string Condition;
};

struct TTestKey {
  bool Primary = false;
  std::string Name;
  std::string Columns;
};

struct TTestForeignKey {
  std::string Name;
  std::string Columns;
  std::string Parent;
  std::string ParentColumns;
};

// Id (RecordId), Name (String 20), Amount (LongInt), Note (Memo), Data
// (Blob), Text (WideMemo), Ref (Link to "Other").
std::vector<TTestNewColumn> StandardColumns();

// A clock for the table tests: time stands still, and an operation never
// gives up its table lock by chance.
class TTableClock : public TManualTimeSource {
public:
  int32_t Random(int32_t Range) override { return Range > 1 ? 1 : 0; }
};

// The table tests' clock that draws different letters each time (so that
// temporary names differ), never 0 (no lock is given up by chance).
class TCyclingClock : public TTableClock {
public:
  int32_t Random(int32_t Range) override { return Range > 1 ? 1 + int32_t(FNext++ % uint32_t(Range - 1)) : 0; }

private:
  uint32_t FNext = 0;
};

class TTableEnvironment {
public:
  // Services of session 1 with ConnectionId over the folder Dir; Core
  // compiles the key definitions.
  TTableEnvironment(TTestLanguageCore& Core, const std::string& Dir, int32_t ConnectionId);
  ~TTableEnvironment();
  TTableEnvironment(const TTableEnvironment&) = delete;
  TTableEnvironment& operator=(const TTableEnvironment&) = delete;

  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  // A closed table object for Name in the folder, with the session double.
  std::unique_ptr<TKdbTable> NewTable(const std::string& Name, int16_t TableNo = 1);
  // Creates the table; Keys are compiled from their column names, IdColumns
  // (column names) become the RecordId's display definition.  Its result.
  TKdbResult Create(const std::string& Name, int16_t Level, const std::vector<TTestNewColumn>& Columns,
                    const std::vector<TTestKey>& Keys = {}, const std::string& IdColumns = "",
                    const std::vector<TTestForeignKey>& ForeignKeys = {}, int16_t TableNo = 1,
                    const std::vector<TTestCheck>& Checks = {});
  TKdbResult Create(const std::string& Name, int16_t Level = 5) {
    return Create(Name, Level, StandardColumns(), {{true, "", "Id"}}, "Name");
  }
  // The table opened with Flags, or nil with the result in Result.
  std::unique_ptr<TKdbTable> Open(const std::string& Name, uint16_t Flags = KdbOpenEverything,
                                  TKdbResult* Result = nullptr, int16_t TableNo = 1);
  // The parent "T.dat" (standard schema with ParentKeys, Id text Name) and
  // its child "C.dat" (table 2: CName String 20, CAmount LongInt) whose
  // foreign key FK1 leads from CName to the parent's Name, both open and in
  // the relation list; nil tables when that fails.
  struct TFamily {
    std::unique_ptr<TKdbTable> Parent, Child;
  };
  TFamily OpenFamily(const std::vector<TTestKey>& ParentKeys);

  TKdbServices Services{1};
  TTraceFileSystem FileSystem;
  TTestTableSession Session;
  // The most records a table made by Create may hold; 0 keeps the default.
  int32_t Capacity = 0;

private:

  TTestLanguageCore& FCore;
  std::string FDir;
};

// A record of the standard schema with its memo, blob and wide-memo
// contents.
struct TTestRow {
  TTestRow() = default;
  TTestRow(int32_t Id, std::string Name, int32_t Amount, std::string Note = "", std::string Data = "",
           std::u16string Text = u"")
      : Id(Id), Name(std::move(Name)), Amount(Amount), Note(std::move(Note)), Data(std::move(Data)),
        Text(std::move(Text)) {}

  int32_t Id = 0;
  std::string Name;
  int32_t Amount = 0;
  std::string Note;
  std::string Data;
  std::u16string Text;
};

// The result table of the integrity check ("R.dat" at level 5), created in
// Env and opened under TableNo.
std::unique_ptr<TKdbTable> OpenCheckResults(TTableEnvironment& Env, int16_t TableNo);
// The check's result rows as "table|type|object|severity|description".
std::vector<std::string> CheckResultRows(TKdbRelation& Results);

// The record buffer of Row and the items of its memo, blob and wide memo.
std::vector<uint8_t> RowRecord(TKdbTable& Table, const TTestRow& Row, TKdbBlobDataList& Items);
// Appends Row; the record number or the error.
TKdbResult AppendRow(TKdbTable& Table, const TTestRow& Row);
// Record RecNo becomes Row (its memo, blob and wide memo replaced).
TKdbResult ModifyRow(TKdbTable& Table, int32_t RecNo, const TTestRow& Row);
// Every record of the standard schema with its contents, one line each,
// after the record count; an error text when something cannot be read.
std::string TableState(TKdbTable& Table);
// Empty when every index holds exactly the keys of the records; else what
// differs.
std::string IndexProblems(TKdbTable& Table);
// Empty when every block of the memo and blob files lies in exactly one
// place: the free chain or the chain of one column of one record; else
// what is wrong.
std::string BlockProblems(TKdbTable& Table);
// Empty when the table's lock file, the B-trees of its index files and the
// page cache keep their invariants; else one line per broken invariant,
// after the name of the file or "page cache".  The trees are looked at only
// while this program holds a table lock: without one, another program may
// have changed their files behind the pages this one keeps.
std::string InvariantProblems(TKdbTable& Table);

// A writer in the middle of a transaction, there to be killed so that its
// journal is left: in a fresh page cache it opens T.dat in Dir as
// connection 2, makes Changes (an error below 0) in a transaction, sends
// "changed" and waits.  1 when the open fails, 2 when the changes do.
int RunDyingWriter(TChildProcess& Self, TTestLanguageCore& Core, const std::string& Dir,
                   const std::function<TKdbResult(TKdbTable&)>& Changes);

// A program killed after each of its writes in turn.  For KillAt = 1, 2, ...
// Prepare runs, then Child in a child process with KillAt; the child sends
// "stopped" when it reached its write KillAt (it is killed there and Check
// runs) or "done" when it ended before it (and is told "exit").  Returns
// the first KillAt the child did not reach, or 0 after a child that did
// neither.
int32_t KillAfterEachWrite(const std::function<void(int32_t KillAt)>& Prepare,
                           const std::function<int(TChildProcess& Self, int32_t KillAt)>& Child,
                           const std::function<void(int32_t KillAt)>& Check);
