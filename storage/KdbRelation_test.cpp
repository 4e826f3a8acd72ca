/*
 * Tests relations through their public methods on small tables whose records the test class keeps
 * in memory. Most tests add columns, open the relation and work on its record buffer, often
 * checking raw bytes at offsets that follow from the column sizes. Tests of links need more: each
 * relation has to be registered in the shared relation list, and the column must be given the
 * table numbers before a text can lead to another table's records. Settable results such as
 * OpenResult and ReadLockResult play failures, and a ReadDepth of 0 afterwards shows that read
 * locks were released.
 */
#include "storage/KdbRelation.h"

#include <gtest/gtest.h>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "storage/RelationList.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// Used both for Services and for the handles in the relation list, which have to agree for a
// relation to find its linked tables.
constexpr int16_t kSession = 1;

// The definition starts zeroed and only field 0 is set, which makes it an index on a single
// column.
TKdbIndexDef OneField(int32_t Column, int32_t Size, uint8_t Type) {
  TKdbIndexDef def{};
  SetIndexDefField(def, 0, uint16_t(Column), Size, Type);
  return def;
}

std::string ErrorText(TKdbServices& Services) { return Services.GetErrorMessage(); }

class RelationTest : public ::testing::Test {
protected:
  RelationTest() { Services.CreateCoderAndSolver(); }
  // The relation list outlives a test but holds plain pointers to relations that live inside it,
  // so it is emptied before the next test.
  ~RelationTest() override { ResetRelationList(); }

  // Registers R as table TableNo of the session.
  void Register(TTestRelation& R, int16_t TableNo) {
    // Both sides must know the number: the relation itself and the list, where linked columns look
    // it up.
    R.SetTableNo(TableNo);
    GetRelationList().SetRelation(TRelationList::MakeHandle(kSession, TableNo), &R);
  }

  // Orte: Id (RecordId), Name (String 20); sys_Inr in slot 0, sys_Id in
  // slot 1; "Berlin" (id 1), "Hamburg" (id 2).
  void MakeTowns() {
    MakeIdTable(Towns, {"Berlin", "Hamburg"});
    Register(Towns, 2);
  }

  // Towns refers to Services, so it is declared last and destroyed first.
  TTestLanguageCoreScope Core;
  TKdbServices Services{kSession};
  TTestRelation Towns{Services, 4, "/data/Orte.dat"};
};

// ---------------------------------------------------------------------------
// Life

TEST_F(RelationTest, OpenNamesTheRelationAndBaresLinkedTables) {
  // The extension is in capitals to show that .dat is removed in any case.
  TTestRelation r(Services, 4, "/data/Kunden.DAT");
  r.AddColumn(ctRecordId, "Nr");
  r.AddColumn(std::make_unique<TKdbAdlColumnDef>("Ort", 0, ctLink, "/data/Orte.dat"));
  r.AddColumn(std::make_unique<TKdbAdlColumnDef>("Hobbys", 0, ctRelation, "Hobbys.rel"));
  // Column 1 is the only field of this index, so the RecordId column's definition text must come
  // out as its name, "Nr".
  r.IdDefinition = OneField(1, 4, ctRecordId);
  EXPECT_EQ(r.Open(KdbOpenEverything), 0);
  EXPECT_EQ(r.Name(), "Kunden");
  EXPECT_EQ(dynamic_cast<TKdbAdlColumnDef&>(r.GetColumnDef(2)).LinkedTable(), "Orte");
  // Only .dat is removed from a linked table's name, so a link table keeps its .rel.
  EXPECT_EQ(dynamic_cast<TKdbAdlColumnDef&>(r.GetColumnDef(3)).LinkedTable(), "Hobbys.rel");
  EXPECT_EQ(r.RecordIdColumn(), 1);
  EXPECT_EQ(dynamic_cast<TKdbRecordIdColumnDef&>(r.GetColumnDef(1)).IdDefinition(), "Nr");
  // RecordId and Link take 4 bytes each; the Relation column takes none in the record.
  EXPECT_EQ(r.RecordBuffer().size(), 8u);
}

