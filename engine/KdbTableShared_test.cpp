// One table shared by several programs: a writer that dies keeps what it
// committed, many writers at once corrupt nothing, and a reader sees every
// transaction committed before its read lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/os/Files.h"
#include "storage/KdbIndexFile.h"

namespace {

// What a record named Name holds in its memo and blob: lengths that cross
// block boundaries now and then, and bytes that tell one record from another.
std::string NoteOf(const std::string& Name) {
  const size_t extra = std::hash<std::string>{}(Name) % 700;
  return "Notiz " + Name + " " + std::string(extra, char('a' + extra % 26));
}

std::string DataOf(const std::string& Name) {
  const size_t length = 1 + std::hash<std::string>{}(Name + "#") % 1500;
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = char((i * 31 + Name.size() * 7 + size_t(Name.back())) & 0xFF);
  return Name + ":" + data;
}

// The counter record (record 1) and what it holds at a value.
const char* const kCounterName = "Zaehler";
TTestRow CounterRow(int32_t Id, int32_t Value) {
  const std::string stamp = "c" + std::to_string(Value);
  return {Id, kCounterName, Value, "Stand " + std::to_string(Value), DataOf(stamp)};
}

// Real time for programs that work at once, with seeded chances; an
// operation ends with the immediate release of its table lock one time in
// 20 instead of one in 3000, so that the releases come often enough to
// matter in a short run.
class TStressClock : public TTimeSource {
public:
  explicit TStressClock(uint32_t Seed) : FRandom(Seed) {}
  int64_t TickCount() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  double Now() override { return 45000.0 + double(TickCount()) / 86400000.0; }
  void Sleep(uint32_t MSec) override { std::this_thread::sleep_for(std::chrono::milliseconds(MSec)); }
  int32_t Random(int32_t Range) override {
    if (Range <= 0) return 0;
    std::lock_guard<std::mutex> guard(FLock);
    if (Range == KdbImmediateReleaseChance) return FRandom() % 20 == 0 ? 0 : 1;
    return int32_t(FRandom() % uint32_t(Range));
  }

private:
  std::mutex FLock;
  std::mt19937 FRandom;
};

// Runs the unlock thread of a session: the kept table lock goes after
// 10 ms without use.
class TUnlockThread {
public:
  explicit TUnlockThread(TKdbTable& Table)
      : FThread([this, &Table] {
          while (!FStop) {
            Table.ReleaseIdleLock(TimeSource().TickCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(KdbLockPause));
          }
        }) {}
  ~TUnlockThread() {
    FStop = true;
    FThread.join();
  }

private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Reads every record: its name, or an error text naming what could not be
// read or does not hold what its name says.
struct TScan {
  std::map<std::string, int32_t> Names;
  std::string Errors;
  int32_t Counter = -1;
};

TScan ScanTable(TKdbTable& Table) {
  TScan scan;
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()));
  for (int32_t recNo = 1; recNo <= Table.GetRecordCount(); ++recNo) {
    std::string name, note, data;
    int32_t amount = 0;
    if (Table.ReadRecord(recNo, record) < 0) {
      scan.Errors += "record " + std::to_string(recNo) + " unreadable\n";
      continue;
    }
    Table.GetString(record, 2, name);
    Table.GetLongInt(record, 3, amount);
    ++scan.Names[name];
    const TKdbResult memo = Table.ReadMemo(4, Table.GetBlobNo(record, 4), note, false, -1);
    const TKdbResult blob = Table.ReadBlob(5, Table.GetBlobNo(record, 5), data);
    std::string wantNote = NoteOf(name), wantData = DataOf(name);
    if (name == kCounterName) {
      scan.Counter = amount;
      const TTestRow counter = CounterRow(0, amount);
      wantNote = counter.Note;
      wantData = counter.Data;
    }
    if (memo < 0 || blob < 0 || note != wantNote || data != wantData)
      scan.Errors += "record " + std::to_string(recNo) + " (" + name + "): memo " + std::to_string(memo) + " blob " +
                     std::to_string(blob) + (note != wantNote ? " memo differs" : "") +
                     (data != wantData ? " blob differs" : "") + "\n";
  }
  return scan;
}

