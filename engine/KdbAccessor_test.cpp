#include "engine/KdbAccessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/KdbColumnClasses.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbStack.h"
#include "foundation/SessionList.h"
#include "platform/classlib/CodePages.h"

namespace {

// Every end of a table's lock draws the chance of giving it up: the draws
// count the locks taken.
struct TDrawCountingClock : TSessionClock {
  int32_t Random(int32_t Range) override {
    if (Range == KdbImmediateReleaseChance) ++Draws;
    return TSessionClock::Random(Range);
  }
  std::atomic<int32_t> Draws{0};
};

class AccessorTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    FTable = AddTable(*FSession, "T", 1);
    ASSERT_TRUE(FTable);
  }
  // The fixture's clock comes back on every way out of the test.
  void TearDown() override {
    SetTimeSource(&FClock);
    SessionTest::TearDown();
  }
  // The clock of the test from now on, counting draws.  Static: the
  // session's unlock thread may still be inside its Sleep when the test
  // ends, until the fixture closes the session.
  TDrawCountingClock& CountDraws() {
    static TDrawCountingClock clock;
    clock.Draws = 0;
    SetTimeSource(&clock);
    return clock;
  }
  void AddRows(int32_t Count) {
    for (int32_t id = 1; id <= Count; ++id) ASSERT_EQ(AppendRow(*FTable, {id, "N" + std::to_string(id), id}), id);
  }
  std::unique_ptr<TKdbAccessor> NewAccessor(const std::string& Name = "Test") {
    return std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), Name, 1);
  }
  // The Amount of the accessor's record.
  static int32_t Amount(TKdbAccessor& Accessor) {
    int32_t value = 0;
    Accessor.GetRelation()->GetLongInt(Accessor.GetRecordBuffer(), 3, value);
    return value;
  }

  TKdbLocalSession* FSession = nullptr;
  TKdbTable* FTable = nullptr;
};

TEST_F(AccessorTest, AnEmptyTableHasNoFirstOrLastRecord) {
  auto accessor = NewAccessor();
  EXPECT_EQ(accessor->RecNo(), -1);
  EXPECT_EQ(accessor->First(), -19);
  EXPECT_EQ(accessor->Last(), -19);
  EXPECT_EQ(accessor->Next(), -19);
  EXPECT_EQ(accessor->Prior(), -19);
  EXPECT_EQ(accessor->RecNo(), -1);
  EXPECT_EQ(accessor->GetListenerName(), "Test");
}

// The accessor keeps the session it found between uses: once that session
// is gone, also when a new one takes its number, the accessor has lost its
// relation.
TEST_F(AccessorTest, AnAccessorWhoseSessionWentHasLostItsRelation) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->GetSession(), FSession);
  const int32_t number = FSession->GetSessionNo();
  SessionList().Remove(number);
  EXPECT_EQ(accessor->GetSession(), nullptr);
  EXPECT_EQ(accessor->GetRelation(), nullptr);
  EXPECT_EQ(accessor->Next(), -58);
  TKdbLocalSession* successor = OpenFolderDatabase("db2");
  ASSERT_TRUE(successor);
  ASSERT_EQ(successor->GetSessionNo(), number);
  ASSERT_TRUE(AddTable(*successor, "T", 1));
  EXPECT_EQ(accessor->GetSession(), successor);
  EXPECT_EQ(accessor->GetRelation(), nullptr);
  EXPECT_EQ(accessor->First(), -58);
}

// The accessor keeps the relation it found between uses: a relation put
// into another handle leaves it, one taken out of its handle loses it, also
// when another relation takes that handle.
TEST_F(AccessorTest, AnAccessorWhoseRelationLeftItsHandleHasLostIt) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->GetRelation(), FTable);
  ASSERT_TRUE(AddTable(*FSession, "U", 2));
  EXPECT_EQ(accessor->GetRelation(), FTable);
  EXPECT_EQ(accessor->Next(), 0);
  EXPECT_EQ(accessor->RecNo(), 2);
  FSession->RemoveRelation(1);
  EXPECT_EQ(accessor->GetRelation(), nullptr);
  EXPECT_EQ(accessor->First(), -58);
  TKdbTable* successor = AddTable(*FSession, "V", 1);
  ASSERT_TRUE(successor);
  EXPECT_EQ(accessor->GetRelation(), nullptr);
  EXPECT_EQ(accessor->First(), -58);
  EXPECT_EQ(NewAccessor("Other")->GetRelation(), successor);
}

// The null-row mark holds only while the accessor stands on no record and
// until the accessor is put anywhere or given a buffer to read.
TEST_F(AccessorTest, TheNullRowMarkHoldsOnlyOnNoRecord) {
  AddRows(2);
  auto accessor = NewAccessor();
  auto other = NewAccessor("Other");
  ASSERT_EQ(other->First(), 0);
  std::vector<uint8_t> buffer(accessor->GetRecordBuffer().size());
  struct Step {
    const char* Name;
    // Acts and answers the mark seen meanwhile.
    std::function<bool()> Action;
    bool Marked;
  };
  const Step steps[] = {
      {"left alone", [&] { return accessor->IsNullRow(); }, true},
      {"a record", [&] { return accessor->GotoRecord(1) == 0 && accessor->IsNullRow(); }, false},
      {"reset", [&] { return accessor->ResetPosition(), accessor->IsNullRow(); }, false},
      {"assigned", [&] { return accessor->Assign(*other, 0) == 0 && accessor->IsNullRow(); }, false},
      {"a buffer put in place",
       [&] {
         const TKdbBytes own = accessor->SwapRecordBuffer(buffer);
         const bool marked = accessor->IsNullRow();
         accessor->SetRecordBuffer(own);
         return marked;
       },
       false},
  };
  for (const Step& s : steps) {
    accessor->ResetPosition();
    accessor->SetNullRow(true);
    EXPECT_EQ(s.Action(), s.Marked) << s.Name;
  }
}

// Calculating the columns of a buffer that is not the session accessor's
// own, on a table without calculated columns, computes nothing and leaves
// that accessor as the computation leaves it: the buffer stood in for its
// record, so its null-row mark is gone and its record is read anew; its own
// buffer and the foreign one keep their bytes.  On its own buffer nothing
// changes.
TEST_F(AccessorTest, CalculatingAForeignBufferLeavesTheSessionsAccessorAsTheComputationDoes) {
  AddRows(3);
  TKdbAccessor* view = FSession->GetAccessor(1);
  ASSERT_TRUE(view);
  ASSERT_FALSE(FTable->ComputesColumns(KdbCalcAfterInit));
  auto bytes = [](TKdbBytes Buffer) { return std::vector<uint8_t>(Buffer.begin(), Buffer.end()); };
  TKdbBlobDataList items;
  for (const uint8_t moment : {KdbCalcAfterInit, KdbCalcBeforeWrite})
    for (const auto& [onRecord, own] : {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE(std::to_string(moment) + (onRecord ? " on a record" : " on none") + (own ? ", own" : ""));
        view->ResetPosition();
        if (onRecord) { ASSERT_EQ(view->GotoRecord(2), 0); }
        if (onRecord) { ASSERT_EQ(Amount(*view), 2); }
        view->SetNullRow(true);
        const std::vector<uint8_t> ownBefore = bytes(view->GetRecordBuffer());
        std::vector<uint8_t> foreign = RowRecord(*FTable, {9, "Neun", 9}, items);
        const std::vector<uint8_t> foreignBefore = foreign;
        const TKdbBytes buffer = own ? view->GetRecordBuffer() : TKdbBytes(foreign);
        const bool loaded = view->BufferLoaded();
        EXPECT_EQ(CalculateColumns(uint16_t(FSession->GetSessionNo()), 1, buffer, moment), 0);
        EXPECT_EQ(view->IsNullRow(), own && !onRecord);
        EXPECT_EQ(view->BufferLoaded(), own && loaded);
        EXPECT_EQ(view->GetRecordBuffer().data(), own ? buffer.data() : view->BufferInUse().data());
        EXPECT_NE(view->GetRecordBuffer().data(), foreign.data());
        EXPECT_EQ(foreign, foreignBefore);
        EXPECT_EQ(bytes(view->GetRecordBuffer()), ownBefore);
        EXPECT_EQ(view->RecNo(), onRecord ? 2 : -1);
      }
}

TEST_F(AccessorTest, MovesInRecordOrderKeepTheirPositionsAndStopAtTheEnds) {
  AddRows(3);
  auto accessor = NewAccessor();
  struct Step {
    const char* Move;
    TKdbResult Result;
    int32_t RecNo;
    int32_t Position;
  };
  const Step steps[] = {{"next", 0, 1, 1},   {"next", 0, 2, 2},  {"next", 0, 3, 3},   {"next", -19, 3, 3},
                        {"prior", 0, 2, 2},  {"first", 0, 1, 1}, {"prior", -19, 1, 1}, {"last", 0, 3, 3},
                        {"reset", 0, -1, -1}, {"prior", 0, 3, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Move);
    const std::string move = s.Move;
    TKdbResult result = 0;
    if (move == "next") result = accessor->Next();
    if (move == "prior") result = accessor->Prior();
    if (move == "first") result = accessor->First();
    if (move == "last") result = accessor->Last();
    if (move == "reset") accessor->ResetPosition();
    EXPECT_EQ(result, s.Result);
    EXPECT_EQ(accessor->RecNo(), s.RecNo);
    EXPECT_EQ(accessor->PositionNo(), s.Position);
  }
}

TEST_F(AccessorTest, TheRecordIsReadOnItsFirstUseAndAgainAfterAChange) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 1);
  EXPECT_TRUE(accessor->BufferLoaded());
  ASSERT_EQ(ModifyRow(*FTable, 1, {1, "Eins", 100}), 0);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 100);
  accessor->ResetPosition();
  ASSERT_EQ(accessor->ReadRecord(), 0);
  EXPECT_EQ(Amount(*accessor), 0);
}