TEST_F(RelationTest, FailedOpenAndFailedCloseLeaveConsistentState) {
  TTestRelation r(Services, 4);
  r.AddColumn(ctLongInt, "No");
  r.OpenResult = -12;
  EXPECT_EQ(r.Open(KdbOpenEverything), -12);
  // A failed open must not leave half a relation behind: neither columns nor a buffer.
  EXPECT_EQ(r.GetColumnCount(), 0);
  EXPECT_TRUE(r.RecordBuffer().empty());

  r.OpenResult = 0;
  r.OpenForTest();
  r.CloseResult = -10;
  EXPECT_EQ(r.Close(), -10);
  // After a failed close the relation still counts as open, so columns and buffer must remain
  // usable and a second Close must work.
  EXPECT_EQ(r.GetColumnCount(), 1) << "a failed close keeps the columns";
  EXPECT_EQ(r.RecordBuffer().size(), 4u);
  r.CloseResult = 0;
  EXPECT_EQ(r.Close(), 0);
  EXPECT_EQ(r.GetColumnCount(), 0);
  EXPECT_TRUE(r.RecordBuffer().empty());
  r.OpenForTest();
  EXPECT_EQ(r.GetColumnCount(), 1) << "a closed relation opens again";
}

TEST_F(RelationTest, PrepareColumnsCollectsCalculationKinds) {
  TTestRelation r(Services, 4);
  r.AddColumn(ctLongInt, "A", KdbColCalculated);
  r.AddColumn(ctLongInt, "B", KdbColCalculated | KdbColCalculation2);
  r.OpenForTest();
  // Without calculations attached no kind counts.
  EXPECT_EQ(r.CalculationKinds(), 0);
  EXPECT_FALSE(r.HasRecordId());
}

// ---------------------------------------------------------------------------
// Listeners

TEST_F(RelationTest, ListenersHearChangesInOrderUnlessSuspended) {
  // Listeners are called in the order they were added, and suspending nests: each call with false
  // needs one with true before notifications flow again.
  TTestRelation r(Services, 4);
  TTestListener a("a"), b("b");
  r.AddListener(&a);
  r.AddListener(&b);
  // Adding the same listener again changes nothing, so the count stays 2 and each event arrives
  // once.
  r.AddListener(&a);
  EXPECT_EQ(r.GetListenerCount(), 2);
  EXPECT_EQ(r.GetListener(1), &b);
  r.NotifyRecordMoved(0, 4);
  r.NotifyRecordModified(3);
  r.NotifyTableEmptied();
  EXPECT_EQ(a.Events, (std::vector<std::string>{"moved 0 4", "modified 3", "emptied"}));
  EXPECT_EQ(b.Events, a.Events);

  a.Events.clear();
  r.SuspendNotifications(false);
  r.SuspendNotifications(false);
  r.NotifyRecordModified(5);
  r.NotifyTableChanged();
  r.SuspendNotifications(true);
  EXPECT_EQ(r.SuspendCount(), 1);
  EXPECT_TRUE(a.Events.empty()) << "the first resume sends nothing, meanwhile notifications are lost";
  // The count goes from 1 to 0 here. One "changed" stands for everything missed, so listeners have
  // to reread the table.
  r.SuspendNotifications(true);
  EXPECT_EQ(a.Events, std::vector<std::string>{"changed"});
  r.SuspendNotifications(true);
  EXPECT_EQ(r.SuspendCount(), 0);
  EXPECT_EQ(a.Events.size(), 1u) << "a resume at 0 sends nothing";
  // The listeners are declared after the relation and are destroyed before it, so they leave while
  // they still exist.
  r.RemoveListener(&a);
  r.RemoveListener(&b);
}

// A listener that leaves while it is told of a change is not called again,
// and the others still are.
TEST_F(RelationTest, ListenerMayRemoveItselfWhileNotified) {
  TTestRelation r(Services, 4);
  struct TLeaving : TTestListener {
    TKdbRelation* Relation = nullptr;
    void TableEmptied() override {
      // The event is recorded before the listener leaves, so the count of 1 below shows that the
      // second notification did not reach it.
      TTestListener::TableEmptied();
      Relation->RemoveListener(this);
    }
  } leaving;
  leaving.Relation = &r;
  TTestListener after("after");
  // The leaving listener comes first on purpose: its removal in mid-round must not make the
  // relation skip the one behind it.
  r.AddListener(&leaving);
  r.AddListener(&after);
  r.NotifyTableEmptied();
  r.NotifyTableEmptied();
  EXPECT_EQ(leaving.Events.size(), 1u);
  EXPECT_EQ(after.Events.size(), 2u);
  EXPECT_EQ(r.GetListenerCount(), 1);
  r.RemoveListener(&after);
}

// ---------------------------------------------------------------------------
// Columns