// The names a writer's log lists as committed ("c") or rolled back ("r").
void ReadLog(const std::string& Path, std::set<std::string>& Committed, std::set<std::string>* RolledBack) {
  std::ifstream in(Path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    // A line not yet ended belongs to no finished transaction.
    if (in.eof()) break;
    while (words >> name) {
      if (kind == "c") Committed.insert(name);
      if (kind == "r" && RolledBack) RolledBack->insert(name);
    }
  }
}

std::string LogPath(const std::string& Dir, int32_t Writer) { return Dir + "/writer" + std::to_string(Writer) + ".log"; }

// A writer's work: Transactions small transactions, each appending one or
// two records with memo and blob and counting the counter record up, one in
// ten rolled back on purpose, with pauses of 0 to 20 ms.  Every finished
// transaction is logged after it ended.  "" or what failed.
std::string RunTransactions(TKdbTable& Table, TKdbServices& Services, const std::string& Dir, int32_t Writer,
                            int32_t Transactions, uint32_t Seed) {
  std::mt19937 random(Seed * 1000 + uint32_t(Writer));
  std::ofstream log(LogPath(Dir, Writer), std::ios::app);
  std::vector<uint8_t> record(static_cast<size_t>(Table.GetRecordSize()));
  for (int32_t t = 0; t < Transactions; ++t) {
    Services.SetTransactionState(2);
    std::vector<std::string> names;
    const int32_t appends = 1 + int32_t(random() % 2);
    for (int32_t k = 0; k < appends; ++k) {
      const std::string name =
          "s" + std::to_string(Seed) + "w" + std::to_string(Writer) + "t" + std::to_string(t) + "k" + std::to_string(k);
      const int32_t id = int32_t(Seed) * 100000 + Writer * 1000 + t * 10 + k + 100;
      const TKdbResult appended = AppendRow(Table, {id, name, Writer, NoteOf(name), DataOf(name)});
      if (appended < 0) return "append " + name + ": " + std::to_string(appended);
      names.push_back(name);
    }
    TKdbResult result = Table.ReadRecord(1, record);
    int32_t counterId = 0, value = 0;
    if (result >= 0) {
      Table.GetRecordId(record, counterId);
      Table.GetLongInt(record, 3, value);
      result = ModifyRow(Table, 1, CounterRow(counterId, value + 1));
    }
    if (result < 0) return "counter in transaction " + std::to_string(t) + ": " + std::to_string(result);
    const bool rollback = random() % 10 == 0;
    Services.SetTransactionState(0);
    result = rollback ? Table.Rollback() : Table.Commit();
    Table.EndWrite();
    if (result < 0) return std::string(rollback ? "rollback" : "commit") + ": " + std::to_string(result);
    log << (rollback ? "r" : "c");
    for (const std::string& name : names) log << " " << name;
    log << std::endl;
    TimeSource().Sleep(uint32_t(random() % 21));
  }
  return "";
}

std::string RunWriter(TKdbTable& Table, TKdbServices& Services, const std::string& Dir, int32_t Writer,
                      int32_t Transactions, uint32_t Seed) {
  const std::string failure = RunTransactions(Table, Services, Dir, Writer, Transactions, Seed);
  if (!failure.empty() && Services.GetTransactionState() != 0) {
    // What the failed transaction did goes, and its write lock with it.
    Services.SetTransactionState(0);
    Table.Rollback();
    Table.EndWrite();
  }
  return failure;
}