TEST_F(AccessorTest, ASwappedBufferStandsForTheRecordUntilTheOwnComesBack) {
  AddRows(1);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(Amount(*accessor), 1);
  TKdbBlobDataList items;
  std::vector<uint8_t> other = RowRecord(*FTable, {7, "Sieben", 7}, items);
  const TKdbBytes own = accessor->SwapRecordBuffer(other);
  EXPECT_EQ(Amount(*accessor), 7);
  accessor->SetRecordBuffer(own);
  EXPECT_EQ(Amount(*accessor), 1);
}

// The locks a browsing step takes.  A step onward on an index
// from a record takes one, for its key, the record reached and the keys
// after it read ahead; the steps those keys serve and the reading of
// their records take none.  A step back takes one with its record.
TEST_F(AccessorTest, ABrowsingStepOnAnIndexTakesOneLockForTheStepsItReadsAhead) {
  TDrawCountingClock& clock = CountDraws();
  AddRows(40);
  // The write lock the rows were written under goes: reading keeps a read
  // lock.
  ReleaseKeptLock(*FSession, *FTable);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(Amount(*accessor), 1);
  int32_t lockingSteps = 0;
  for (int32_t id = 2; id <= 40; ++id) {
    SCOPED_TRACE(id);
    const bool served = accessor->HasKeyAhead();
    const int32_t draws = clock.Draws;
    ASSERT_EQ(accessor->MoveByReadingAhead(1), 0);
    EXPECT_EQ(Amount(*accessor), id);
    EXPECT_EQ(clock.Draws - draws, served ? 0 : 1);
    lockingSteps += served ? 0 : 1;
  }
  // One lock for every 16 keys read ahead.
  EXPECT_EQ(lockingSteps, 3);
  EXPECT_EQ(accessor->MoveByReadingAhead(1), -19);
  // Back beyond the records read ahead.
  struct TBack {
    int32_t By, Id;
  };
  for (const TBack back : {TBack{-10, 30}, TBack{-1, 29}}) {
    const int32_t draws = clock.Draws;
    ASSERT_EQ(accessor->MoveByReadingAhead(back.By), 0);
    EXPECT_EQ(Amount(*accessor), back.Id);
    EXPECT_EQ(clock.Draws - draws, 1);
  }
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

// Reading on in record order reads blocks of records under one lock each,
// through the table and through a second name of it alike; a record
// changed between two blocks is read as changed.
TEST_F(AccessorTest, ReadingInRecordOrderTakesOneLockPerBlockAlsoThroughAnAlias) {
  TDrawCountingClock& clock = CountDraws();
  constexpr int32_t Rows = 200;
  AddRows(Rows);
  const int32_t alias = FSession->OpenVirtualRelation("AliasOfT", *FTable);
  ASSERT_GT(alias, 1);
  ReleaseKeptLock(*FSession, *FTable);
  std::vector<int32_t> locks;
  for (const int16_t handle : {int16_t(1), int16_t(alias)}) {
    SCOPED_TRACE(handle);
    TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Test", handle);
    const int32_t draws = clock.Draws;
    int32_t id = 0;
    for (TKdbResult moved = accessor.First(); moved == 0; moved = accessor.Next()) {
      ++id;
      ASSERT_EQ(Amount(accessor), id == 100 ? 1000 : id);
      // Record 100 changes once it was read ahead with 98.
      if (id == 98) {
        ASSERT_EQ(ModifyRow(*FTable, 100, {100, "N100", 1000}), 0);
      }
    }
    EXPECT_EQ(id, Rows);
    locks.push_back(clock.Draws - draws);
    ReleaseKeptLock(*FSession, *FTable);
    ASSERT_EQ(ModifyRow(*FTable, 100, {100, "N100", 100}), 0);
    ReleaseKeptLock(*FSession, *FTable);
    EXPECT_EQ(FTable->GetReadLockCount(), 0);
  }
  // Far fewer locks than records (a lock a record would be 200 and more),
  // and as many through the alias as through the table.
  EXPECT_LT(locks[0], Rows / 10);
  EXPECT_EQ(locks[1], locks[0]);
}

// A peek at the record in record order gives the bytes GetRecordBuffer
// gives, from the records read ahead without loading the read buffer and
// without more locks than the copying reads take; a record changed after
// its block was read, and the record being edited, are seen as they are.
TEST_F(AccessorTest, APeekAtTheRecordGivesWhatTheRecordBufferHolds) {
  TDrawCountingClock& clock = CountDraws();
  constexpr int32_t Rows = 150;
  AddRows(Rows);
  ReleaseKeptLock(*FSession, *FTable);
  const auto amountOf = [this](TKdbConstBytes Record) {
    int32_t value = 0;
    FTable->GetLongInt(Record, 3, value);
    return value;
  };
  auto accessor = NewAccessor();
  auto reader = NewAccessor("Reader");
  int32_t id = 0;
  const int32_t draws = clock.Draws;
  for (TKdbResult moved = accessor->First(); moved == 0; moved = accessor->Next()) {
    ++id;
    SCOPED_TRACE(id);
    TKdbResult read = -1;
    const TKdbConstBytes peeked = accessor->PeekRecord(&read);
    ASSERT_EQ(read, 0);
    ASSERT_GE(peeked.size(), size_t(FTable->GetRecordSize()));
    EXPECT_EQ(amountOf(peeked), id == 70 ? 700 : id);
    // Twice for the same record, as a row's readers ask.
    EXPECT_EQ(amountOf(accessor->PeekRecord()), amountOf(peeked));
    if (id % 3 == 0) {
      EXPECT_FALSE(accessor->BufferLoaded());
      const TKdbBytes copied = accessor->GetRecordBuffer();
      EXPECT_TRUE(std::equal(peeked.begin(), peeked.begin() + FTable->GetRecordSize(), copied.begin()));
    }
    // Record 70 changes after its block was read.
    if (id == 66) {
      ASSERT_EQ(reader->GotoRecord(70), 0);
      ASSERT_EQ(ModifyRow(*FTable, 70, {70, "N70", 700}), 0);
    }
  }
  EXPECT_EQ(id, Rows);
  EXPECT_LT(clock.Draws - draws, Rows / 10);
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->ModifyRecord(), 0);
  FTable->SetLongInt(accessor->GetRecordBuffer(), 3, 5000, false);
  EXPECT_EQ(amountOf(accessor->PeekRecord()), 5000);
  accessor->Cancel();
  EXPECT_EQ(amountOf(accessor->PeekRecord()), 1);
}

TEST_F(AccessorTest, APoppedPositionIsThePushedOne) {
  AddRows(3);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->Last(), 0);
  ASSERT_EQ(Amount(*accessor), 3);
  TKdbStack& stack = FSession->Services().Stack();
  ASSERT_EQ(accessor->PushPosition(), 0);
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->PopPosition(), 0);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(accessor->RecNo(), 3);
  EXPECT_EQ(accessor->PositionNo(), 3);
  EXPECT_FALSE(accessor->BufferLoaded());
  EXPECT_EQ(Amount(*accessor), 3);
}

TEST_F(AccessorTest, AnAccessorFollowsDeletionsMadeElsewhere) {
  AddRows(4);
  auto onThird = NewAccessor("Dritter");
  auto onLast = NewAccessor("Letzter");
  auto onSecond = NewAccessor("Zweiter");
  ASSERT_EQ(onThird->First(), 0);
  ASSERT_EQ(onThird->Next(), 0);
  ASSERT_EQ(onThird->Next(), 0);
  ASSERT_EQ(onLast->Last(), 0);
  ASSERT_EQ(onSecond->First(), 0);
  ASSERT_EQ(onSecond->Next(), 0);
  std::vector<std::string> moves;
  onLast->OnRecordMoved = [&](TKdbAccessor&, int32_t New, int32_t Old) {
    moves.push_back(std::to_string(New) + "<-" + std::to_string(Old));
  };

  // Record 3 goes: the last record (4) takes its number.
  ASSERT_EQ(FTable->DeleteRecord({}, 3), 0);
  EXPECT_EQ(onThird->RecNo(), 3);
  EXPECT_TRUE(onThird->RecordRemoved());
  EXPECT_EQ(Amount(*onThird), 4);
  EXPECT_EQ(onLast->RecNo(), 3);
  EXPECT_FALSE(onLast->RecordRemoved());
  EXPECT_EQ(moves, std::vector<std::string>{"3<-4"});
  EXPECT_EQ(onSecond->RecNo(), 2);

  // The last record goes: an accessor on it moves to the new last one.
  ASSERT_EQ(FTable->DeleteRecord({}, 3), 0);
  EXPECT_EQ(onThird->RecNo(), 2);
  EXPECT_TRUE(onThird->RecordRemoved());
  ASSERT_EQ(onThird->First(), 0);
  EXPECT_FALSE(onThird->RecordRemoved());
}

// An index on Amount, made through the table.
int32_t AmountIndex(TKdbTable& Table) {
  const TKdbResult slot = Table.CreateIndexFromText("ByAmount", u"Amount", {}, 0, false);
  EXPECT_GE(slot, 0);
  return slot;
}