TEST_F(RelationTest, ColumnsByNameAndNumber) {
  // The names "3a" and "0" look like numbers, to test where a column number ends and a name
  // begins.
  TTestRelation r(Services, 4);
  r.AddColumn(ctLongInt, "Nummer");
  r.AddColumn(ctString, "3a", 0, 10);
  r.AddColumn(ctString, "0", 0, 10);
  r.AddColumn(ctString, Utf8ToAnsi("Straße"), 0, 10);
  r.OpenForTest();
  struct Case {
    // "3" is a number and gives column 3, but "3a" is taken as a name and gives column 2. "0" is
    // no column number, so the column with that name is found. "99" is returned although there are
    // only four columns, so callers have to check the range.
    const char* Text;
    int32_t Column;
  } cases[] = {{"3", 3}, {"3a", 2}, {"0", 3}, {"", 0}, {"99", 99}, {"NUMMER", 1}, {"STRAßE", 4}, {"Num", 0}};
  for (const Case& c : cases) EXPECT_EQ(r.ColumnNoFromText(Utf8ToAnsi(c.Text)), c.Column) << c.Text;
  // With loose names the beginning of a name is enough, but only in the same case.
  Services.SetLooseColumnNames(true);
  EXPECT_EQ(r.ColumnNoFromText("Num"), 1);
  EXPECT_EQ(r.ColumnNoFromText("num"), 0) << "the prefix match is case-sensitive";
  Services.SetCaseSensitiveNames(true);
  EXPECT_EQ(r.FindColumn("NUMMER"), 0);
  EXPECT_EQ(r.FindColumn("Nummer"), 1);
  try {
    // Column numbers run from 1 to the column count. Outside that range an exception is thrown
    // rather than a code returned, for 5 here and for 0 below.
    r.GetColumnDef(5);
    FAIL() << "column 5 of 4";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 83);
  }
  EXPECT_THROW(r.GetColumnType(0), EKdbEngine);
  TKdbFieldSpec info;
  r.GetColumnInfo(2, info);
  EXPECT_EQ(info.ColumnNo(), 2);
  EXPECT_EQ(info.Name(), "3a");
  EXPECT_EQ(info.Length(), 10);
}

// Columns are found through their name keys: the same column as comparing
// every name in order, also where two names are equal but for case, accents
// or a ß, a name is renamed, or the names are compared exactly.
TEST_F(RelationTest, ColumnsAreFoundAsComparingEveryNameFindsThem) {
  // Several names differ only by case, accent or ß, such as "Straße" and "STRASSE", so the tests
  // also settle which of two equal names wins.
  const char* const names[] = {"Nr", "Straße", "STRASSE", "ß", "Größe", "GROSSE", "Müller", "MULLER",
                               "a^b", "é", "è", "Name", "Nme"};
  TTestRelation r(Services, 4);
  for (const char* name : names) r.AddColumn(ctLongInt, Utf8ToAnsi(name));
  r.OpenForTest();
  const char* const texts[] = {"nr", "NR", "strasse", "Strase", "STRAßE", "ß", "sß", "ss", "s", "größe",
                               "GROSSE", "Grosse", "muller", "MÜLLER", "Mueller", "a b", "A^B", "E", "É",
                               "è", "name", "nme", "Nam", "", "x", "Nr "};
  // The yardstick is a plain search from column 1 upwards, so of several equal names the lowest
  // column number counts.
  auto compared = [&](std::string_view Text, bool Exact) {
    for (int32_t i = 1; i <= r.GetColumnCount(); ++i) {
      const std::string& name = r.GetColumnName(i);
      if (Exact ? name == Text : Services.CollateShort(name, Text, 0) == 0) return i;
    }
    return 0;
  };
  int32_t found = 0;
  for (const bool exact : {false, true}) {
    Services.SetCaseSensitiveNames(exact);
    for (const char* text : texts) {
      const std::string ansi = Utf8ToAnsi(text);
      EXPECT_EQ(r.FindColumn(ansi), compared(ansi, exact)) << text << (exact ? " exact" : "");
      // Counts the hits, because the comparison alone would also pass if both searches found
      // nothing at all.
      found += r.FindColumn(ansi) > 0;
    }
  }
  EXPECT_GT(found, 15);
  Services.SetCaseSensitiveNames(false);
  // A renamed column is found by its new name only.
  r.GetColumnDef(12).SetName("Vorname");
  // FindColumn has already been used with the old name, so anything it remembers about names must
  // be renewed by the renaming.
  EXPECT_EQ(r.FindColumn("NAME"), 0);
  EXPECT_EQ(r.FindColumn("VORNAME"), 12);
  // Renaming one column must not disturb the search for the others.
  EXPECT_EQ(r.FindColumn(Utf8ToAnsi("SS")), compared("SS", false));
}

