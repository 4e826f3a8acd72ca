/*
 * Exercises how a relation finds, opens, builds, searches and drops its indexes, with real index
 * files in a temporary directory. The fixture joins the services, a file system rooted in that
 * directory and a column registry, and Customers makes filled relations on top of them. Relations
 * made in one test share the directory, so an index file written through one can be opened,
 * refused or damaged for the next. Fields such as WriteLockResult and hooks such as OnReadRecord
 * force refused locks and watch the reads, while the depth counters show that locks were given
 * back. Calls that yield a slot return it as zero or more, and failures are negative codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/Memory.h"
#include "foundation/OSFileSystem.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"
#include "storage/tests/support/CountingFileSystem.h"
#include "storage/tests/support/SignallingClock.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Each part is a field number, a key length in bytes and a type. A string key is one byte longer
// than its column is declared: Name has 20 characters and a part of 21, Ort has 10 and a part of
// 11.
const TKdbIndexDef ById = IndexDefOf({{1, 4, ctRecordId}});
const TKdbIndexDef ByName = IndexDefOf({{2, 21, ctString}});
const TKdbIndexDef ByTown = IndexDefOf({{3, 11, ctString}});

struct TCustomer {
  const char* Name;
  const char* Town;
};

// The bytes of a file as the disk has them; empty when there is none.
std::string DiskBytes(const std::string& Path) { return ReadTestFile(Path); }

// Members are destroyed in reverse order of declaration, so Relations, declared last, goes first,
// while the services, the file system and the directory it works with still exist. Keep it last
// when adding members.
class RelationIndexTest : public ::testing::Test {
protected:
  RelationIndexTest() {
    Fs.SetRootDir(Dir.Path());
    Services.SetDatabaseFileSystem(&Fs);
    Services.CreateCoderAndSolver();
    // These entries describe table 1 and must agree with the columns Customers adds, in number,
    // length and type. Customers gives its relation table number 1 to match, and definition texts
    // such as "Ort, -Name" use these column names.
    Core.Core().AddColumn(1, "Id", 1, 4, ctRecordId);
    Core.Core().AddColumn(1, "Name", 2, 21, ctString);
    Core.Core().AddColumn(1, "Ort", 3, 11, ctString);
  }

  // Kunden: Id (RecordId), Name (String 20), Ort (String 10), table 1 of
  // the session, with a record per row (RecordIds from 1).
  TTestRelation& Customers(int16_t Level, std::initializer_list<TCustomer> Rows, uint16_t Flags = KdbOpenEverything) {
    // The vector holds pointers, so a reference returned earlier stays valid when a later call
    // makes the vector grow. Each call adds another relation named Kunden.dat with its own
    // records, but with the same directory for index files.
    Relations.push_back(std::make_unique<TTestRelation>(Services, Level, "Kunden.dat"));
    TTestRelation& r = *Relations.back();
    r.AddColumn(ctRecordId, "Id");
    r.AddColumn(ctString, "Name", 0, 20);
    r.AddColumn(ctString, "Ort", 0, 10);
    EXPECT_EQ(r.Open(Flags), 0);
    r.SetTableNo(1);
    for (const TCustomer& row : Rows) Append(r, row.Name, row.Town);
    return r;
  }

  // Fills the relation's own record buffer and appends it. InitRecord comes first so that nothing
  // of the previous row remains, then the record gets its id in column 1 and the texts in columns
  // 2 and 3.
  static void Append(TTestRelation& R, const std::string& Name, const std::string& Town) {
    R.InitRecord(R.RecordBuffer());
    R.AssignRecordId(R.RecordBuffer());
    R.SetString(R.RecordBuffer(), 2, Name, false);
    R.SetString(R.RecordBuffer(), 3, Town, false);
    R.AppendBuffer();
  }

  // The record numbers in the order of the index in Slot.
  static std::vector<int32_t> Walk(TKdbRelation& R, int32_t Slot) {
    std::vector<int32_t> order;
    TKdbIndexKey key;
    // The loop ends on any result but 0, so an error in the middle looks like the end of the
    // index. Callers notice it because they compare the whole list of record numbers.
    for (TKdbResult found = R.FirstKey(Slot, key); found == 0; found = R.NextKey(Slot, key))
      order.push_back(KeyRecNo(key));
    return order;
  }

  std::string Error() { return Services.GetErrorMessage(); }

  TTestLanguageCoreScope Core;
  TTempDir Dir;
  TcvOSFileSystem Fs;
  TKdbServices Services{1};
  std::vector<std::unique_ptr<TTestRelation>> Relations;
};

// ---------------------------------------------------------------------------
// Slots

TEST_F(RelationIndexTest, ReferencesMapToSlotsAfterTheSystemIndexes) {
  TTestRelation& r = Customers(4, {});
  // User references count from 1 and start behind the highest system slot: with system slots 0 and
  // 1, reference 2 is slot 3; with none it is slot 1; with a primary index in slot 2, reference 1
  // is slot 3. Reference 0 gives -1, which differs from KdbNoIndexSlot, the answer for a system
  // index that is not there or a reference out of range.
  struct Case {
    uint8_t Inr, Id, Primary;
    int32_t Ref, Slot;
  } cases[] = {
      {0, 1, KdbNoIndexSlot, 2, 3},
      {KdbNoIndexSlot, KdbNoIndexSlot, KdbNoIndexSlot, 2, 1},
      {0, 1, 2, 1, 3},
      {0, 1, KdbNoIndexSlot, 0, -1},
      {0, 1, KdbNoIndexSlot, KdbSysIdRef, 1},
      {0, 1, KdbNoIndexSlot, KdbSysPrimaryRef, KdbNoIndexSlot},
      {0, 1, KdbNoIndexSlot, -4, KdbNoIndexSlot},
      {0, 1, KdbNoIndexSlot, 50, KdbNoIndexSlot},
  };
  for (const Case& c : cases) {
    r.SetSystemIndexSlots(c.Inr, c.Id, c.Primary);
    EXPECT_EQ(r.MapIndexNo(c.Ref), c.Slot) << "Ref " << c.Ref;
  }
}

// An index put into a slot opens on its first use; a name finds its slot.
TEST_F(RelationIndexTest, IndexesOpenOnDemand) {
  // The first relation exists to leave an index file on the disk. The second has the same rows, so
  // the record numbers in that file fit its records too.
  TTestRelation& maker = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}, {"Zorn", "Aachen"}});
  ASSERT_EQ(maker.CreateIndex("Name", ByName, nullptr, 0, false), 0);

  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}, {"Zorn", "Aachen"}});
  EXPECT_EQ(r.OpenIndex("Name"), 0);
  EXPECT_EQ(r.HighestIndexSlot(), 0);
  // OpenIndex has given the index a slot, but the file stays closed until a key is asked for, here
  // by Walk.
  EXPECT_FALSE(r.GetIndexFile(0)->IsOpen());
  EXPECT_EQ(r.GetIndexNo("NAME"), 0);
  EXPECT_EQ(r.GetIndexNo("Ort"), -6);
  // By name the order is Adam (2), Meier (1), Zorn (3). LastKey below therefore gives record 3,
  // and PriorKey steps back from there to record 1.
  EXPECT_EQ(Walk(r, 0), (std::vector<int32_t>{2, 1, 3}));
  TKdbIndexKey key;
  EXPECT_EQ(r.LastKey(0, key), 0);
  EXPECT_EQ(KeyRecNo(key), 3);
  EXPECT_EQ(r.PriorKey(0, key), 0);
  EXPECT_EQ(KeyRecNo(key), 1);
  EXPECT_EQ(r.ReadDepth, 0);

  // A refused read lock must come back to the caller with its own code, and not as an empty index
  // or a missing key.
  r.ReadLockResult = -104;
  EXPECT_EQ(r.FirstKey(0, key), -104);
  r.ReadLockResult = 0;
  // A slot without an index has no name to report, so the message shows the slot number after a #
  // sign.
  EXPECT_EQ(r.FirstKey(7, key), -6);
  EXPECT_EQ(Error(), "Index \"#7\" nicht vorhanden");
}

// Below level 4 index names carry their extension.
TEST_F(RelationIndexTest, OldLevelNamesGetTheirExtension) {
  TTestRelation& r = Customers(3, {{"Meier", "Berlin"}});
  ASSERT_EQ(r.CreateIndex("Name", ByName, nullptr, 0, false), 0);
  // The index file at this level has no relation prefix: it is Name.ind, where level 4 makes
  // Kunden!Name.ind. Lookups accept the name with or without the extension and in any mix of upper
  // and lower case.
  EXPECT_EQ(r.GetIndexFile(0)->GetIndexName(), "Name.ind");
  EXPECT_EQ(r.GetIndexNo("name"), 0);
  EXPECT_EQ(r.GetIndexNo("Name.IND"), 0);
  EXPECT_TRUE(Fs.FileExists("Name.ind"));
}

// An index that cannot be used is reported and stays defective; a user
// index is never made up from the records.
TEST_F(RelationIndexTest, UnusableIndexesAreReported) {
  TTestRelation& maker = Customers(4, {{"Meier", "Berlin"}});
  ASSERT_EQ(maker.CreateIndex("Name", ByName, nullptr, 0, false), 0);

  Relations.push_back(std::make_unique<TTestRelation>(Services, 4, "Kunden.dat"));
  TTestRelation& other = *Relations.back();
  other.AddColumn(ctRecordId, "Id");
  // Name is a string in the stored index but a number in this relation, so the definition in the
  // file does not fit the columns. OpenIndex still succeeds, and the mismatch shows when
  // CheckIndexOpen opens the file.
  other.AddColumn(ctLongInt, "Name");
  other.OpenForTest();
  ASSERT_EQ(other.OpenIndex("Name"), 0);
  EXPECT_FALSE(other.CheckIndexOpen(0, true));
  EXPECT_EQ(Error(), Utf8ToAnsi("Fehlerhafte Definition für Index \"Name\""));
  TKdbIndexKey key;
  // The failure is remembered with the index: the next access reports it as defective with -95
  // instead of the definition error.
  EXPECT_EQ(other.FirstKey(0, key), -95);
  EXPECT_EQ(Error(), Utf8ToAnsi("Index \"Name\" ist defekt und muss gelöscht werden"));

  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}});
  // A name without a file also gets a slot, since nothing is looked up on the disk yet. Clearing
  // the error afterwards makes the check of ErrorCode cover the CheckIndexOpen call alone.
  ASSERT_EQ(r.OpenIndex("Fehlt"), 0);
  Services.ClearError();
  EXPECT_FALSE(r.CheckIndexOpen(0, false));
  EXPECT_EQ(Services.ErrorCode(), 0) << "nothing reported without Report";
  EXPECT_EQ(r.FirstKey(0, key), -95);
  EXPECT_FALSE(Fs.FileExists("Kunden!Fehlt.ind"));
  EXPECT_EQ(r.RecordsRead, 0);
}

// ---------------------------------------------------------------------------
// System indexes

// A missing or damaged system index is built again from the records, under
// the write lock; one that cannot get the lock is tried again later.
TEST_F(RelationIndexTest, MissingOrDamagedSystemIndexIsBuiltAgain) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  // AssignIndex gives slot 0 a name and a definition but leaves no file behind, which is the
  // missing index this test needs. SetSystemIndexSlots then declares slot 0 to be the id index.
  r.AssignIndex(0, "sys_Id", ByName);
  r.SetSystemIndexSlots(KdbNoIndexSlot, 0, KdbNoIndexSlot);
  int32_t readsUnlocked = 0;
  // Counts records read while no write lock is held. The count has to stay 0, because a record
  // changed during an unlocked build could end up with a wrong key.
  r.OnReadRecord = [&](int32_t) { readsUnlocked += r.WriteDepth == 0 ? 1 : 0; };

  r.WriteLockResult = -104;
  EXPECT_FALSE(r.CheckIndexOpen(0, true));
  EXPECT_FALSE(Fs.FileExists("Kunden!sys_Id.ind"));
  EXPECT_FALSE(r.GetIndexFile(0)->OpenFailed()) << "a refused lock leaves it to be tried again";
  r.WriteLockResult = 0;

  EXPECT_TRUE(r.CheckIndexOpen(0, true));
  EXPECT_EQ(readsUnlocked, 0);
  // Two records and two reads: the build goes through the relation once, and the refused attempt
  // before it read nothing.
  EXPECT_EQ(r.RecordsRead, 2);
  EXPECT_EQ(Walk(r, 0), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(r.WriteDepth, 0);
  EXPECT_EQ(r.ReadDepth, 0);
  int32_t found = 0;
  // The text is lower case and the record holds "Adam", so the search through the id index ignores
  // case.
  EXPECT_EQ(r.FindRecordByIdText(u"adam", found), 2);

  // Damaged: the header's key length no longer fits the tree.
  Relations.clear();
  // Clearing Relations has destroyed the relation behind r, so r must not be used from here on.
  // The file it built stays in the directory and can be changed.
  const std::string path = Dir / "Kunden!sys_Id.ind";
  std::string bytes = DiskBytes(path);
  ASSERT_GT(bytes.size(), 60u);
  // The sum is byte 44 of the file, the same byte that is checked at the end of the test once the
  // index has been rebuilt.
  bytes[30 + 9 + 5] = 0x77;
  WriteTestFile(path, bytes);
  TTestRelation& again = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}, {"Zorn", "Aachen"}});
  again.AssignIndex(0, "sys_Id", ByName);
  EXPECT_TRUE(again.CheckIndexOpen(0, true));
  // Zorn was not among the records when the damaged file was built, so finding record 3 shows that
  // the keys come from a new build and were not taken over from the old file.
  EXPECT_EQ(Walk(again, 0), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(DiskBytes(path)[44], 25) << "the new header reached the disk";
}

// Two programs find the same system index missing: one builds it while the
// other waits for the write lock and then uses that index.
TEST_F(RelationIndexTest, TwoProgramsBuildAMissingSystemIndexOnce) {
  // This clock tells the test when the program first sleeps while waiting for a lock. That is the
  // moment at which the other program may go on building, so the order of events does not depend
  // on real time.
  TSignallingClock clock;
  TTimeSourceScope clockScope(clock);
  // Both programs run this, so they hold equal records and the same definition, and an index built
  // by one is right for the other.
  const auto makeTowns = [](TTestRelation& R) {
    R.AddColumn(ctRecordId, "Id");
    R.AddColumn(ctString, "Name", 0, 20);
    R.OpenForTest();
    for (const char* name : {"Berlin", "Hamburg", "Aachen"}) {
      R.InitRecord(R.RecordBuffer());
      R.AssignRecordId(R.RecordBuffer());
      R.SetString(R.RecordBuffer(), 2, name, false);
      R.AppendBuffer();
    }
    R.AssignIndex(0, "sys_Id", ByName);
    R.SetSystemIndexSlots(KdbNoIndexSlot, 0, KdbNoIndexSlot);
  };
  const std::string dir = Dir.Path();
  // The child stops at fixed points and waits for a message at each: before it asks for the write
  // lock, at its first record read and after the build. The two flags make each hook act once,
  // since a second Send without a partner would leave both programs waiting for each other.
  TChildProcess other([&](TChildProcess& Self) {
    TKdbServices services(2);
    TcvOSFileSystem fs;
    fs.SetRootDir(dir);
    services.SetDatabaseFileSystem(&fs);
    TTestRelation r(services, 4, "Orte.dat");
    makeTowns(r);
    r.ShareThroughLockFile(fs, "Orte", 2);
    bool asked = false, reading = false;
    r.OnBeginWrite = [&] {
      if (asked) return;
      asked = true;
      Self.Send("missing");
      Self.Receive();
    };
    r.OnReadRecord = [&](int32_t) {
      if (reading) return;
      reading = true;
      Self.Send("building");
      Self.Receive();
    };
    if (Self.Receive() != "go") return 1;
    Self.Send(r.CheckIndexOpen(0, true) ? "built" : "failed");
    // Waits for "exit", so the child keeps its relation and its lock sharing alive until this
    // program has finished its checks.
    Self.Receive();
    return 0;
  });

  TTestRelation r(Services, 4, "Orte.dat");
  makeTowns(r);
  r.ShareThroughLockFile(Fs, "Orte", 1);
  other.Send("go");
  ASSERT_EQ(other.Receive(), "missing") << "the other program found the index missing";
  bool asked = false;
  // Runs when this program has found the index missing but does not yet have the lock. It lets the
  // child go on and returns once the child reads records, so the lock is taken by then and this
  // program has to wait.
  r.OnBeginWrite = [&] {
    if (asked) return;
    asked = true;
    other.Send("go on");
    EXPECT_EQ(other.Receive(), "building");
  };
  // The first sleep proves that this program is waiting. The child may now finish, and the hook
  // returns after "built", so the next try for the lock can succeed and find the index in place.
  clock.OnFirstSleep = [&] {
    other.Send("go on");
    EXPECT_EQ(other.Receive(), "built");
  };
  EXPECT_TRUE(r.CheckIndexOpen(0, true));
  EXPECT_TRUE(asked) << "this program found it missing too";
  EXPECT_GT(clock.Slept(), 0) << "and waited for the other's build";
  EXPECT_EQ(r.RecordsRead, 0) << "then took the index the other program built";
  EXPECT_EQ(Walk(r, 0), (std::vector<int32_t>{3, 1, 2}));
  other.Send("exit");
  EXPECT_EQ(other.Wait(), 0);
}

// ---------------------------------------------------------------------------
// Building

// Keys go in sorted batches of 100 pages' worth, each batch inserted and
// written before the next is read; equal keys of a unique index end the
// build with the batch they came in.
TEST_F(RelationIndexTest, BuildsInSortedBatches) {
  Relations.push_back(std::make_unique<TTestRelation>(Services, 4, "Lang.dat"));
  TTestRelation& r = *Relations.back();
  // Long keys of 201 bytes leave few entries to a page, which keeps a batch smaller than the 4000
  // records.
  r.AddColumn(ctString, "Text", 0, 200);
  r.OpenForTest();
  const TKdbIndexDef byText = IndexDefOf({{1, 201, ctString}});
  constexpr int32_t count = 4000;
  // A fixed seed with unsigned arithmetic, which wraps around by definition, gives the same texts
  // in every run.
  uint32_t seed = 12345;
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    for (int32_t j = 0; j < 6; ++j) {
      seed = seed * 1103515245 + 12345;
      text += char('a' + (seed >> 16) % 26);
    }
    // Six random letters decide the order, and the 150 equal characters behind them make the keys
    // long.
    r.SetString(r.RecordBuffer(), 1, text + std::string(150, 'x'), false);
    r.AppendBuffer();
  }
  std::vector<std::pair<int32_t, int32_t>> progress;
  int32_t firstKeysSeen = -1;
  r.OnReadRecord = [&](int32_t RecNo) {
    // Notes the first record read while the index already holds keys. If a batch is inserted
    // before the next is read, this is the first record of the second batch; if everything were
    // read first, it would stay at -1.
    if (firstKeysSeen < 0 && r.GetIndexFile(0) && r.GetIndexFile(0)->GetKeyCount() > 0) firstKeysSeen = RecNo;
  };
  ASSERT_EQ(r.CreateIndex("Text", byText, [&](int32_t Position, int32_t Total) {
    progress.emplace_back(Position, Total);
    return 0;
  }, 0, false), 0);
  TKdbIndexFile& index = *r.GetIndexFile(0);
  const int32_t batch = 100 * index.Tree().GetMaxEntries();
  ASSERT_LT(batch, count) << "the records fill more than one batch";
  EXPECT_EQ(firstKeysSeen, batch + 1) << "the first batch is in before the second is read";
  EXPECT_EQ(index.GetKeyCount(), count);
  int32_t keys = 0, errors = 0;
  index.Tree().CheckKeyOrder(keys, errors);
  EXPECT_EQ(keys, count);
  EXPECT_EQ(errors, 0);
  std::vector<int32_t> order = Walk(r, 0);
  ASSERT_EQ(order.size(), size_t(count));
  for (size_t i = 1; i < order.size(); ++i) {
    std::string a, b;
    // Record numbers start at 1 and Records at 0, hence the second subtraction. The texts are
    // lower case ASCII letters, so comparing the strings byte by byte gives the order expected of
    // the index.
    r.GetString(r.Records[size_t(order[i - 1] - 1)], 1, a);
    r.GetString(r.Records[size_t(order[i] - 1)], 1, b);
    ASSERT_LE(a, b) << i;
  }
  ASSERT_GE(progress.size(), 2u);
  // The total is twice the record count, here 8000, and the last call reports it in full. The
  // calls never go backwards, and at most 104 of them are made for 4000 records, so a caller is
  // not called for every record.
  EXPECT_EQ(progress.front(), std::make_pair(0, 2 * count));
  EXPECT_EQ(progress.back(), std::make_pair(2 * count, 2 * count));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].first, progress[i].first);
  EXPECT_LE(progress.size(), 104u);
  // On the disk: the header's key count.
  const std::string bytes = DiskBytes(Dir / "Lang!Text.ind");
  // The key count is a 32-bit number at offset 30, so the file must reach at least to byte 34
  // before it is read.
  ASSERT_GT(bytes.size(), 34u);
  EXPECT_EQ(TcvMemory::ReadInt32(bytes.data(), 30), count);

  // A unique index over records 1 and 2 of equal text stops after the first batch.
  std::vector<uint8_t> second = r.Records[1];
  r.Records[0] = second;
  r.OnReadRecord = nullptr;
  const int32_t readBefore = r.RecordsRead;
  EXPECT_EQ(r.CreateIndex("Eindeutig", byText, nullptr, 0, true), -30);
  // The equal keys are records 1 and 2, yet a full batch is read: duplicates show up when the
  // batch is sorted and inserted, not while reading. No record of the second batch is touched.
  EXPECT_EQ(r.RecordsRead - readBefore, batch);
  EXPECT_EQ(r.GetIndexNo("Eindeutig"), -6);
  EXPECT_FALSE(Fs.FileExists("Lang!Eindeutig.ind"));
}

// An index over no records is made, written to the disk and reports
// (0, 0) twice.
TEST_F(RelationIndexTest, EmptyRelationBuildsAnEmptyIndex) {
  TTestRelation& r = Customers(4, {});
  std::vector<std::pair<int32_t, int32_t>> progress;
  ASSERT_EQ(r.CreateIndex("Name", ByName, [&](int32_t Position, int32_t Total) {
    progress.emplace_back(Position, Total);
    return 0;
  }, 0, false), 0);
  EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 0}}));
  const std::string bytes = DiskBytes(Dir / "Kunden!Name.ind");
  ASSERT_GE(bytes.size(), 4096u) << "the new index reached the disk";
  EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), 4), "AF 37 E5 00");
  EXPECT_EQ(TcvMemory::ReadInt32(bytes.data(), 30), 0);
  EXPECT_EQ(r.IndexListChanges, 1);
  TKdbIndexKey key;
  // 1 means that there is no key, which is different from the negative error codes.
  EXPECT_EQ(r.FirstKey(0, key), 1);
}

// A failed creation leaves neither slot nor file, and says why.
TEST_F(RelationIndexTest, FailedCreationsLeaveNothingBehind) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}, {"meier", "Aachen"}});
  // The three towns differ, so a unique index on Ort can be built. "Meier" and "meier" are the
  // same key, so a unique one on Name fails with -30.
  ASSERT_EQ(r.CreateIndex("Ort", ByTown, nullptr, 0, true), 0);
  EXPECT_EQ(r.CreateIndex("Name", ByName, nullptr, 0, true), -30);
  EXPECT_EQ(Error(), Utf8ToAnsi("Datensätze müssen bezüglich \"Name\" eindeutig sein"));
  EXPECT_EQ(r.GetIndexNo("Name"), -6);
  EXPECT_EQ(r.HighestIndexSlot(), 0);
  EXPECT_EQ(r.FindFreeIndexSlot(), 1);
  EXPECT_FALSE(Fs.FileExists("Kunden!Name.ind"));
  EXPECT_EQ(r.WriteDepth, 0);

  EXPECT_EQ(r.CreateIndex("Leer", TKdbIndexDef{}, nullptr, 0, false), -98);
  EXPECT_EQ(Error(), "Fehlerhafte Indexdefinition \"Leer\"");
  // The name alone decides: "Ort" is taken although the definition asked for is another one.
  EXPECT_EQ(r.CreateIndex("Ort", ByName, nullptr, 0, false), -23);
  EXPECT_EQ(Error(), Utf8ToAnsi("Index \"Ort\" bereits geöffnet"));
  EXPECT_EQ(r.CreateIndex("a/b", ByName, nullptr, 0, false), -26);

  r.WriteLockResult = -104;
  EXPECT_EQ(r.CreateIndex("Name", ByName, nullptr, 0, false), -104);
  // Building an existing index again needs the write lock just as creating one does, and it passes
  // on the same refusal.
  EXPECT_EQ(r.BuildIndex(0, 0, nullptr, true), -104);
  EXPECT_EQ(Services.ErrorArg(), "Kunden") << "a refused build names the relation";
  r.WriteLockResult = 0;
  EXPECT_EQ(r.FindFreeIndexSlot(), 1);

  // Below level 4 the header holds 9 fields of a unique index.
  TTestRelation& old = Customers(3, {{"Meier", "Berlin"}});
  TKdbIndexDef tenFields{};
  // Ten parts, numbered 0 to 9, is one more than the nine that fit. The same column may be
  // repeated, as the test is about the number of parts.
  for (int32_t i = 0; i < 10; ++i) SetIndexDefField(tenFields, i, 1, 4, ctRecordId);
  EXPECT_EQ(old.CreateIndex("Zehn", tenFields, nullptr, 0, true), -61);
  EXPECT_EQ(Services.ErrorCode(), -61);
  EXPECT_EQ(old.GetIndexFile(0), nullptr);
  EXPECT_FALSE(Fs.FileExists("Zehn.ind"));
}

// At level 3 a relation has 15 index slots, 0 to 14. When they are full, creating or opening
// another gives -67, unless one of them holds a temporary index that can be dropped.
TEST_F(RelationIndexTest, SixteenthIndexAtLevel3) {
  TTestRelation& r = Customers(3, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  for (int32_t i = 1; i <= 15; ++i) ASSERT_EQ(r.CreateIndex("I" + std::to_string(i), ByName, nullptr, 0, false), i - 1);
  EXPECT_EQ(r.FindFreeIndexSlot(), KdbNoIndexSlot);
  EXPECT_EQ(r.CreateIndex("I16", ByName, nullptr, 0, false), -67);
  EXPECT_EQ(Error(), Utf8ToAnsi("Die Anzahl der Index überschreitet das Maximum"));
  EXPECT_FALSE(Fs.FileExists("I16.ind"));
  EXPECT_EQ(r.OpenIndex("I16"), -67);

  // A temporary index gives way.
  ASSERT_EQ(r.DropIndex(14), 0);
  // The temporary index takes the freed slot 14. Creating I16 then finds no free slot, drops the
  // temporary index together with its file and uses slot 14 itself.
  ASSERT_EQ(r.CreateTempIndex(ByTown, false), 14);
  EXPECT_EQ(r.GetIndexFile(14)->GetIndexName(), "Kunden.$01");
  EXPECT_EQ(r.CreateIndex("I16", ByName, nullptr, 0, false), 14);
  EXPECT_EQ(r.RemovedIndexes, std::vector<int32_t>{14});
  EXPECT_FALSE(Fs.FileExists("Kunden.$01"));
}

// An index name whose file exists is refused and the file left alone;
// temporary names move on to the next.
TEST_F(RelationIndexTest, ExistingFilesAreLeftAlone) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}});
  WriteTestFile(Dir / "Kunden!tmp001.ind", "fremd");
  EXPECT_EQ(r.CreateIndex("tmp001", ByName, nullptr, 0, false), -22);
  EXPECT_EQ(Error(), "Indexdatei \"Kunden!tmp001.ind\" existiert bereits");
  EXPECT_EQ(DiskBytes(Dir / "Kunden!tmp001.ind"), "fremd");
  // tmp001 is taken by the foreign file, so the temporary index becomes tmp002. It still gets slot
  // 0, because the refused creation above did not use one up.
  EXPECT_EQ(r.CreateTempIndex(ByName, false), 0);
  EXPECT_EQ(r.GetIndexFile(0)->GetIndexName(), "tmp002");
  // CreateTempIndex does not look for an index that would serve already: the same definition gives
  // a second index in the next slot.
  EXPECT_EQ(r.CreateTempIndex(ByName, false), 1);
  EXPECT_EQ(r.GetIndexFile(1)->GetIndexName(), "tmp003");

  // Without index rights only temporary indexes.
  TTestRelation& reader = Customers(4, {{"Meier", "Berlin"}}, KdbOpenModify);
  EXPECT_EQ(reader.CreateIndex("Name", ByName, nullptr, 0, false), -149);
  EXPECT_EQ(Error(), "Kein Recht, einen Index zu erstellen");
  EXPECT_EQ(reader.CreateTempIndex(ByTown, false), 0);
}

// A minus sign before a column in a definition text means descending order. The order of the
// columns is the order of the key parts, so "Ort, -Name" sorts by town first.
TEST_F(RelationIndexTest, IndexesFromTextsAndRebuilds) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  ASSERT_EQ(r.CreateIndexFromText("NameOrt", u"Ort, -Name", nullptr, 0, false), 0);
  EXPECT_EQ(r.GetIndexDefText(0, true, 0, false), "Ort, -Name");
  Append(r, "Zorn", "Aachen");
  EXPECT_EQ(Walk(r, 0), (std::vector<int32_t>{3, 1, 2}));
  // Writing into Records goes past the index, which still has the old key for record 3 until
  // BuildIndex reads the records again. Records 1 and 3 are then equal and follow each other by
  // record number, before Hamburg in record 2.
  r.Records[2] = r.Records[0];
  ASSERT_EQ(r.BuildIndex(0, 0, nullptr, true), 0);
  EXPECT_EQ(Walk(r, 0), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(r.CreateIndexFromText("Falsch", u"Unbekannt", nullptr, 0, false), -98);

  TTestRelation& old = Customers(3, {});
  EXPECT_EQ(old.CreateIndexFromText("Viele", u"Id, Id, Id, Id, Id, Id, Id, Id, Id, Id, Id", nullptr, 0, false), -61);
}

// ---------------------------------------------------------------------------
// Dropping

class RefusingListener : public TTestListener {
public:
  // Objects to one slot and allows the others. With Needed at -1 no slot matches, so nothing is
  // refused.
  void CanRemoveIndex(int32_t Slot, bool& Allowed) override { Allowed = Slot != Needed; }
  int32_t Needed = -1;
};

// System indexes are refused with -34 whatever the rights are. User indexes also need index
// rights, temporary ones do not, and a listener that still needs an index stops its removal with
// -116.
TEST_F(RelationIndexTest, WhichIndexesMayBeDropped) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}});
  r.SetIndex(0, ByName, "sys_Id");
  r.SetIndex(1, ByTown, "Ort");
  ASSERT_EQ(r.CreateTempIndex(ByName, false), 2);
  RefusingListener listener;
  r.AddListener(&listener);
  struct Case {
    uint16_t Flags;
    int32_t Needed;
    TKdbResult Sys, User, Temp;
  } cases[] = {
      {KdbOpenEverything, -1, -34, 0, 0},
      {KdbOpenModify, -1, -34, -34, 0},
      {KdbOpenEverything, 2, -34, 0, -116},
  };
  for (const Case& c : cases) {
    r.SetFlags(c.Flags);
    listener.Needed = c.Needed;
    EXPECT_EQ(r.CanDropIndex(0), c.Sys);
    EXPECT_EQ(r.CanDropIndex(1), c.User);
    EXPECT_EQ(r.CanDropIndex(2), c.Temp);
  }
  EXPECT_EQ(r.CanDropIndex(3), -6);
  // The listener is a local of this test, while the relation lives on in the fixture, so it has to
  // be taken off before it goes out of scope.
  r.RemoveListener(&listener);
}

// Temporary indexes and defective system indexes go, from the top slot
// down; the system slots follow the slots that moved.
TEST_F(RelationIndexTest, DropTemporaryIndexes) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  r.SetIndex(0, ById, "sys_Inr");
  r.SetIndex(1, ByName, "sys_Id");
  r.SetIndex(2, ByTown, "Ort");
  ASSERT_EQ(r.CreateTempIndex(ByName, false), 3);
  r.SetIndex(4, ById, "sys_Primary");
  ASSERT_EQ(r.CreateTempIndex(ByTown, false), 5);
  r.SetSystemIndexSlots(0, 1, 4);
  // Marks sys_Id as defective, so it is dropped along with the temporary indexes, while the intact
  // sys_Inr and sys_Primary stay.
  r.GetIndexFile(1)->SetOpenFailed(true);

  r.ExclusiveResult = -104;
  // Without exclusive access nothing is removed, and all six indexes are still there afterwards.
  EXPECT_FALSE(r.DropTemporaryIndexes());
  EXPECT_EQ(r.HighestIndexSlot(), 5);
  r.ExclusiveResult = 0;

  EXPECT_TRUE(r.DropTemporaryIndexes());
  // Going from the top down keeps the lower slot numbers valid while slots close up. Dropping 5, 3
  // and 1 moves Ort from 2 to 1 and sys_Primary from 4 to 3 and then to 2.
  EXPECT_EQ(r.RemovedIndexes, (std::vector<int32_t>{5, 3, 1}));
  EXPECT_EQ(r.ExclusiveDepth, 0);
  EXPECT_EQ(r.HighestIndexSlot(), 2);
  EXPECT_EQ(r.GetIndexFile(1)->GetIndexName(), "Ort");
  EXPECT_EQ(r.GetIndexFile(2)->GetIndexName(), "sys_Primary");
  EXPECT_EQ(r.SysInrSlot(), 0);
  EXPECT_EQ(r.SysIdSlot(), KdbNoIndexSlot);
  EXPECT_EQ(r.SysPrimarySlot(), 2);
  // The highest system slot is now 2, so the first user reference gives 3, although the user index
  // Ort sits in slot 1.
  EXPECT_EQ(r.MapIndexNo(1), 3);
  for (const char* name : {"Kunden!tmp001.ind", "Kunden!tmp002.ind", "Kunden!sys_Id.ind"})
    EXPECT_FALSE(Fs.FileExists(name)) << name;
  EXPECT_TRUE(Fs.FileExists("Kunden!Ort.ind"));
  EXPECT_FALSE(r.DropTemporaryIndexes()) << "nothing left to drop";
}

// ---------------------------------------------------------------------------
// Finding indexes

TEST_F(RelationIndexTest, IndexesThatServeADefinition) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  r.SetIndex(0, IndexDefOf({{2, 21, ctString}, {3, 11, ctString}}), "NameOrt");
  r.SetIndex(1, ByTown, "Ort");
  // The bit 0x8000 in the field number marks a descending part, so this is the index that the text
  // "-Name" finds.
  r.SetIndex(2, IndexDefOf({{0x8002, 21, ctString}}), "NameAb");
  // An inexact match accepts an index that begins with the wanted parts, so Name is served by
  // NameOrt. A shortened part serves if it is the last of the index: 5 bytes of Ort match slots 0
  // and 1, but 10 bytes of Name do not match NameOrt, where Ort follows. A part longer than the
  // indexed one, 12 against 11, does not match either.
  struct Case {
    TKdbIndexDef Wanted;
    bool Exact;
    TKdbResult Slot;
  } cases[] = {
      {ByName, false, 0},
      {ByName, true, -1},
      {IndexDefOf({{2, 21, ctString}, {3, 11, ctString}}), true, 0},
      {IndexDefOf({{2, 21, ctString}, {3, 5, ctString}}), false, 0},
      {IndexDefOf({{2, 21, ctString}, {3, 5, ctString}}), true, -1},
      {IndexDefOf({{2, 10, ctString}}), false, -1},
      {IndexDefOf({{3, 5, ctString}}), false, 1},
      {IndexDefOf({{3, 12, ctString}}), false, -1},
      {IndexDefOf({{0x8002, 21, ctString}}), true, 2},
      {TKdbIndexDef{}, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.FindOrCreateIndex(c.Wanted, c.Exact, false), c.Slot)
        << r.IndexDefToText(c.Wanted, true, 2, false) << (c.Exact ? " exact" : "");

  // A key part list in raw form: the field number in bytes 0 and 1, the length in bytes 2 and 3,
  // the type in byte 4. The parts behind it stay zero.
  TKdbKeyPartList town{};
  TcvMemory::WriteInt16(town.data(), 0, 3);
  TcvMemory::WriteInt16(town.data(), 2, 11);
  town[4] = ctString;
  EXPECT_EQ(r.FindIndexForKeyFields(town, true, false), 1);

  struct TextCase {
    const char16_t* Text;
    int32_t Slot;
  } texts[] = {{u"Ort", 1}, {u"Name", 0}, {u"Name, Ort", 0}, {u"-Name", 2}, {u"Ort, Name", -1}, {u"Unbekannt", -1}};
  for (const TextCase& c : texts) EXPECT_EQ(r.FindIndexByDefText(c.Text), c.Slot) << WideToAnsi(c.Text);

  // None serves: a temporary one is made, unless the relation is read-only.
  const TKdbIndexDef shortName = IndexDefOf({{2, 10, ctString}});
  r.SetFlags(0);
  EXPECT_EQ(r.FindOrCreateIndex(shortName, true, true), -1);
  r.SetFlags(KdbOpenEverything);
  EXPECT_EQ(r.FindOrCreateIndex(shortName, true, true), 3);
  // The second call finds the temporary index made by the first and returns its slot instead of
  // making another.
  EXPECT_EQ(r.FindOrCreateIndex(shortName, true, true), 3);
  EXPECT_EQ(r.GetIndexFile(3)->GetIndexName(), "tmp001");
}

TEST_F(RelationIndexTest, MatchingRecordsByKeyValues) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}});
  r.SetIndex(0, ByName, "Name");
  TKdbBytes buffer = r.RecordBuffer();
  r.SetString(buffer, 2, "ADAM", false);
  EXPECT_EQ(r.FindMatchingRecord(buffer, 0), 2);
  // A key has to match in full apart from case: "ADAM" finds Adam, but "Ada" finds nothing. No
  // match is 0, which cannot be mistaken for a record, as record numbers start at 1.
  r.SetString(buffer, 2, "Ada", false);
  EXPECT_EQ(r.FindMatchingRecord(buffer, 0), 0);
  r.SetString(buffer, 2, "Zorn", false);
  EXPECT_EQ(r.FindMatchingRecord(buffer, 0), 0);
  EXPECT_EQ(r.FindMatchingRecord(buffer, 9), -6);
}

// ---------------------------------------------------------------------------
// Record lists

TEST_F(RelationIndexTest, RecordListsInKeyOrder) {
  TTestRelation& r = Customers(4, {{"Meier", "Berlin"}, {"Adam", "Hamburg"}, {"Zorn", "Berlin"}, {"Kurz", "Aachen"}});
  TKdbBookmarkList list(0);
  for (int32_t recNo : {1, 2, 7, 3, 4}) list.Add(recNo);
  // Delete takes a position, so this removes the 7, for which there is no record. If it were still
  // read, the sort would fail as it does for 99 below.
  list.Delete(2);
  ASSERT_EQ(r.SortBookmarks(u"Ort, -Name", list), 0);
  ASSERT_EQ(list.Count(), 4);
  // Aachen (4) comes first, then Berlin with Zorn (3) before Meier (1) because names descend, and
  // Hamburg (2) last.
  EXPECT_EQ(std::vector<int32_t>({list.GetItem(0), list.GetItem(1), list.GetItem(2), list.GetItem(3)}),
            (std::vector<int32_t>{4, 3, 1, 2}));
  EXPECT_EQ(r.ReadDepth, 0);

  list.Add(99);
  EXPECT_EQ(r.SortBookmarks(u"Name", list), -19);
  EXPECT_EQ(list.Count(), 5) << "a record that cannot be read leaves the list as it was";
  EXPECT_EQ(list.GetItem(0), 4);
  // The list still holds 99, yet the result is -98 and not -19, so the definition text is checked
  // before any record is read.
  EXPECT_EQ(r.SortBookmarks(u"Unbekannt", list), -98);

  r.SetIndex(0, ByName, "Name");
  TKdbBookmarkList ordered(0);
  for (int32_t recNo : {2, 9, 4, 3}) ordered.Add(recNo);
  ordered.Delete(1);
  // The list must already be in the order of the index in the given slot. Without the deleted 9 it
  // reads Adam, Kurz, Zorn, and Meier (1) belongs between Kurz (4) and Zorn (3).
  ASSERT_EQ(r.InsertSortedBookmark(1, ordered, 0), 0);
  ASSERT_EQ(ordered.Size(), 4);
  EXPECT_EQ(std::vector<int32_t>({ordered.GetItem(0), ordered.GetItem(1), ordered.GetItem(2), ordered.GetItem(3)}),
            (std::vector<int32_t>{2, 4, 1, 3}));
  EXPECT_EQ(r.InsertSortedBookmark(1, ordered, 5), -6);
  EXPECT_EQ(ordered.Size(), 4);
}

}  // namespace