TEST_F(AccessorTest, WalksOnEveryPathMatchASortedModelWhileAnotherAccessorWrites) {
  const uint32_t seed = 20261212;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(random); };
  const int32_t slot = AmountIndex(*FTable);
  ASSERT_GE(slot, 0);
  // The model: the Amount of each record, by record number - 1.
  std::vector<int32_t> amounts;
  int32_t nextId = 1;
  auto append = [&] {
    const int32_t amount = pick(1, 30);
    ASSERT_EQ(AppendRow(*FTable, {nextId, "N" + std::to_string(nextId), amount}), int32_t(amounts.size()) + 1);
    ++nextId;
    amounts.push_back(amount);
  };
  for (int32_t i = 0; i < 25; ++i) append();
  auto writer = NewAccessor("Writer");
  auto walker = NewAccessor("Walker");
  std::vector<int32_t> marks;

  struct TPath {
    const char* Name;
    uint8_t Mode;
    int32_t Lower, Upper;  // record numbers in record order, amounts in index mode; 0 none
  };
  const TPath paths[] = {{"records", KdbAccessRecordOrder, 0, 0}, {"record range", KdbAccessRecordOrder, 4, 15},
                         {"marks", KdbAccessMarkList, 0, 0},      {"index", KdbAccessIndex, 0, 0},
                         {"index range", KdbAccessIndex, 8, 21}};
  for (const TPath& path : paths) {
    SCOPED_TRACE(path.Name);
    ASSERT_EQ(walker->SetAccessPath(path.Mode, path.Mode == KdbAccessIndex ? uint8_t(slot) : KdbNoAccessIndex), 0);
    if (path.Mode == KdbAccessMarkList) {
      marks.clear();
      walker->Marks().Clear();
      for (int32_t r = 1; r <= int32_t(amounts.size()); ++r)
        if (pick(0, 2) == 0) {
          marks.push_back(r);
          walker->Marks().Add(r);
        }
    }
    if (path.Lower > 0) {
      ASSERT_EQ(walker->SetRangeText(slot, std::u16string(AnsiToWide(std::to_string(path.Lower))), u',',
                                     AnsiToWide(std::to_string(path.Upper))),
                0);
    }
    // The records of the path in its order.
    auto expected = [&] {
      std::vector<int32_t> list;
      const int32_t count = int32_t(amounts.size());
      if (path.Mode == KdbAccessRecordOrder) {
        const int32_t low = path.Lower > 0 ? path.Lower : 1;
        const int32_t high = path.Upper > 0 ? std::min(path.Upper, count) : count;
        for (int32_t r = low; r <= high; ++r) list.push_back(r);
      } else if (path.Mode == KdbAccessMarkList) {
        list = marks;
      } else {
        for (int32_t r = 1; r <= count; ++r)
          if (path.Lower == 0 || (amounts[r - 1] >= path.Lower && amounts[r - 1] <= path.Upper)) list.push_back(r);
        std::stable_sort(list.begin(), list.end(), [&](int32_t A, int32_t B) { return amounts[A - 1] < amounts[B - 1]; });
      }
      return list;
    };
    auto countOfPath = [&] {
      if (path.Mode == KdbAccessRecordOrder || (path.Mode == KdbAccessIndex && path.Lower == 0))
        return int32_t(amounts.size());
      return int32_t(expected().size());
    };
    int32_t at = -1;  // the walker's place in the expected list
    for (int32_t step = 0; step < 150; ++step) {
      const std::vector<int32_t> list = expected();
      const int32_t n = int32_t(list.size());
      const int32_t op = pick(0, 9);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
      TKdbResult result = 0;
      TKdbResult want = 0;
      switch (op) {
        case 0:
          result = walker->First();
          want = n > 0 ? 0 : -19;
          if (n > 0) at = 0;
          break;
        case 1:
          result = walker->Last();
          want = n > 0 ? 0 : -19;
          if (n > 0) at = n - 1;
          break;
        case 2:
          result = walker->Next();
          if (at < 0) at = n > 0 ? 0 : -1, want = n > 0 ? 0 : -19;
          else if (at + 1 < n) ++at;
          else want = -19;
          break;
        case 3:
          result = walker->Prior();
          if (at < 0) at = n - 1, want = n > 0 ? 0 : -19;
          else if (at > 0) --at;
          else want = -19;
          break;
        case 4: {
          if (at < 0) continue;
          const int32_t by = pick(-5, 5);
          result = walker->MoveBy(by);
          const int32_t target = at + by;
          want = target < 0 || target >= n ? -19 : 0;
          at = std::clamp(target, 0, n - 1);
          break;
        }
        case 5: {
          if (n == 0) continue;
          // Positions in record order are record numbers.
          const int32_t position = path.Mode == KdbAccessRecordOrder ? list[size_t(pick(0, n - 1))]
                                                                     : pick(1, n + (path.Mode == KdbAccessIndex ? 3 : 0));
          result = walker->GotoPosition(position);
          at = path.Mode == KdbAccessRecordOrder ? int32_t(std::find(list.begin(), list.end(), position) - list.begin())
                                                 : std::min(position, n) - 1;
          want = list[size_t(at)];
          break;
        }
        case 6:
          EXPECT_EQ(walker->GetRecordCount(), countOfPath());
          continue;
        case 7: {
          if (n == 0 || path.Mode == KdbAccessRecordOrder) continue;
          at = pick(0, n - 1);
          result = walker->GotoRecord(list[size_t(at)]);
          break;
        }
        case 8: {
          append();
          if (path.Mode == KdbAccessMarkList && pick(0, 1) == 0) {
            marks.push_back(int32_t(amounts.size()));
            walker->Marks().Add(int32_t(amounts.size()));
          }
          result = walker->First();
          at = expected().empty() ? -1 : 0;
          want = at < 0 ? -19 : 0;
          break;
        }
        case 9: {
          if (amounts.size() < 5) continue;
          const int32_t victim = pick(1, int32_t(amounts.size()));
          ASSERT_EQ(writer->GotoRecord(victim), 0);
          ASSERT_EQ(writer->DeleteRecord(), 0);
          const int32_t last = int32_t(amounts.size());
          amounts[size_t(victim - 1)] = amounts.back();
          amounts.pop_back();
          marks.erase(std::remove(marks.begin(), marks.end(), victim), marks.end());
          std::replace(marks.begin(), marks.end(), last, victim);
          result = walker->First();
          at = expected().empty() ? -1 : 0;
          want = at < 0 ? -19 : 0;
          break;
        }
      }
      EXPECT_EQ(result, want);
      const std::vector<int32_t> now = expected();
      if (at >= 0 && at < int32_t(now.size())) {
        ASSERT_EQ(walker->RecNo(), now[size_t(at)]);
        EXPECT_EQ(walker->GetPositionNo(), path.Mode == KdbAccessRecordOrder ? now[size_t(at)] : at + 1);
        EXPECT_EQ(Amount(*walker), amounts[size_t(now[size_t(at)] - 1)]);
      }
    }
    walker->ClearRange();
    walker->ResetPosition();
  }
}

// A walk onward on an index while the table holds its lock reads the keys
// ahead, more at a time the longer it goes on, within its range.  It gives
// the records a walk without the lock gives: over repeated values, ranges
// at the ends and past them, and when records of the walk are changed,
// deleted or added, or the range is set anew, between two steps.  Both
// walks go over tables made alike, one of them read-locked.
TEST_F(AccessorTest, AWalkUnderTheTableLockReadsKeysAheadAndGivesThePlainWalk) {
  TKdbTable* locked = AddTable(*FSession, "U", 2);
  ASSERT_TRUE(locked);
  TKdbTable* const tables[] = {FTable, locked};
  int32_t slots[2] = {0, 0};
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t id = 1; id <= 300; ++id)
      ASSERT_EQ(AppendRow(*tables[t], {id, "N" + std::to_string(id), 1 + (id * 37) % 60}), id);
    slots[t] = AmountIndex(*tables[t]);
    ASSERT_GE(slots[t], 0);
  }
  // The change made after a number of steps: 0 none, 1 the amount of a
  // record ahead set to one past the range's end and another's into it,
  // 2 a record ahead deleted, 3 a record added in the range, 4 the range
  // narrowed.
  struct TCase {
    int32_t Lower, Upper;  // amounts, 0: no range
    int32_t Change, After;
  };
  const TCase cases[] = {{0, 0, 0, 0},   {1, 60, 0, 0},   {7, 7, 0, 0},   {1, 1, 0, 0},    {60, 60, 0, 0},
                         {59, 90, 0, 0}, {61, 90, 0, 0},  {30, 20, 0, 0}, {10, 40, 1, 12}, {10, 40, 2, 30},
                         {0, 0, 3, 40},  {10, 40, 3, 3},  {5, 50, 4, 20}, {0, 0, 1, 100}, {0, 0, 2, 290}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.Lower) + ".." + std::to_string(c.Upper) + " change " +
                 std::to_string(c.Change) + " after " + std::to_string(c.After));
    std::vector<int32_t> walks[2];
    bool readAhead = false;
    for (int32_t t = 0; t < 2; ++t) {
      TKdbTable& table = *tables[t];
      auto walker = std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Walker", int16_t(t + 1));
      auto writer = std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Writer", int16_t(t + 1));
      ASSERT_EQ(walker->SetAccessPath(KdbAccessIndex, uint8_t(slots[t])), 0);
      auto setRange = [&](int32_t Lower, int32_t Upper) {
        ASSERT_EQ(walker->SetRangeText(slots[t], AnsiToWide(std::to_string(Lower)), u',',
                                       AnsiToWide(std::to_string(Upper))),
                  0);
      };
      if (c.Lower > 0) setRange(c.Lower, c.Upper);
      if (t == 1) { ASSERT_GE(table.BeginRead(), 0); }
      std::vector<int32_t>& walk = walks[t];
      for (TKdbResult moved = walker->First(); moved == 0; moved = walker->Next()) {
        walk.push_back(walker->RecNo() * 1000 + Amount(*walker));
        if (t == 1 && walk.size() == 3) readAhead = walker->HasKeyAhead();
        if (int32_t(walk.size()) != c.After || c.Change == 0) continue;
        const int32_t here = walker->RecNo();
        const int32_t ahead = here <= 290 ? here + 7 : 1;
        switch (c.Change) {
          case 1:
            for (const auto& [recNo, amount] : {std::pair{ahead, 41}, std::pair{ahead + 3, 35}}) {
              ASSERT_EQ(writer->GotoRecord(recNo), 0);
              ASSERT_EQ(writer->ModifyRecord(), 0);
              table.SetLongInt(writer->GetRecordBuffer(), 3, amount, false);
              ASSERT_EQ(writer->Post(), 0);
            }
            break;
          case 2:
            ASSERT_EQ(writer->GotoRecord(ahead), 0);
            ASSERT_EQ(writer->DeleteRecord(), 0);
            break;
          case 3:
            ASSERT_GT(AppendRow(table, {1000 + c.After, "Neu", 33}), 0);
            break;
          case 4:
            setRange(c.Lower, 35);
            break;
        }
      }
      if (t == 1) table.EndRead();
      walker->ClearRange();
    }
    EXPECT_EQ(walks[1], walks[0]);
    EXPECT_EQ(walks[0].empty(), c.Lower > c.Upper || c.Lower > 60);
    // Three steps in, the keys of the walk under the lock came ahead.
    if (walks[0].size() > 4) { EXPECT_TRUE(readAhead); }
  }
}