TEST_F(RelationTest, EnumTextsAndValues) {
  TStringList values;
  values.Add("rot");
  values.Add(Utf8ToAnsi("grün"));
  TTestRelation r(Services, 4);
  r.AddColumn(std::make_unique<TKdbEnumColumnDef>("Farbe", 0, ctEnum, values));
  r.AddColumn(ctLongInt, "No");
  r.OpenForTest();
  // Enum values count from 1 in the order of the list. 0 and values behind the last text have no
  // text.
  EXPECT_EQ(r.GetEnumText(1, 2), Utf8ToAnsi("grün"));
  EXPECT_EQ(r.GetEnumText(1, 0), "");
  EXPECT_EQ(r.GetEnumText(1, 3), "");
  EXPECT_EQ(r.EnumValueOf(1, "rot"), 1);
  // Enum texts are compared exactly, unlike column names by default. A column that is not an Enum
  // gives 0 as well.
  EXPECT_EQ(r.EnumValueOf(1, "ROT"), 0);
  EXPECT_EQ(r.EnumValueOf(2, "rot"), 0);
}

// ---------------------------------------------------------------------------
// Record ids

TEST_F(RelationTest, RecordIdsOfBuffersAndRecords) {
  TTestRelation plain(Services, 4);
  plain.AddColumn(ctLongInt, "No");
  plain.OpenForTest();
  // A value other than the expected one shows that a failed GetRecordId overwrites the id as well.
  int32_t id = 7;
  EXPECT_EQ(plain.GetRecordId(plain.RecordBuffer(), id), -1);
  EXPECT_EQ(uint32_t(id), 0x80000000u);
  EXPECT_EQ(plain.SetRecordId(plain.RecordBuffer(), 5), -1);
  EXPECT_EQ(plain.GetRecordIdOfRecord(1), -64);

  MakeTowns();
  EXPECT_EQ(Towns.GetRecordIdOfRecord(2), 2);
  EXPECT_EQ(Towns.GetRecordIdOfRecord(9), -19);
  Towns.ReadLockResult = -104;
  EXPECT_EQ(Towns.GetRecordIdOfRecord(2), -104);
  Towns.ReadLockResult = 0;
  // The lock that failed must not be counted, and the successful reads before it must have
  // released theirs.
  EXPECT_EQ(Towns.ReadDepth, 0);

  TKdbBytes buffer = Towns.RecordBuffer();
  EXPECT_EQ(Towns.SetRecordId(buffer, 0), 0);
  // The result only tells success; the id itself comes back through the argument and may be 0.
  EXPECT_EQ(Towns.GetRecordId(buffer, id), 4);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(Towns.SetRecordId(buffer, 12), 0);
  EXPECT_EQ(Towns.GetRecordId(buffer, id), 4);
  EXPECT_EQ(id, 12);
}