// A reader's work until the file Stop exists: read lock, what the writers'
// logs call committed, a scan of the table, end of the read lock, 2 ms.
// Counts the scans that miss a committed record or find a damaged one.
std::string RunReader(TKdbTable& Table, const std::string& Dir, int32_t Writers, const std::string& Stop) {
  int32_t scans = 0, bad = 0;
  std::string first;
  while (!SysFileExists(Stop) || scans == 0) {
    if (Table.BeginRead() < 0) return "read lock refused";
    std::set<std::string> committed;
    for (int32_t w = 0; w < Writers; ++w) ReadLog(LogPath(Dir, w), committed, nullptr);
    const TScan scan = ScanTable(Table);
    Table.EndRead();
    // Every scan takes its read lock anew from the lock file.
    Table.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    std::string missing;
    for (const std::string& name : committed)
      if (!scan.Names.count(name)) missing += name + " ";
    if (!missing.empty() || !scan.Errors.empty()) {
      ++bad;
      if (first.empty()) first = "scan " + std::to_string(scans) + " missing " + missing + scan.Errors;
    }
    ++scans;
    TimeSource().Sleep(2);
  }
  return bad == 0 ? "" : std::to_string(bad) + " of " + std::to_string(scans) + " scans wrong; first: " + first;
}

// What another program with the table open answers.
std::string Answer(TTableEnvironment& Env, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                   std::istringstream& Line) {
  TKdbTable& table = *Table;
  if (Command == "state") {
    // Reads everything, so that its pages and the count are cached.
    std::string state = table.BeginRead() == 0 ? TableState(table) : "no read lock";
    table.EndRead();
    return std::to_string(std::count(state.begin(), state.end(), '\n')) + " lines";
  }
  if (Command == "idle") {
    table.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    return "0";
  }
  if (Command == "begin") {
    Env.Services.SetTransactionState(2);
    return "0";
  }
  if (Command == "append") {
    int32_t id = 0;
    std::string name;
    Line >> id >> name;
    return std::to_string(AppendRow(table, {id, name, 1, NoteOf(name), DataOf(name)}));
  }
  if (Command == "modify") {
    int32_t recNo = 0, id = 0;
    std::string name;
    Line >> recNo >> id >> name;
    return std::to_string(ModifyRow(table, recNo, {id, name, 2, NoteOf(name), DataOf(name)}));
  }
  if (Command == "lock" || Command == "unlock") {
    int32_t recNo = 0;
    Line >> recNo;
    return std::to_string(Command == "lock" ? table.LockRecord(recNo, nullptr) : table.UnlockRecord(recNo));
  }
  if (Command == "commit") {
    Env.Services.SetTransactionState(0);
    const TKdbResult committed = table.Commit();
    table.EndWrite();
    return std::to_string(committed);
  }
  if (Command == "write" || Command == "read") {
    // Real time from here: pauses sleep, waits last.
    uint32_t seed = 0;
    int32_t count = 0;
    Line >> seed >> count;
    TStressClock clock(seed * 7919 + uint32_t(count));
    SetTimeSource(&clock);
    std::string failure;
    {
      TUnlockThread unlock(table);
      std::string dir = Env.Path("");
      dir.pop_back();
      failure = Command == "write" ? RunWriter(table, Env.Services, dir, count, 10, seed)
                                   : RunReader(table, dir, count, dir + "/stop");
    }
    // The kept table lock goes as the unlock thread would let it go.
    table.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    SetTimeSource(nullptr);
    return failure.empty() ? "done" : failure;
  }
  return "unknown " + Command;
}

class SharedTableTest : public TableProcessTest {
protected:
  std::unique_ptr<TChildProcess> Child() { return StartChild(Answer); }
  // Creates the table with the counter record and Rows more.
  void CreateTable(int16_t Level, int32_t Rows) {
    ASSERT_EQ(FEnv.Create("T.dat", Level), 0);
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(AppendRow(*table, CounterRow(1, 0)), 1);
    for (int32_t i = 1; i <= Rows; ++i) {
      const std::string name = "r" + std::to_string(i);
      ASSERT_EQ(AppendRow(*table, {i + 1, name, 0, NoteOf(name), DataOf(name)}), i + 1);
    }
  }
  // What the table holds, opened anew in this program: "" when every
  // index, block and record is sound and the files keep their invariants.
  std::string Problems(TKdbTable& Table) {
    EXPECT_EQ(Table.BeginRead(), 0);
    std::string problems =
        IndexProblems(Table) + BlockProblems(Table) + ScanTable(Table).Errors + InvariantProblems(Table);
    Table.EndRead();
    return problems;
  }
};