TEST_F(AccessorTest, EdgesOfMovesAndJumps) {
  auto accessor = NewAccessor();
  EXPECT_EQ(accessor->GetRecordCount(), 0);
  EXPECT_EQ(accessor->GotoRecord(0), -19);
  AddRows(5);
  EXPECT_EQ(accessor->GotoRecord(6), -19);
  ASSERT_EQ(accessor->GotoRecord(3), 0);
  EXPECT_EQ(accessor->GotoRecord(-1), 0);
  EXPECT_EQ(accessor->RecNo(), -1);

  // A pending insert: Next from it fails and it stays current; Prior goes
  // to the last record, from where a failed Next comes back to it.
  ASSERT_EQ(accessor->NewRecord(), 0);
  EXPECT_EQ(accessor->RecNo(), 0);
  EXPECT_EQ(accessor->Next(), -19);
  EXPECT_EQ(accessor->RecNo(), 0);
  EXPECT_EQ(accessor->Prior(), 0);
  EXPECT_EQ(accessor->RecNo(), 5);
  EXPECT_EQ(accessor->Next(), -19);
  EXPECT_EQ(accessor->RecNo(), 0);
  EXPECT_EQ(accessor->GotoRecord(0), 0);
  ASSERT_EQ(accessor->Cancel(), 0);

  // A record-number range: First at its start, Next stops after its end,
  // the count stays the table's.
  ASSERT_EQ(accessor->SetRangeText(0, u"2", u',', u"3"), 0);
  EXPECT_EQ(accessor->First(), 0);
  EXPECT_EQ(accessor->RecNo(), 2);
  EXPECT_EQ(accessor->Next(), 0);
  EXPECT_EQ(accessor->Next(), -19);
  EXPECT_EQ(accessor->RecNo(), 3);
  EXPECT_EQ(accessor->GetRecordCount(), 5);
  EXPECT_EQ(accessor->SetRangeText(0, u"x", u',', u""), -46);

  // Index mode: Prior on the first key fails and keeps it.
  ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  ASSERT_EQ(accessor->First(), 0);
  const std::vector<uint8_t> key(accessor->GetKeyBuffer().begin(), accessor->GetKeyBuffer().end());
  EXPECT_EQ(accessor->Prior(), -19);
  EXPECT_EQ(accessor->RecNo(), 1);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), accessor->GetKeyBuffer().begin()));
  // Beyond the count GotoPosition lands on the last record.
  EXPECT_EQ(accessor->GotoPosition(99), 5);
  EXPECT_EQ(accessor->GetPositionNo(), 5);
}