TEST_F(RelationTest, RecordsFoundByIdAndIdText) {
  MakeTowns();
  EXPECT_EQ(Towns.FindRecordNoById(2), 2);
  EXPECT_EQ(Towns.FindRecordNoById(5), 0);
  EXPECT_EQ(Towns.FindRecordNoById(0), 0);

  int32_t found = -1;
  // The search ignores case, and a record found under its very text sets found to 2.
  EXPECT_EQ(Towns.FindRecordByIdText(u"hamburg", found), 2);
  EXPECT_EQ(found, 2);
  // "C" sorts between Berlin and Hamburg, so the next key, Hamburg, is returned and found is 1.
  EXPECT_EQ(Towns.FindRecordByIdText(u"C", found), 2);
  EXPECT_EQ(found, 1) << "the next key";
  // Nothing sorts behind "Zürich", so there is neither a match nor a next record.
  EXPECT_EQ(Towns.FindRecordByIdText(u"Zürich", found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(Towns.ReadDepth, 0);

  // sys_Id without sys_Inr never searches.
  Towns.SetSystemIndexSlots(KdbNoIndexSlot, 1, KdbNoIndexSlot);
  EXPECT_EQ(Towns.FindRecordNoById(2), 0);
  Towns.SetSystemIndexSlots(0, KdbNoIndexSlot, KdbNoIndexSlot);
  // Now the other slot is missing. Searching by id quietly finds nothing, while searching by Id
  // text is an error with a message.
  EXPECT_EQ(Towns.FindRecordNoById(2), 0);
  EXPECT_EQ(Towns.FindRecordByIdText(u"Berlin", found), -64);
  EXPECT_EQ(ErrorText(Services), Utf8ToAnsi("Tabelle enthält keine Auto-Nummer-Spalte"));
}

TEST_F(RelationTest, LinkTextsThroughTheLinkedTable) {
  MakeTowns();
  TTestRelation customers(Services, 4, "Kunden.dat");
  customers.AddColumn(ctLongInt, "No");
  customers.AddColumn(std::make_unique<TKdbAdlColumnDef>("Ort", 0, ctLink, "Orte"));
  customers.OpenForTest();
  Register(customers, 1);
  auto& link = dynamic_cast<TKdbAdlColumnDef&>(customers.GetColumnDef(2));
  std::u16string text;
  // Column 1 is not a link, and the error names the column.
  EXPECT_EQ(customers.GetLinkText(1, 2, text), -162);
  EXPECT_EQ(Services.ErrorArg(), "No");
  EXPECT_EQ(customers.GetLinkText(2, 2, text), -88) << "not resolved yet";
  // Knowing the linked table's name is not enough; the link works only once the column has the
  // number under which the table is registered.
  link.SetLinkedTableNo(2);
  EXPECT_EQ(customers.GetLinkText(2, 2, text), 0);
  EXPECT_EQ(text, u"Hamburg");
}

// ---------------------------------------------------------------------------
// Field values

TEST_F(RelationTest, CharColumnsAsText) {
  TTestRelation r(Services, 1);
  r.AddColumn(ctChar, "C");
  r.OpenForTest();
  TKdbBytes buffer = r.RecordBuffer();
  std::string text;
  EXPECT_TRUE(r.GetString(buffer, 1, text));
  EXPECT_EQ(text, std::string(1, '\0')) << "the byte 0 is still one character";
  // A Char column always holds one character, so an empty text is stored as a blank.
  r.SetString(buffer, 1, "", false);
  EXPECT_EQ(buffer[0], ' ');
  // Only the first character is kept. At table level 1 it is stored in the OEM code page, where
  // the ANSI character E4 is 84, and it is converted back on reading.
  r.SetString(buffer, 1, "\xE4x", false);
  EXPECT_EQ(buffer[0], 0x84) << "OEM below level 2";
  EXPECT_TRUE(r.GetString(buffer, 1, text));
  EXPECT_EQ(text, "\xE4");
}

// Time stamps are NULL by their null byte, or without one when both halves
// are 0.
TEST_F(RelationTest, TimeStampNullRule) {
  TTestRelation r(Services, 3);
  r.AddColumn(ctTimeStamp, "Plain");
  r.AddColumn(ctTimeStamp, "Nullable", KdbColNullable);
  r.OpenForTest();
  TKdbBytes buffer = r.RecordBuffer();
  TKdbTimeStamp stamp;
  EXPECT_FALSE(r.GetTimeStamp(buffer, 1, stamp));
  // Offset 4 is the time half of the first column. With the date still 0, a time of 5 is enough to
  // make the stamp not NULL.
  TcvMemory::WriteInt32(buffer.data(), 4, 5);
  EXPECT_TRUE(r.GetTimeStamp(buffer, 1, stamp));
  EXPECT_EQ(stamp.Time, 5);
  // Here the null byte decides, so both halves may be 0 without the stamp being NULL.
  r.SetTimeStamp(buffer, 2, TKdbTimeStamp(), false);
  EXPECT_TRUE(r.GetTimeStamp(buffer, 2, stamp)) << "a zero stamp that is not NULL";
  TKdbVariant value;
  r.GetAsVariant(buffer, 2, value);
  EXPECT_EQ(value.VType, KdbVtDateTime) << "one NULL rule for time stamps";
}

TEST_F(RelationTest, BlockNumbersAndRawColumns) {
  TTestRelation r(Services, 4);
  r.AddColumn(ctMemo, "M");
  r.AddColumn(ctSmallInt, "S", KdbColNullable);
  r.OpenForTest();
  TKdbBytes buffer = r.RecordBuffer();
  r.SetBlobNo(buffer, 1, 77);
  EXPECT_EQ(r.GetBlobNo(buffer, 1), 77);
  // Block 0 means no memo: the text is emptied and the size is 0, and neither is an error.
  r.SetBlobNo(buffer, 1, 0);
  std::string memo = "x";
  EXPECT_EQ(r.GetMemoText(buffer, 1, memo, false, -1), 0);
  EXPECT_EQ(memo, "");
  EXPECT_EQ(r.GetBlobSizeOf(buffer, 1), 0);
  EXPECT_THROW(r.GetMemoSizeOf(buffer, 1), EcvPreconditionFailed) << "the memo size is always asked for";
  r.SetSmallInt(buffer, 2, 5, false);
  // A SmallInt takes two bytes. The third is there to show that the column's null byte is not
  // copied along.
  uint8_t raw[3] = {9, 9, 9};
  EXPECT_TRUE(r.GetRawColumn(buffer, 2, raw));
  EXPECT_EQ(raw[0], 5);
  EXPECT_EQ(raw[2], 9) << "without the null byte";
  r.SetSmallInt(buffer, 2, 5, true);
  EXPECT_FALSE(r.GetRawColumn(buffer, 2, raw));
}

TEST_F(RelationTest, SetAsVariantStoresByColumnType) {
  // Takes the place of the solver's cast and accepts only real numbers. The integer 300 below is
  // stored all the same, which shows that integers do not go through a cast here.
  Core.Core().Caster = [](TKdbVariant& Dest, const TKdbVariant& Source, bool AllowNull, int32_t TargetType) {
    EXPECT_FALSE(AllowNull);
    EXPECT_EQ(TargetType, KdbVtInteger);
    if (Source.VType != KdbVtReal) return TKdbResult(-44);
    KdbVarSetInt(Dest, false, int64_t(Source.VReal + 0.5));
    return TKdbResult(0);
  };
  TStringList colours;
  colours.Add("rot");
  colours.Add("blau");
  TTestRelation r(Services, 4);
  r.AddColumn(ctSmallInt, "S");
  r.AddColumn(std::make_unique<TKdbEnumColumnDef>("E", KdbColNullable, ctEnum, colours));
  r.AddColumn(ctMemo, "M");
  r.AddColumn(ctString, "T", KdbColNullable, 10);
  r.OpenForTest();
  TKdbBytes buffer = r.RecordBuffer();
  TKdbVariant value;

  KdbVarSetNull(value);
  // Column 1 is not nullable, so NULL is refused by name instead of being stored as 0.
  EXPECT_EQ(r.SetAsVariant(buffer, 1, value), -47);
  EXPECT_EQ(ErrorText(Services), "\"S\" kann keine NULL-Werte aufnehmen");
  EXPECT_EQ(r.SetAsVariant(buffer, 2, value), 0) << "a nullable Enum";
  EXPECT_EQ(r.SetAsVariant(buffer, 4, value), 0);
  // The String starts at 7, after 2 bytes of SmallInt, 1 of Enum and 4 of Memo. It takes 11 bytes
  // itself, so its null byte is at 18, and 0 there means NULL.
  EXPECT_EQ(buffer[7 + 11], 0) << "the String's null byte";

  KdbVarSetInt(value, false, 300);
  EXPECT_EQ(r.SetAsVariant(buffer, 1, value), 0);
  EXPECT_EQ(TcvMemory::ReadInt16(buffer.data(), 0), 300);
  // The cast adds 0.5 and cuts off the fraction: 42.1 becomes 42.
  KdbVarSetReal(value, false, 41.6);
  EXPECT_EQ(r.SetAsVariant(buffer, 1, value), 0) << "cast by the solver";
  EXPECT_EQ(TcvMemory::ReadInt16(buffer.data(), 0), 42);
  KdbVarSetString(value, u"x", false);
  EXPECT_EQ(r.SetAsVariant(buffer, 1, value), -44) << "a failed cast is returned";

  KdbVarSetString(value, u"blau", false);
  EXPECT_EQ(r.SetAsVariant(buffer, 2, value), 0);
  // "blau" is the second text, and an Enum stores its value in a single byte.
  EXPECT_EQ(buffer[2], 2);
  KdbVarSetString(value, u"gelb", false);
  EXPECT_EQ(r.SetAsVariant(buffer, 2, value), -50);
  KdbVarSetInt(value, false, 99);
  // The call succeeds without touching the field, so the memo's block number stays 0.
  EXPECT_EQ(r.SetAsVariant(buffer, 3, value), 0) << "memos are written elsewhere";
  EXPECT_EQ(TcvMemory::ReadInt32(buffer.data(), 3), 0);
  KdbVarSetInt(value, false, 70000);
  // 70000 is an integer and needs no cast, but it does not fit 16 bits. The 42 from before must
  // survive.
  EXPECT_EQ(r.SetAsVariant(buffer, 1, value), -81);
  EXPECT_EQ(TcvMemory::ReadInt16(buffer.data(), 0), 42) << "nothing written";
}

TEST_F(RelationTest, SetAsVariantWithoutSolverIsAClearError) {
  TTestRelation r(Services, 4);
  r.AddColumn(ctSmallInt, "S");
  r.OpenForTest();
  // Only values that need a cast depend on the solver. The real number 1.5 does, since the column
  // holds integers.
  Services.FreeCoderAndSolver();
  TKdbVariant value;
  KdbVarSetReal(value, false, 1.5);
  try {
    r.SetAsVariant(r.RecordBuffer(), 1, value);
    FAIL();
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 187);
  }
}

// A Link given as text points to the record with that Id text, else to the
// next one; after the last key a new record is made.
TEST_F(RelationTest, LinksFromIdTexts) {
  MakeTowns();
  // The id that the next town appended gets, expected below for "Zürich".
  Towns.NextRecordId = 3;
  TTestRelation customers(Services, 4, "Kunden.dat");
  customers.AddColumn(ctRecordId, "Nr");
  customers.AddColumn(std::make_unique<TKdbAdlColumnDef>("Ort", 0, ctLink, "Orte"));
  customers.OpenForTest();
  Register(customers, 1);
  dynamic_cast<TKdbAdlColumnDef&>(customers.GetColumnDef(2)).SetLinkedTableNo(2);
  TKdbBytes buffer = customers.RecordBuffer();
  TKdbVariant value;
  struct Case {
    const char16_t* Text;
    // "C" takes the next town, Hamburg. The first "Zürich" lies behind the last key and appends
    // town 3, and the second finds that record. The empty text stores 0, no link.
    int32_t Id;
  } cases[] = {{u"Hamburg", 2}, {u"berlin", 1}, {u"C", 2}, {u"Zürich", 3}, {u"Zürich", 3}, {u"", 0}};
  for (const Case& c : cases) {
    KdbVarSetString(value, c.Text, false);
    EXPECT_EQ(customers.SetAsVariant(buffer, 2, value), 0);
    EXPECT_EQ(TcvMemory::ReadInt32(buffer.data(), 4), c.Id) << WideToAnsi(c.Text);
  }
  // Two towns and one new one: the second "Zürich" must not append again.
  ASSERT_EQ(Towns.Records.size(), 3u);
  std::string name;
  Towns.GetString(Towns.Records[2], 2, name);
  EXPECT_EQ(name, "Z\xFCrich");
  // An integer is taken as the record id itself, without any search by text.
  KdbVarSetInt(value, false, 2);
  EXPECT_EQ(customers.SetAsVariant(buffer, 2, value), 0);
  EXPECT_EQ(TcvMemory::ReadInt32(buffer.data(), 4), 2);
  EXPECT_EQ(Towns.ReadDepth, 0);
}

// Relation texts add one link per item, each pair once; items without a
// record make one.
TEST_F(RelationTest, RelationLinksFromText) {
  TTestRelation hobbies(Services, 4, "Hobby.dat");
  MakeIdTable(hobbies, {"Lesen"});
  Register(hobbies, 4);

  TTestRelation links(Services, 4, "Hobbys.rel");
  links.AddColumn(std::make_unique<TKdbAdlColumnDef>("O", 0, ctLink, "@"));
  links.AddColumn(std::make_unique<TKdbAdlColumnDef>("P", 0, ctLink, "Hobby"));
  links.OpenForTest();
  TKdbIndexDef pair{};
  SetIndexDefField(pair, 0, 1, 4, ctLink);
  SetIndexDefField(pair, 1, 2, 4, ctLink);
  // Slot 3 is where AddRelationLink looks for the index that keeps a pair from being added twice.
  links.SetIndex(3, pair);
  Register(links, 3);

  TTestRelation customers(Services, 4, "Kunden.dat");
  customers.AddColumn(ctRecordId, "Nr");
  customers.AddColumn(std::make_unique<TKdbAdlColumnDef>("Hobbys", 0, ctRelation, "Hobbys.rel"));
  customers.OpenForTest();
  Register(customers, 1);
  auto& column = dynamic_cast<TKdbAdlColumnDef&>(customers.GetColumnDef(2));
  TKdbBytes buffer = customers.RecordBuffer();
  // Links are stored under the record's own id, so without one none would be added.
  customers.SetRecordId(buffer, 7);
  TKdbVariant value;
  // Blanks, an empty item and a repeated name in other case are all in the text on purpose.
  KdbVarSetString(value, u"  Lesen / Tanzen /  / lesen", false);
  EXPECT_EQ(customers.SetAsVariant(buffer, 2, value), 0);
  EXPECT_TRUE(links.Records.empty()) << "nothing while the link table is not resolved";

  column.SetLinkedTableNo(3);
  column.SetPartnerTableNo(4);
  // "Lesen" has id 1, "Tanzen" is appended as 2, and the blank item is skipped. "lesen" finds id 1
  // again, and the pair 7 and 1 exists already, so two links remain.
  EXPECT_EQ(customers.SetAsVariant(buffer, 2, value), 0);
  ASSERT_EQ(hobbies.Records.size(), 2u);
  ASSERT_EQ(links.Records.size(), 2u);
  // The own id is at offset 0 of a link record and the other record's id at offset 4.
  EXPECT_EQ(TcvMemory::ReadInt32(links.Records[0].data(), 0), 7);
  EXPECT_EQ(TcvMemory::ReadInt32(links.Records[0].data(), 4), 1);
  EXPECT_EQ(TcvMemory::ReadInt32(links.Records[1].data(), 4), 2);
  KdbVarSetString(value, u"Tanzen", false);
  EXPECT_EQ(customers.SetAsVariant(buffer, 2, value), 0);
  EXPECT_EQ(links.Records.size(), 2u) << "links are added once";
}

// ---------------------------------------------------------------------------
// Values as text

TEST_F(RelationTest, TextsIntoColumns) {
  TTestRelation r(Services, 4);
  r.AddColumn(ctDate, "D");
  r.AddColumn(ctSmallInt, "S", KdbColNullable);
  r.AddColumn(ctBoolean, "B");
  r.AddColumn(ctTime, "T");
  r.OpenForTest();
  TKdbBytes buffer = r.RecordBuffer();
  std::string text;
  // Without a date the text falls on day 1 of year 1. A time after noon moves a Date column to day
  // 2, while "11:59" below stays on day 1.
  EXPECT_EQ(r.SetAsText(buffer, 1, false, "12:30"), 0);
  EXPECT_EQ(TcvMemory::ReadInt32(buffer.data(), 0), EncodeKdbDate(1, 1, 2)) << "after noon the next day";
  EXPECT_EQ(r.SetAsText(buffer, 1, false, "11:59"), 0);
  EXPECT_EQ(TcvMemory::ReadInt32(buffer.data(), 0), EncodeKdbDate(1, 1, 1));
  // Halves go to the even neighbour, so 17.5 becomes 18.
  EXPECT_EQ(r.SetAsText(buffer, 2, false, "17.5"), 0);
  EXPECT_EQ(r.GetAsString(buffer, 2, text), 1);
  EXPECT_EQ(text, "18");
  EXPECT_EQ(r.SetAsText(buffer, 2, false, "abc"), -55);
  EXPECT_EQ(Services.ErrorArg(), "abc -> Int16");
  // The refused "abc" must leave the 18 in place, so there is still a text to read.
  EXPECT_EQ(r.GetAsString(buffer, 2, text), 1) << "unchanged";
  EXPECT_EQ(r.SetAsText(buffer, 2, false, "70000"), -55) << "beyond the column";
  // For a number an empty text means NULL, which reads back as an empty text with result 0.
  EXPECT_EQ(r.SetAsText(buffer, 2, false, ""), 0);
  EXPECT_EQ(r.GetAsString(buffer, 2, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(r.SetAsText(buffer, 3, false, "Ja"), 0);
  EXPECT_EQ(r.GetAsString(buffer, 3, text), 1);
  EXPECT_EQ(text, "True");
  // "yes" is accepted and stored as False; a Boolean column refuses no text.
  EXPECT_EQ(r.SetAsText(buffer, 3, false, "yes"), 0);
  r.GetAsString(buffer, 3, text);
  EXPECT_EQ(text, "False");
  // The wide text is converted and takes the same way as the narrow one. Reading it back adds the
  // milliseconds.
  EXPECT_EQ(r.SetAsWideText(buffer, 4, false, u"10:30:45"), 0);
  std::u16string wide;
  EXPECT_EQ(r.GetAsWideString(buffer, 4, wide), 1);
  EXPECT_EQ(wide, u"10:30:45.000");
}

TEST_F(RelationTest, TableNamesFromFileNames) {
  EXPECT_EQ(TKdbRelation::TableNameFromFileName("/a/b/Kunden.DaT"), "Kunden");
  // The backslash ends the folder part just as the slash does, and the extension .rel belongs to
  // the name.
  EXPECT_EQ(TKdbRelation::TableNameFromFileName("C:\\x\\Hobbys.rel"), "Hobbys.rel");
  EXPECT_EQ(TKdbRelation::TableNameFromFileName("Plain"), "Plain");
}

}  // namespace