// A clock whose every chance comes up: each operation ends with the
// immediate release of its table lock.
class TReleasingClock : public TManualTimeSource {
public:
  int32_t Random(int32_t) override { return 0; }
};

// Another program changed the table, so taking a lock rereads it; the
// reread ends its own read lock, and that end must not give up by chance
// the lock being taken (a writer would then write unlocked, and other
// programs would never learn of its commit).
TEST_F(SharedTableTest, ALockThatRereadsTheTableIsHeldAfterwards) {
  TReleasingClock clock;
  SetTimeSource(&clock);
  CreateTable(5, 0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  auto child = Child();
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    ASSERT_EQ(Do(*child, write ? "append 71 Zweiter" : "append 70 Erster"), write ? "3" : "2");
    ASSERT_EQ(write ? table->BeginWrite() : table->BeginRead(), 0);
    EXPECT_EQ(table->GetRecordCount(), write ? 3 : 2);
    EXPECT_EQ(table->LockState(), write ? KdbLockWrite : KdbLockRead);
    TKdbLockInfo info;
    table->GetUserList(info);
    EXPECT_EQ(info.TableLock, write ? -1 : 1);
    if (write) {
      // What this program writes under that lock reaches the other one.
      ASSERT_EQ(AppendRow(*table, {72, "Dritter", 0}), 4);
      EXPECT_EQ(InvariantProblems(*table), "");
      table->EndWrite();
      EXPECT_EQ(Do(*child, "state"), "5 lines");
    } else {
      EXPECT_EQ(InvariantProblems(*table), "");
      table->EndRead();
    }
  }
}