TEST_F(AccessorTest, FindKeyFindsOnThePathOrLeavesThePosition) {
  const int32_t slot = AmountIndex(*FTable);
  for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(AppendRow(*FTable, {id, "N", id * 10}), id);
  auto finder = NewAccessor("Finder");
  ASSERT_EQ(finder->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  auto keyOf = [&](const char16_t* Text) {
    TKdbIndexKey key(size_t(finder->GetKeySize()), 0);
    EXPECT_EQ(FTable->TextToKey(slot, Text, key, u',', 1), 0);
    return key;
  };
  ASSERT_EQ(finder->GotoRecord(2), 0);
  struct Case {
    const char16_t* Key;
    bool Exact;
    TKdbResult Found;
    bool ExactOut;
  };
  const Case cases[] = {{u"30", true, 3, true}, {u"35", false, 4, false}, {u"35", true, 0, true},
                        {u"70", false, 0, false}};
  for (const Case& c : cases) {
    bool exact = c.Exact;
    EXPECT_EQ(finder->FindKey(slot, keyOf(c.Key), exact), c.Found);
    EXPECT_EQ(exact, c.ExactOut);
    EXPECT_EQ(finder->RecNo(), c.Found > 0 ? c.Found : finder->RecNo());
    ASSERT_EQ(finder->GotoRecord(2), 0);
  }
  // Keys off the path (outside the range) are passed over.
  ASSERT_EQ(finder->SetRangeText(slot, u"50", u',', u"60"), 0);
  bool exact = false;
  EXPECT_EQ(finder->FindKey(slot, keyOf(u"20"), exact), 5);
  EXPECT_FALSE(exact);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

// An exact search on another index than the path's passes over the equal
// keys whose records lie off the path's range, and stops at the first
// unequal key: the key comparisons and the range checks take turns with the
// two indexes' layouts.
TEST_F(AccessorTest, AnExactFindKeyOnAnotherIndexPassesOverEqualKeysOffThePath) {
  const int32_t amounts[] = {10, 20, 20, 20, 30, 20};
  for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(AppendRow(*FTable, {id, "N", amounts[id - 1]}), id);
  const int32_t slot = AmountIndex(*FTable);
  auto finder = NewAccessor("Finder");
  ASSERT_EQ(finder->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  ASSERT_EQ(finder->SetRangeText(0, u"4", u',', u"5"), 0);
  auto keyOf = [&](const char16_t* Text) {
    TKdbIndexKey key(size_t(FTable->GetIndexFile(slot)->GetKeyLength()), 0);
    EXPECT_EQ(FTable->TextToKey(slot, Text, key, u',', 1), 0);
    return key;
  };
  struct Case {
    const char16_t* Key;
    TKdbResult Found;
  };
  const Case cases[] = {{u"20", 4}, {u"30", 5}, {u"10", 0}, {u"25", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key, c.Key + 2));
    ASSERT_EQ(finder->GotoRecord(5), 0);
    bool exact = true;
    EXPECT_EQ(finder->FindKey(slot, keyOf(c.Key), exact), c.Found);
    EXPECT_TRUE(exact);
    EXPECT_EQ(finder->RecNo(), c.Found > 0 ? c.Found : 5);
  }
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

TEST_F(AccessorTest, TheKeyOfEveryJumpIsTheKeyOfTheStoredRecord) {
  // Equal amounts: the keys differ by record number only.
  for (int32_t id = 1; id <= 8; ++id) ASSERT_EQ(AppendRow(*FTable, {id, "N", (id % 3) * 10}), id);
  const int32_t slot = AmountIndex(*FTable);
  const TKdbIndexDef& definition = FTable->GetIndexFile(slot)->GetDefinition();
  auto jumper = NewAccessor("Springer");
  ASSERT_EQ(jumper->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  auto writer = NewAccessor("Schreiber");
  // The key the general build gives for the record as stored now.
  auto builtKey = [&](int32_t RecNo) {
    std::vector<uint8_t> record(size_t(FTable->GetRecordSize()));
    EXPECT_EQ(FTable->ReadRecord(RecNo, record), 0);
    TKdbIndexKey key(size_t(jumper->GetKeySize()), 0);
    FTable->BuildKey(record, definition, key, RecNo);
    return key;
  };
  auto keyOf = [&](int32_t Amount) {
    TKdbIndexKey key(size_t(jumper->GetKeySize()), 0);
    EXPECT_EQ(FTable->TextToKey(slot, std::u16string(u"") + char16_t(u'0' + Amount / 10) + u"0", key, u',', 1), 0);
    return key;
  };
  struct Case {
    const char* Route;
    std::function<TKdbResult()> Jump;
    int32_t RecNo;
  };
  bool exact = true;
  const Case cases[] = {
      {"goto, not read yet", [&] { return jumper->GotoRecord(5); }, 5},
      {"goto, read before", [&] { return jumper->GetRecordBuffer().empty() ? -1 : jumper->GotoRecord(7); }, 7},
      {"find, exact", [&] { return exact = true, jumper->FindKey(slot, keyOf(20), exact) == 2 ? 0 : -1; }, 2},
      {"find, first not below", [&] { return exact = false, jumper->FindKey(slot, keyOf(0), exact) == 3 ? 0 : -1; },
       3},
      {"find, none", [&] { return exact = true, jumper->FindKey(slot, keyOf(50), exact) == 0 ? 0 : -1; }, 3},
      {"next", [&] { return jumper->Next(); }, 6},
      {"goto, changed by another",
       [&] {
         EXPECT_EQ(writer->GotoRecord(8), 0);
         EXPECT_EQ(writer->ModifyRecord(), 0);
         FTable->SetLongInt(writer->GetRecordBuffer(), 3, 40, false);
         EXPECT_EQ(writer->Post(), 0);
         return jumper->GotoRecord(8);
       },
       8},
      {"find the changed one", [&] { return exact = true, jumper->FindKey(slot, keyOf(40), exact) == 8 ? 0 : -1; },
       8},
      {"goto after a delete before it",
       [&] {
         EXPECT_EQ(writer->GotoRecord(1), 0);
         EXPECT_EQ(writer->DeleteRecord(), 0);
         return jumper->GotoRecord(4);
       },
       4},
      // The key made from a record read before the path was chosen.
      {"index chosen on a record read",
       [&] {
         EXPECT_EQ(jumper->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex), 0);
         EXPECT_EQ(jumper->GotoRecord(6), 0);
         EXPECT_FALSE(jumper->GetRecordBuffer().empty());
         return jumper->SetAccessPath(KdbAccessIndex, uint8_t(slot));
       },
       6},
      {"index chosen on a record not read",
       [&] {
         EXPECT_EQ(jumper->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex), 0);
         EXPECT_EQ(jumper->GotoRecord(2), 0);
         return jumper->SetAccessPath(KdbAccessIndex, uint8_t(slot));
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Route);
    ASSERT_EQ(c.Jump(), 0);
    EXPECT_EQ(jumper->RecNo(), c.RecNo);
    const TKdbBytes key = jumper->GetKeyBuffer();
    EXPECT_EQ(TKdbIndexKey(key.begin(), key.end()), builtKey(c.RecNo));
  }
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

TEST_F(AccessorTest, TheAccessorFollowsRenumberingOnItsPathAndInItsMarks) {
  AddRows(5);
  const int32_t slot = AmountIndex(*FTable);
  auto onFive = NewAccessor("Fuenf");
  auto onTwo = NewAccessor("Zwei");
  auto marked = NewAccessor("Marken");
  auto indexed = NewAccessor("Index");
  FTable->CreateIndexFromText("ByName", u"Name", {}, 0, false);
  TKdbAccessor* byAmount = FSession->GetAccessor(1);
  ASSERT_EQ(byAmount->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  auto byName = NewAccessor("Name");
  ASSERT_EQ(byName->SetAccessPath(KdbAccessIndex, uint8_t(slot + 1)), 0);
  ASSERT_EQ(onFive->GotoRecord(5), 0);
  ASSERT_EQ(onTwo->GotoRecord(2), 0);
  for (int32_t r : {2, 4, 5}) marked->Marks().Add(r);
  ASSERT_EQ(marked->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex), 0);
  ASSERT_EQ(indexed->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  ASSERT_EQ(indexed->GotoRecord(2), 0);
  auto deleter = NewAccessor("Loescher");
  ASSERT_EQ(deleter->GotoRecord(2), 0);
  ASSERT_EQ(deleter->DeleteRecord(), 0);
  EXPECT_EQ(onFive->RecNo(), 2);
  EXPECT_EQ(Amount(*onFive), 5);
  EXPECT_EQ(onTwo->RecNo(), 2);
  EXPECT_TRUE(onTwo->RecordRemoved());
  EXPECT_EQ(onTwo->DeleteRecord(), -19);
  EXPECT_EQ(marked->Marks().Count(), 2);
  EXPECT_EQ(marked->RecNo(), 4);
  EXPECT_EQ(marked->Next(), 0);
  EXPECT_EQ(marked->RecNo(), 2);  // the former record 5
  EXPECT_EQ(indexed->RecNo(), 3);  // the next Amount after 2 is 3
  EXPECT_TRUE(indexed->RecordRemoved());
  ASSERT_EQ(onTwo->Next(), 0);
  EXPECT_FALSE(onTwo->RecordRemoved());

  // An index that goes: its users go to record order.
  EXPECT_EQ(FTable->DeleteIndex(slot), -116);
  ASSERT_EQ(indexed->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex), 0);
  ASSERT_EQ(FTable->DeleteIndex(slot), 0);
  EXPECT_EQ(byAmount->AccessMode(), KdbAccessRecordOrder);
  EXPECT_EQ(byAmount->IndexNo(), KdbNoAccessIndex);
  EXPECT_EQ(byName->IndexNo(), slot);
}

// A delete on an index path makes the record of the next key on the path
// current, else the prior one's, else none: alike on the stored table (its
// step runs under the delete's write lock) and through an alias, in a
// transaction and outside, leaving no lock counted.
TEST_F(AccessorTest, ADeleteOnAnIndexPathGoesOnToTheNextKeyElseThePrior) {
  const int32_t slot = AmountIndex(*FTable);
  ASSERT_GE(slot, 0);
  const int32_t alias = FSession->OpenVirtualRelation("AliasOfT", *FTable);
  ASSERT_GT(alias, 1);
  const TKdbIndexDef& definition = FTable->GetIndexFile(slot)->GetDefinition();
  // Records 1 to 6; the last one's amount follows the smallest.
  const int32_t amounts[] = {50, 10, 40, 60, 30, 20};
  struct Case {
    const char* Name;
    const char16_t* Lower;  // the range on the amounts, none when null
    const char16_t* Upper;
    int32_t Deleted;
    int32_t RecNo;  // current afterwards, -1 none
    int32_t Amount;
  };
  const Case cases[] = {{"next key", nullptr, nullptr, 5, 3, 40},
                        {"next key, the record moved into the deleted one's number", nullptr, nullptr, 2, 2, 20},
                        {"last key: the prior", nullptr, nullptr, 4, 1, 50},
                        {"end of the range: the prior", u"20", u"40", 3, 5, 30},
                        {"alone in the range: none", u"30", u"30", 5, -1, 0}};
  for (const Case& c : cases) {
    for (const int16_t handle : {int16_t(1), int16_t(alias)}) {
      for (const bool transaction : {false, true}) {
        SCOPED_TRACE(std::string(c.Name) + (handle == 1 ? ", table" : ", alias") +
                     (transaction ? ", in a transaction" : ""));
        while (FTable->GetRecordCount() > 0) ASSERT_EQ(FTable->DeleteRecord({}, 1), 0);
        for (int32_t r = 1; r <= 6; ++r) ASSERT_EQ(AppendRow(*FTable, {r, "N", amounts[r - 1]}), r);
        TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Loescher", handle);
        ASSERT_EQ(accessor.SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
        if (c.Lower) { ASSERT_EQ(accessor.SetRangeText(slot, c.Lower, u',', c.Upper), 0); }
        ASSERT_EQ(accessor.GotoRecord(c.Deleted), 0);
        if (transaction) { ASSERT_EQ(FSession->StartTransaction(), 0); }
        EXPECT_EQ(accessor.DeleteRecord(), 0);
        if (transaction) { ASSERT_EQ(FSession->EndTransaction(true), 0); }
        EXPECT_EQ(FTable->GetRecordCount(), 5);
        EXPECT_EQ(accessor.RecNo(), c.RecNo);
        EXPECT_FALSE(accessor.RecordRemoved());
        EXPECT_EQ(FTable->GetReadLockCount(), 0);
        if (c.RecNo < 1) continue;
        EXPECT_EQ(Amount(accessor), c.Amount);
        std::vector<uint8_t> record(size_t(FTable->GetRecordSize()));
        ASSERT_EQ(FTable->ReadRecord(c.RecNo, record), 0);
        TKdbIndexKey key(size_t(accessor.GetKeySize()), 0);
        FTable->BuildKey(record, definition, key, c.RecNo);
        const TKdbBytes held = accessor.GetKeyBuffer();
        EXPECT_EQ(TKdbIndexKey(held.begin(), held.end()), key);
      }
    }
  }
}

TEST_F(AccessorTest, PushedPositionsOfAnIndexPathNestWithOtherUsersOfTheStack) {
  AddRows(4);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  ASSERT_EQ(accessor->SetRangeText(0, u"2", u',', u"3"), 0);
  ASSERT_EQ(accessor->Last(), 0);
  const std::vector<uint8_t> key(accessor->GetKeyBuffer().begin(), accessor->GetKeyBuffer().end());
  TKdbStack& stack = FSession->Services().Stack();
  ASSERT_EQ(accessor->PushPosition(), 0);
  const int32_t sortData = 4711;
  stack.Push(&sortData, 4);
  ASSERT_EQ(accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex), 0);
  ASSERT_EQ(accessor->First(), 0);
  int32_t popped = 0;
  stack.Pop(&popped, 4);
  EXPECT_EQ(popped, sortData);
  ASSERT_EQ(accessor->PopPosition(), 0);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(accessor->AccessMode(), KdbAccessIndex);
  EXPECT_EQ(accessor->RecNo(), 3);
  EXPECT_EQ(accessor->PositionNo(), 2);
  EXPECT_TRUE(accessor->HasRange());
  EXPECT_TRUE(std::equal(key.begin(), key.end(), accessor->GetKeyBuffer().begin()));
  EXPECT_EQ(accessor->Next(), -19);
}

TEST_F(AccessorTest, SelectBestIndexTakesTheBestScoredRange) {
  AddRows(4);
  const int32_t amountSlot = AmountIndex(*FTable);
  TKdbAccessor* accessor = FSession->GetAccessor(1);
  // The solver double scores the Amount index 5 and every other index 2,
  // setting a range on each.
  std::vector<int32_t> tried;
  FLanguage.Core().IndexSelector = [&](const TKdbCode&) {
    tried.push_back(accessor->IndexNo());
    const int32_t score = accessor->IndexNo() == amountSlot ? 5 : 2;
    EXPECT_EQ(accessor->SetRangeText(0, u"2", u',', u"3"), 0);
    return score;
  };
  TKdbCode condition;
  ASSERT_EQ(accessor->SelectBestIndex(condition), 0);
  EXPECT_EQ(accessor->AccessMode(), KdbAccessIndex);
  EXPECT_EQ(accessor->IndexNo(), amountSlot);
  EXPECT_TRUE(accessor->HasRange());
  EXPECT_GE(tried.size(), 3u);
  // Without a range (and so without a score) the path stays.
  accessor->ClearRange();
  ASSERT_EQ(accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex), 0);
  FLanguage.Core().IndexSelector = [&](const TKdbCode&) { return 9; };
  ASSERT_EQ(accessor->SelectBestIndex(condition), 0);
  EXPECT_EQ(accessor->AccessMode(), KdbAccessRecordOrder);
}

// Columns of the standard table.
constexpr int32_t IdColumn = 1, NameColumn = 2, AmountColumn = 3, NoteColumn = 4, DataColumn = 5, TextColumn = 6,
                  RefColumn = 7;

TEST_F(AccessorTest, EditsWithoutTheirRightsAreRefusedAndReported) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  TKdbServices& services = FSession->Services();
  FTable->SetFlags(15 & ~KdbOpenAssignIds);
  EXPECT_EQ(accessor->NewRecord(), -34);
  EXPECT_EQ(services.ErrorCode(), -34);
  EXPECT_EQ(accessor->State(), KdbStateBrowse);
  FTable->SetFlags(15 & ~KdbOpenModify);
  EXPECT_EQ(accessor->ModifyRecord(), -160);
  EXPECT_EQ(services.ErrorCode(), -160);
  EXPECT_EQ(services.ErrorArg(), FTable->Name());
  FTable->SetFlags(15);

  ASSERT_EQ(accessor->Cancel(), 0);
  EXPECT_EQ(accessor->Post(), -19);
}

TEST_F(AccessorTest, ARefusedInsertStaysPendingWithItsMemos) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->NewRecord(), 0);
  ASSERT_EQ(accessor->SetRecordId(1), 0);  // the primary key of record 1
  ASSERT_EQ(accessor->SetFieldAsString(NameColumn, "Neu", false), 0);
  ASSERT_EQ(accessor->SetMemo(NoteColumn, "wartet"), 0);
  EXPECT_EQ(accessor->Post(), -30);
  EXPECT_EQ(accessor->State(), KdbStateInsert);
  EXPECT_EQ(accessor->RecNo(), 0);
  EXPECT_TRUE(accessor->HasBlobData(NoteColumn));
  ASSERT_EQ(accessor->SetRecordId(3), 0);
  ASSERT_EQ(accessor->Post(), 0);
  EXPECT_EQ(accessor->State(), KdbStateBrowse);
  EXPECT_EQ(accessor->RecNo(), 3);
  std::string note;
  ASSERT_EQ(accessor->GetMemo(NoteColumn, note), 0);
  EXPECT_EQ(note, "wartet");
  EXPECT_EQ(FTable->GetRecordCount(), 3);
}