// A key search that takes its own lock sees the keys another program put
// into an index that was empty when this one last looked at it.
TEST_F(SharedTableTest, AKeySearchSeesKeysAnotherProgramPutIntoAnEmptyIndex) {
  TReleasingClock clock;
  SetTimeSource(&clock);
  ASSERT_EQ(FEnv.Create("T.dat", 5), 0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  const int32_t slot = table->MapIndexNo(-3);
  TKdbIndexFile* index = table->GetIndexFile(slot);
  ASSERT_NE(index, nullptr);
  TKdbVariant id;
  KdbVarSetInt(id, false, 70);
  TKdbIndexKey key;
  ASSERT_EQ(table->VariantsToKey(slot, &id, 1, key, 0), 0);
  EXPECT_NE(index->FindKey(key), 0);
  auto child = Child();
  ASSERT_EQ(Do(*child, "append 70 Erster"), "1");
  ASSERT_EQ(table->VariantsToKey(slot, &id, 1, key, 0), 0);
  EXPECT_EQ(index->FindKey(key), 0);
  EXPECT_EQ(KeyRecNo(key), 1);
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->EndRead();
}

// The flush at the end of this program's append fails: its record is only
// in the cache.  The write lock stays until a flush writes it, so the other
// program waits instead of writing under it, and both records are kept.
TEST_F(SharedTableTest, UnwrittenChangesKeepTheWriteLockUntilAFlushWritesThem) {
  CreateTable(5, 0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  auto child = Child();
  // The append keeps its write lock for a while; its pages wait for the
  // flush that gives the lock up.
  ASSERT_EQ(AppendRow(*table, {2, "Mein", 0, NoteOf("Mein"), DataOf("Mein")}), 2);
  FEnv.FileSystem.FailFromWrite = FEnv.FileSystem.Writes + 1;
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  ASSERT_GE(FEnv.FileSystem.Writes, FEnv.FileSystem.FailFromWrite) << "no write failed";
  EXPECT_EQ(Do(*child, "append 70 Fremd"), "-104");
  FEnv.FileSystem.FailFromWrite = 0;
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(table->LockState(), KdbLockNone);
  EXPECT_EQ(Do(*child, "append 70 Fremd"), "3");
  ASSERT_EQ(Do(*child, "idle"), "0");
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(table->GetRecordCount(), 3);
  EXPECT_EQ(Problems(*table), "");
  table->EndRead();
}

// Program B has read the table; program A appends and modifies a record,
// commits, keeps its write lock and dies.  Program C, opening, finds A dead
// (or, without C, B finds it after its wait).  B's append then must neither
// take A's record number nor bring A's modified record back.
class DeadWriterTest : public SharedTableTest, public ::testing::WithParamInterface<std::tuple<int16_t, bool>> {};

TEST_P(DeadWriterTest, ACommittedChangeOfADeadWriterOutlivesTheNextWriter) {
  const auto [level, thirdProgram] = GetParam();
  CreateTable(level, 2);
  auto b = Child();
  ASSERT_EQ(Do(*b, "state"), "4 lines");
  ASSERT_EQ(Do(*b, "idle"), "0");
  {
    auto a = Child();
    ASSERT_EQ(Do(*a, "begin"), "0");
    ASSERT_EQ(Do(*a, "append 50 Anna"), "4");
    ASSERT_EQ(Do(*a, "modify 2 2 Zwei"), "0");
    ASSERT_EQ(Do(*a, "commit"), "0");
    a->Kill();
    a->Wait();
  }
  std::unique_ptr<TChildProcess> c;
  if (thirdProgram) c = Child();
  ASSERT_EQ(Do(*b, "append 60 Bert"), "5");
  ASSERT_EQ(Do(*b, "idle"), "0");
  if (c) {
    ASSERT_EQ(Do(*c, "state"), "6 lines");
  }

  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->BeginRead(), 0);
  const TScan scan = ScanTable(*table);
  table->EndRead();
  EXPECT_EQ(scan.Names, (std::map<std::string, int32_t>{
                            {kCounterName, 1}, {"Zwei", 1}, {"r2", 1}, {"Anna", 1}, {"Bert", 1}}));
  EXPECT_EQ(Problems(*table), "");
}

// Deletes inside a transaction beside two programs that each hold a record
// locked: the locked records are refused, the lock on the last record moves
// with it into the gap a delete leaves, and afterwards each program changes
// the record it holds, its neighbours gone or kept as deleted.
TEST_F(SharedTableTest, DeletesKeepOtherProgramsRecordLocksAndTheirRecords) {
  CreateTable(5, 4);  // 1 counter, 2 to 5: r1 to r4 (ids 2 to 5)
  auto middle = Child();
  auto last = Child();
  ASSERT_EQ(Do(*middle, "lock 3"), "0");
  ASSERT_EQ(Do(*last, "lock 5"), "0");
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  FEnv.Services.SetTransactionState(2);
  // The write lock is held from here on.
  ASSERT_EQ(ModifyRow(*table, 1, CounterRow(1, 1)), 0);
  EXPECT_EQ(table->DeleteRecord({}, 3), -KdbErrorRecordInEdit);
  ASSERT_EQ(table->DeleteRecord({}, 2), 0);  // r4 moves from 5 to 2, its lock with it
  EXPECT_EQ(table->DeleteRecord({}, 2), -KdbErrorRecordInEdit);
  ASSERT_EQ(table->DeleteRecord({}, 4), 0);  // r3, the last one
  FEnv.Services.SetTransactionState(0);
  ASSERT_EQ(table->Commit(), 0);
  table->EndWrite();
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  // Each gives its write lock up after its change.
  EXPECT_EQ(Do(*last, "modify 2 5 Letzter"), "0");
  EXPECT_EQ(Do(*last, "idle"), "0");
  EXPECT_EQ(Do(*middle, "modify 3 3 Mittlerer"), "0");
  EXPECT_EQ(Do(*middle, "idle"), "0");
  EXPECT_EQ(Do(*middle, "unlock 3"), "0");
  EXPECT_EQ(Do(*last, "unlock 2"), "0");
  middle.reset();
  last.reset();
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->BeginRead(), 0);
  const TScan scan = ScanTable(*table);
  table->EndRead();
  EXPECT_EQ(scan.Names, (std::map<std::string, int32_t>{{kCounterName, 1}, {"Letzter", 1}, {"Mittlerer", 1}}));
  EXPECT_EQ(scan.Counter, 1);
  EXPECT_EQ(Problems(*table), "");
}