// A delete of another record while an edit or an insert is pending leaves
// the pending record's values alone.
TEST_F(AccessorTest, ADeleteKeepsThePendingEditAndInsert) {
  AddRows(4);
  auto accessor = NewAccessor();
  auto nameOf = [&](int32_t RecNo) {
    std::string name;
    EXPECT_EQ(accessor->GotoRecord(RecNo), 0);
    EXPECT_GE(accessor->GetFieldAsString(NameColumn, name), 0);
    return name;
  };
  ASSERT_EQ(accessor->GotoRecord(1), 0);
  ASSERT_EQ(accessor->ModifyRecord(), 0);
  ASSERT_EQ(accessor->SetFieldAsString(NameColumn, "Anders", false), 0);
  ASSERT_EQ(accessor->GotoRecord(2), 0);
  ASSERT_EQ(accessor->DeleteRecord(), 0);
  ASSERT_EQ(accessor->GotoRecord(1), 0);
  ASSERT_EQ(accessor->Post(), 0);
  EXPECT_EQ(nameOf(1), "Anders");

  ASSERT_EQ(accessor->NewRecord(), 0);
  ASSERT_EQ(accessor->SetRecordId(10), 0);
  ASSERT_EQ(accessor->SetFieldAsString(NameColumn, "Neu", false), 0);
  ASSERT_EQ(accessor->GotoRecord(2), 0);
  ASSERT_EQ(accessor->DeleteRecord(), 0);
  ASSERT_EQ(accessor->GotoRecord(0), 0);
  ASSERT_EQ(accessor->Post(), 0);
  EXPECT_EQ(FTable->GetRecordCount(), 3);
  EXPECT_EQ(nameOf(3), "Neu");
}

TEST_F(AccessorTest, ACancelledInsertGivesItsRecordIdBack) {
  AddRows(2);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->NewRecord(), 0);
  int32_t drawn = 0;
  ASSERT_EQ(accessor->GetRecordId(drawn), 0);
  EXPECT_GT(drawn, 0);
  ASSERT_EQ(accessor->Cancel(), 0);
  EXPECT_EQ(accessor->RecNo(), 1);
  ASSERT_EQ(accessor->NewRecord(), 0);
  int32_t again = 0;
  ASSERT_EQ(accessor->GetRecordId(again), 0);
  EXPECT_EQ(again, drawn);
}