INSTANTIATE_TEST_SUITE_P(LevelsAndFinders, DeadWriterTest,
                         ::testing::Combine(::testing::Values(int16_t(4), int16_t(5)), ::testing::Bool()));

// Eight programs write small transactions into one table at once; then
// every committed record is there once with its memo and blob, no rolled
// back one is, the counter counts the commits, and indexes and blocks are
// sound.  The suite's run takes one seed per level, a different one at
// each; KDB_STRESS_FULL=1 runs both seeds at both levels, the second round
// on the table the first one wrote.
class EightWritersTest : public SharedTableTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(EightWritersTest, CorruptNothing) {
  constexpr int32_t kWriters = 8;
  CreateTable(GetParam(), 0);
  const char* full = std::getenv("KDB_STRESS_FULL");
  std::vector<uint32_t> seeds = {GetParam() == 4 ? 1u : 2u};
  if (full && *full && std::string(full) != "0") seeds = {1u, 2u};
  for (const uint32_t seed : seeds) {
    std::cout << "eight writers, level " << GetParam() << ", seed " << seed << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::unique_ptr<TChildProcess>> writers;
    for (int32_t w = 0; w < kWriters; ++w) writers.push_back(Child());
    for (int32_t w = 0; w < kWriters; ++w) writers[size_t(w)]->Send("write " + std::to_string(seed) + " " + std::to_string(w));
    for (int32_t w = 0; w < kWriters; ++w) EXPECT_EQ(writers[size_t(w)]->Receive(), "done") << "writer " << w;
    writers.clear();

    std::set<std::string> committed, rolledBack;
    for (int32_t w = 0; w < kWriters; ++w) ReadLog(LogPath(FDir.Path(), w), committed, &rolledBack);
    size_t commits = 0;
    for (int32_t w = 0; w < kWriters; ++w) {
      std::ifstream in(LogPath(FDir.Path(), w));
      for (std::string line; std::getline(in, line);) commits += line.rfind("c", 0) == 0 ? 1 : 0;
    }
    auto table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->BeginRead(), 0);
    const TScan scan = ScanTable(*table);
    table->EndRead();
    for (const std::string& name : committed) EXPECT_EQ(scan.Names.count(name) ? scan.Names.at(name) : 0, 1) << name;
    for (const std::string& name : rolledBack) EXPECT_EQ(scan.Names.count(name), 0u) << name;
    EXPECT_EQ(scan.Names.size(), committed.size() + 1);
    EXPECT_EQ(scan.Counter, int32_t(commits));
    EXPECT_EQ(Problems(*table), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EightWritersTest, ::testing::Values(int16_t(4), int16_t(5)));

// A reader scanning every 2 ms beside four writers finds, in every scan,
// each transaction that a writer committed before the scan's read lock.
TEST_F(SharedTableTest, AReaderSeesEveryTransactionCommittedBeforeItsReadLock) {
  constexpr int32_t kWriters = 4;
  CreateTable(5, 3);
  auto reader = Child();
  std::vector<std::unique_ptr<TChildProcess>> writers;
  for (int32_t w = 0; w < kWriters; ++w) writers.push_back(Child());
  reader->Send("read 7 " + std::to_string(kWriters));
  for (int32_t w = 0; w < kWriters; ++w) writers[size_t(w)]->Send("write 7 " + std::to_string(w));
  for (int32_t w = 0; w < kWriters; ++w) EXPECT_EQ(writers[size_t(w)]->Receive(), "done") << "writer " << w;
  std::ofstream(FDir.Path() + "/stop").put('\n');
  EXPECT_EQ(reader->Receive(), "done");
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(Problems(*table), "");
}

}  // namespace