TEST_F(AccessorTest, ACopiedRecordTakesValuesAndMemosButNotItsRecordId) {
  ASSERT_EQ(AppendRow(*FTable, {1, "", 5, "Notiz", std::string("\x01\x00" "ab", 4), u"Breit"}), 1);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  ASSERT_EQ(accessor->NewRecordAsCopy(), 0);
  ASSERT_EQ(accessor->SetRecordId(2), 0);
  ASSERT_EQ(accessor->Post(), 0);
  ASSERT_EQ(accessor->RecNo(), 2);
  int32_t id = 0;
  ASSERT_EQ(accessor->GetRecordId(id), 0);
  EXPECT_NE(id, 1);
  EXPECT_EQ(Amount(*accessor), 5);
  std::string text;
  ASSERT_EQ(accessor->GetMemo(NoteColumn, text), 0);
  EXPECT_EQ(text, "Notiz");
  ASSERT_EQ(accessor->GetBlob(DataColumn, text), 0);
  EXPECT_EQ(text, std::string("\x01\x00" "ab", 4));
  std::u16string wide;
  ASSERT_EQ(accessor->GetWideMemo(TextColumn, wide), 0);
  EXPECT_EQ(wide, u"Breit");
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

// A posted insert keeps the record it wrote as its loaded record instead of
// reading it back: the same bytes, key, memo and moves as an accessor that
// reads the record; where records are not readable it is read as before.
// The session's own accessor, whose buffer stood aside for the columns
// calculated on the new record, still gives its record.
TEST_F(AccessorTest, AnInsertedRecordStaysLoadedAsAReaderReadsIt) {
  AddRows(3);
  TKdbAccessor* view = FSession->GetAccessor(1);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->GotoRecord(2), 0);
  ASSERT_EQ(Amount(*view), 2);
  auto bytes = [](TKdbBytes Buffer) { return std::vector<uint8_t>(Buffer.begin(), Buffer.end()); };
  int32_t id = 10;
  for (const bool byIndex : {false, true})
    for (const bool readable : {true, false}) {
      SCOPED_TRACE(std::string(byIndex ? "index" : "record order") + (readable ? ", readable" : ", unreadable"));
      ++id;
      auto writer = NewAccessor("Writer");
      auto reader = NewAccessor("Reader");
      if (byIndex) {
        ASSERT_EQ(writer->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
        ASSERT_EQ(reader->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
      }
      ASSERT_EQ(writer->NewRecord(), 0);
      ASSERT_EQ(writer->SetRecordId(id), 0);
      ASSERT_EQ(writer->SetFieldAsString(NameColumn, "Neu" + std::to_string(id), false), 0);
      FTable->SetLongInt(writer->GetRecordBuffer(), AmountColumn, id * 7, false);
      ASSERT_EQ(writer->SetMemo(NoteColumn, "Notiz " + std::to_string(id)), 0);
      FSession->Services().SetRecordsReadable(readable);
      ASSERT_EQ(writer->Post(), 0);
      EXPECT_EQ(writer->BufferLoaded(), readable);
      const std::vector<uint8_t> kept = bytes(writer->GetRecordBuffer());
      const std::vector<uint8_t> keptKey = bytes(writer->GetKeyBuffer());
      ASSERT_EQ(reader->GotoRecord(writer->RecNo()), 0);
      EXPECT_EQ(bytes(reader->GetRecordBuffer()), kept);
      EXPECT_EQ(bytes(reader->GetKeyBuffer()), keptKey);
      FSession->Services().SetRecordsReadable(true);
      std::vector<uint8_t> stored(kept.size());
      ASSERT_EQ(FTable->ReadRecord(writer->RecNo(), stored), 0);
      if (readable) {
        EXPECT_EQ(kept, stored);
        std::string note;
        ASSERT_EQ(writer->GetMemo(NoteColumn, note), 0);
        EXPECT_EQ(note, "Notiz " + std::to_string(id));
        EXPECT_EQ(Amount(*writer), id * 7);
      }
      EXPECT_EQ(writer->Prior(), reader->Prior());
      EXPECT_EQ(writer->RecNo(), reader->RecNo());
      EXPECT_EQ(Amount(*writer), Amount(*reader));
      EXPECT_EQ(view->RecNo(), 2);
      EXPECT_EQ(Amount(*view), 2);
    }
  EXPECT_EQ(FTable->GetRecordCount(), 7);
}

// A posted edit keeps the record it wrote, with its key, as its loaded
// record instead of reading it back: the same bytes, key, memo and moves as
// an accessor that reads the record, also where the edit moved the record
// on the index; where records are not readable it is read as before.
TEST_F(AccessorTest, AnEditedRecordStaysLoadedAsAReaderReadsIt) {
  AddRows(4);
  const int32_t slot = AmountIndex(*FTable);
  auto bytes = [](TKdbBytes Buffer) { return std::vector<uint8_t>(Buffer.begin(), Buffer.end()); };
  int32_t amount = 10;
  for (const bool byIndex : {false, true})
    for (const bool readable : {true, false}) {
      SCOPED_TRACE(std::string(byIndex ? "index" : "record order") + (readable ? ", readable" : ", unreadable"));
      amount += 10;
      auto writer = NewAccessor("Writer");
      auto reader = NewAccessor("Reader");
      if (byIndex) {
        ASSERT_EQ(writer->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
        ASSERT_EQ(reader->SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
      }
      ASSERT_EQ(writer->GotoRecord(2), 0);
      ASSERT_EQ(writer->ModifyRecord(), 0);
      FTable->SetLongInt(writer->GetRecordBuffer(), AmountColumn, amount, false);
      ASSERT_EQ(writer->SetMemo(NoteColumn, "Notiz " + std::to_string(amount)), 0);
      FSession->Services().SetRecordsReadable(readable);
      ASSERT_EQ(writer->Post(), 0);
      EXPECT_EQ(writer->BufferLoaded(), readable);
      const std::vector<uint8_t> kept = bytes(writer->GetRecordBuffer());
      const std::vector<uint8_t> keptKey = bytes(writer->GetKeyBuffer());
      ASSERT_EQ(reader->GotoRecord(2), 0);
      EXPECT_EQ(bytes(reader->GetRecordBuffer()), kept);
      EXPECT_EQ(bytes(reader->GetKeyBuffer()), keptKey);
      FSession->Services().SetRecordsReadable(true);
      std::vector<uint8_t> stored(kept.size());
      ASSERT_EQ(FTable->ReadRecord(2, stored), 0);
      if (readable) {
        EXPECT_EQ(kept, stored);
        std::string note;
        ASSERT_EQ(writer->GetMemo(NoteColumn, note), 0);
        EXPECT_EQ(note, "Notiz " + std::to_string(amount));
        EXPECT_EQ(Amount(*writer), amount);
      }
      EXPECT_EQ(writer->Prior(), reader->Prior());
      EXPECT_EQ(writer->RecNo(), reader->RecNo());
      EXPECT_EQ(Amount(*writer), Amount(*reader));
    }
  // A rollback drops the kept record: the record as it was comes back.
  auto writer = NewAccessor("Writer");
  ASSERT_EQ(writer->GotoRecord(3), 0);
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ASSERT_EQ(writer->ModifyRecord(), 0);
  FTable->SetLongInt(writer->GetRecordBuffer(), AmountColumn, 999, false);
  ASSERT_EQ(writer->Post(), 0);
  EXPECT_TRUE(writer->BufferLoaded());
  EXPECT_EQ(Amount(*writer), 999);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_FALSE(writer->BufferLoaded());
  EXPECT_EQ(Amount(*writer), 3);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

TEST_F(AccessorTest, BlobTransfersStayWithinTheirValue) {
  ASSERT_EQ(AppendRow(*FTable, {1, "A", 1, "Gespeichert"}), 1);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  TKdbServices& services = FSession->Services();
  uint16_t typeWord = 0;
  EXPECT_EQ(accessor->OpenBlob(AmountColumn, -1, typeWord), -168);
  EXPECT_EQ(services.ErrorCode(), -168);

  // A stored value read for a transfer: only bytes within it, and it is
  // dropped at the end.
  ASSERT_EQ(accessor->OpenBlob(NoteColumn, -1, typeWord), 11);
  std::vector<uint8_t> buffer(20, 0xEE);
  EXPECT_EQ(accessor->ReadBlobData(8, 20, buffer), 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "ert");
  EXPECT_EQ(buffer[3], 0xEE);
  EXPECT_EQ(accessor->ReadBlobData(30, 5, buffer), 0);
  EXPECT_LT(accessor->ReadBlobData(-1, 5, buffer), 0);
  EXPECT_LT(accessor->ReadBlobData(0, 21, buffer), 0);
  accessor->ReleaseBlobRead();
  for (const TKdbBlobData& entry : accessor->BlobData()) EXPECT_LE(entry.FieldNo, 0);

  // Writing: only within the size set; a Blob keeps its type word; a wide
  // memo's size counts bytes.
  ASSERT_EQ(accessor->ModifyRecord(), 0);
  const std::vector<uint8_t> bytes = {0x07, 0x00, 'x', 'y', 'z', 'h', 0, 'i', 0};
  EXPECT_LT(accessor->SetBlobSize(DataColumn, -1), 0);
  ASSERT_EQ(accessor->SetBlobSize(DataColumn, 5), 0);
  EXPECT_LT(accessor->WriteBlobData(3, 3, bytes), 0);
  EXPECT_EQ(accessor->WriteBlobData(0, 5, bytes), 5);
  accessor->EndBlobWrite();
  ASSERT_EQ(accessor->OpenBlob(DataColumn, -1, typeWord), 3);
  EXPECT_EQ(typeWord, 7);
  EXPECT_EQ(accessor->GetBlobSize(DataColumn), 5);
  EXPECT_EQ(accessor->GetBlobType(DataColumn), 7);
  accessor->ReleaseBlobRead();
  ASSERT_EQ(accessor->SetBlobSize(TextColumn, 5), 0);
  EXPECT_EQ(accessor->WriteBlobData(0, 4, std::span(bytes).subspan(5)), 4);
  EXPECT_LT(accessor->WriteBlobData(4, 1, bytes), 0);
  accessor->EndBlobWrite();
  EXPECT_EQ(accessor->GetBlobSize(TextColumn), 4);
  // A column of another type: -144 during an edit, with or without an
  // entry, -168 in browse state.
  EXPECT_EQ(accessor->GetBlobSize(AmountColumn), -144);
  accessor->AllocBlobData(AmountColumn);
  EXPECT_EQ(accessor->GetBlobSize(AmountColumn), -144);
  ASSERT_EQ(accessor->Cancel(), 0);
  ASSERT_EQ(accessor->ModifyRecord(), 0);
  ASSERT_EQ(accessor->SetBlob(DataColumn, std::string("\x07\x00xyz", 5)), 0);
  ASSERT_EQ(accessor->SetWideMemo(TextColumn, u"hi"), 0);
  ASSERT_EQ(accessor->Post(), 0);
  EXPECT_EQ(accessor->GetBlobSize(AmountColumn), -168);
  std::u16string wide;
  ASSERT_EQ(accessor->GetWideMemo(TextColumn, wide), 0);
  EXPECT_EQ(wide, u"hi");
  std::string data;
  ASSERT_EQ(accessor->GetBlob(DataColumn, data, 3), 0);
  EXPECT_EQ(data, std::string("\x07\x00x", 3));
}

// A memo, blob or wide memo whose chain leads outside its file gives the
// file's damage, recorded in the session like every refused read.
TEST_F(AccessorTest, AValueADamagedFileCannotGiveIsRecordedInTheSession) {
  ASSERT_EQ(AppendRow(*FTable, {1, "A", 1, "Notiz", std::string("\x01\x00" "ab", 4), u"Breit"}), 1);
  std::vector<uint8_t> record(size_t(FTable->GetRecordSize()));
  ASSERT_EQ(FTable->ReadRecord(1, record), 0);
  for (const int32_t column : {NoteColumn, DataColumn, TextColumn}) FTable->SetBlobNo(record, column, 1 << 20);
  ASSERT_GE(FTable->DataFile().WriteRecord(1, record.data()), 0);
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  TKdbServices& services = FSession->Services();
  struct Case {
    int32_t Column;
    int32_t Expected;
  };
  for (const Case& c : {Case{NoteColumn, -112}, Case{DataColumn, -113}, Case{TextColumn, -113}}) {
    SCOPED_TRACE(c.Column);
    services.ClearError();
    std::string data;
    std::u16string wide;
    const TKdbResult got = c.Column == TextColumn ? accessor->GetWideMemo(c.Column, wide, -1)
                                                  : accessor->GetBlob(c.Column, data, -1);
    EXPECT_EQ(got, c.Expected);
    EXPECT_EQ(services.ErrorCode(), c.Expected);
  }
}

TEST_F(AccessorTest, FieldsCopyByAColumnMapAndRefuseWhatDoesNotFit) {
  AddRows(2);
  auto source = NewAccessor("Quelle");
  auto target = NewAccessor("Ziel");
  ASSERT_EQ(source->First(), 0);
  ASSERT_EQ(target->Last(), 0);
  ASSERT_EQ(target->ModifyRecord(), 0);
  EXPECT_EQ(target->CopyField(AmountColumn, *source, NameColumn), -44);
  EXPECT_EQ(FSession->Services().ErrorCode(), -44);
  EXPECT_NE(FSession->Services().ErrorArg().find("->"), std::string::npos);

  TKdbColumnMap map{};
  ASSERT_TRUE(ColumnMapAdd(map, IdColumn, IdColumn));
  ASSERT_TRUE(ColumnMapAdd(map, AmountColumn, AmountColumn));
  // The layout: count, 1000 sources, 1000 targets, little-endian words.
  std::vector<uint8_t> bytes(sizeof(map));
  std::memcpy(bytes.data(), map.data(), bytes.size());
  EXPECT_EQ(bytes.size(), 4002u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[2], IdColumn);
  EXPECT_EQ(bytes[4], AmountColumn);
  EXPECT_EQ(bytes[2002], IdColumn);
  EXPECT_EQ(bytes[2004], AmountColumn);
  ASSERT_EQ(target->CopyFields(*source, map, false), 0);
  int32_t id = 0;
  ASSERT_EQ(target->GetRecordId(id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Amount(*target), 1);
  ASSERT_EQ(target->CopyFieldsFrom(*source, map), 0);
  EXPECT_EQ(Amount(*target), 1);
  ASSERT_EQ(target->CopyFields(*source, map, true), 0);
  ASSERT_EQ(target->GetRecordId(id), 0);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(target->Cancel(), 0);
}

TEST_F(AccessorTest, ALinkPairIsATextColumnIntoALinkOrRelationColumn) {
  // The type classes of every column type code.
  const int32_t classes[] = {3, 3, 1, 2, 1, 1, 5, 3, 1, 1, 1, 11, 0, 4, 1, 0, 1, 6, 3, 3, 1, 3};
  for (int32_t type = 0; type <= ctLastColumnType; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(KdbColumnTypeClass(type), classes[type]);
  }
  EXPECT_EQ(KdbColumnTypeClass(22), KdbClassNone);
  struct Case {
    int32_t Source, Target;
    bool Link;
  };
  const Case cases[] = {{NameColumn, RefColumn, true},   {NoteColumn, RefColumn, true},
                        {TextColumn, RefColumn, true},   {AmountColumn, RefColumn, false},
                        {DataColumn, RefColumn, false},  {NameColumn, NameColumn, false},
                        {RefColumn, NameColumn, false},  {NameColumn, 99, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Source) + "->" + std::to_string(c.Target));
    EXPECT_EQ(FSession->IsLinkPairType(1, 1, c.Target, c.Source), c.Link);
  }
}

// An accessor restarted is a fresh accessor on its relation, its rooms kept,
// also when it only stopped listening before; it refuses where it is not at
// rest, and a restarted accessor that does not listen leaves its table
// closable.
class AccessorRestartTest : public AccessorTest {
protected:
  void SetUp() override {
    AccessorTest::SetUp();
    for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(AppendRow(*FTable, {41 - id, "N" + std::to_string(id), id}), id);
  }
  // Moves Accessor about: an index path with a range, keys and records read
  // ahead, a deleted record, a value stored into the buffer.
  void Use(TKdbAccessor& Accessor) {
    ASSERT_EQ(Accessor.SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
    ASSERT_EQ(Accessor.First(), 0);
    for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Accessor.MoveByReadingAhead(1), 0);
    ASSERT_GT(Accessor.GetRecordBuffer().size(), 0u);
    ASSERT_EQ(Accessor.DeleteRecord(), 0);
    TKdbVariant value;
    value.VType = KdbVtInteger;
    value.VInteger = 99;
    Accessor.InitRecordBuffer(false);
    ASSERT_GE(Accessor.StoreFieldVariant(1, value), 0);
  }
  // What a caller sees of an accessor: its state, buffers and the records
  // it steps through in record order and on the index.
  static std::vector<int64_t> Seen(TKdbAccessor& Accessor) {
    std::vector<int64_t> seen{Accessor.RecNo(),      Accessor.PositionNo(),    Accessor.AccessMode(),
                              Accessor.IndexNo(),    Accessor.State(),         Accessor.EditRecNo(),
                              Accessor.BufferLoaded(), Accessor.RecordRemoved()};
    for (const uint8_t byte : Accessor.GetKeyBuffer()) seen.push_back(byte);
    for (const uint8_t byte : Accessor.BufferInUse()) seen.push_back(byte);
    for (TKdbResult moved = Accessor.Next(); moved >= 0; moved = Accessor.Next()) seen.push_back(Accessor.RecNo());
    seen.push_back(Accessor.GetRecordCount());
    return seen;
  }
};

TEST_F(AccessorRestartTest, ARestartedAccessorIsAFreshOne) {
  auto used = NewAccessor();
  Use(*used);
  const int32_t listeners = FTable->GetListenerCount();
  ASSERT_TRUE(used->Restart(false));
  EXPECT_EQ(FTable->GetListenerCount(), listeners - 1);
  ASSERT_TRUE(used->Restart(true));
  EXPECT_EQ(FTable->GetListenerCount(), listeners);
  auto fresh = NewAccessor();
  EXPECT_EQ(Seen(*used), Seen(*fresh));
  // Used again, it stops listening as it is, and a restart takes it up.
  Use(*used);
  const int32_t listening = FTable->GetListenerCount();
  ASSERT_TRUE(used->StopListening());
  EXPECT_EQ(FTable->GetListenerCount(), listening - 1);
  ASSERT_TRUE(used->Restart(true));
  EXPECT_EQ(FTable->GetListenerCount(), listening);
  EXPECT_EQ(Seen(*used), Seen(*NewAccessor()));
  // Both on the index again: the same steps.
  for (TKdbAccessor* accessor : {used.get(), fresh.get()}) {
    ASSERT_TRUE(accessor->Restart(true));
    ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
  }
  EXPECT_EQ(Seen(*used), Seen(*fresh));
}

TEST_F(AccessorRestartTest, AnAccessorNotAtRestIsNotRestarted) {
  struct TCase {
    const char* Name;
    std::function<void(TKdbAccessor&)> Make, Undo;
  };
  const TCase cases[] = {
      {"editing", [](TKdbAccessor& a) {
         ASSERT_EQ(a.First(), 0);
         ASSERT_EQ(a.ModifyRecord(), 0);
       },
       [](TKdbAccessor& a) { a.Cancel(); }},
      {"inserting", [](TKdbAccessor& a) { ASSERT_EQ(a.NewRecord(), 0); }, [](TKdbAccessor& a) { a.Cancel(); }},
      {"marks", [](TKdbAccessor& a) { a.Marks().Add(3); }, [](TKdbAccessor& a) { a.Marks().Clear(); }},
      {"an owner event", [](TKdbAccessor& a) { a.OnChange = [] {}; }, [](TKdbAccessor& a) { a.OnChange = nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto accessor = NewAccessor();
    ASSERT_EQ(accessor->SetAccessPath(KdbAccessIndex, FTable->SysPrimarySlot()), 0);
    c.Make(*accessor);
    const int32_t listeners = FTable->GetListenerCount();
    const uint8_t state = accessor->State();
    EXPECT_FALSE(accessor->Restart(false));
    EXPECT_FALSE(accessor->StopListening());
    EXPECT_EQ(FTable->GetListenerCount(), listeners);
    EXPECT_EQ(accessor->State(), state);
    EXPECT_EQ(accessor->AccessMode(), KdbAccessIndex);
    c.Undo(*accessor);
    EXPECT_TRUE(accessor->Restart(true));
    EXPECT_EQ(accessor->AccessMode(), KdbAccessRecordOrder);
  }
}

TEST_F(AccessorRestartTest, AnAccessorThatStoppedListeningLeavesItsTableClosable) {
  auto accessor = NewAccessor();
  ASSERT_EQ(accessor->First(), 0);
  EXPECT_EQ(FSession->CanCloseRelation(1), -KdbErrorTableStillUsed);
  ASSERT_TRUE(accessor->Restart(false));
  EXPECT_EQ(FSession->CanCloseRelation(1), 0);
  // One that only stopped listening leaves it closable too.
  auto stopped = NewAccessor();
  ASSERT_EQ(stopped->Last(), 0);
  EXPECT_EQ(FSession->CanCloseRelation(1), -KdbErrorTableStillUsed);
  ASSERT_TRUE(stopped->StopListening());
  EXPECT_EQ(FSession->CanCloseRelation(1), 0);
  ASSERT_GE(FSession->CloseRelation(1, false, true), 0);
  // The relation is gone: no restart, and freeing it touches nothing.
  EXPECT_FALSE(accessor->Restart(true));
  EXPECT_FALSE(stopped->StopListening());
  EXPECT_FALSE(stopped->Restart(true));
  stopped.reset();
  accessor.reset();
}

}  // namespace
