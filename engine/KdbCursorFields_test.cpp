/*
 * Checks the cursor's result codes, its moves and choice of order, and the way records, memos and
 * blobs pass through it. The tests share a fixture whose table FTable they fill themselves, mostly
 * with names in a known order, so a name or record number tells where the cursor stands. Writes go
 * through a new or edited record and a post, and are then read back through the cursor or directly
 * from the table. Where blocks are involved, BlockProblems has to come back empty at the end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/tests/support/CursorFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"

namespace {

// Each letter's place is its record number, so A is record 1 and E is record 5.
const std::vector<std::string> FieldLetters = {"A", "B", "C", "D", "E"};

// The block number of Column in Record.
int32_t Block(TKdbRelation& Relation, const std::vector<uint8_t>& Record, int32_t Column) {
  // In these tests 0 means no value, -1 a value written but not yet stored, and a positive number
  // a stored block.
  return Relation.GetBlobNo(Record, Column);
}

TEST_F(CursorTest, EachCursorCodeComesFromTheOperationThatNamesIt) {
  AddRows(FieldLetters);
  TKdbTable* written = AddTable(*FSession, "R", 2);
  ASSERT_TRUE(written);
  ASSERT_EQ(AppendRow(*written, {1, "Eins", 1}), 1);
  // The row had to be written while the table was open for writing. It is then closed and opened
  // again with 0 for its rights, which gives a table that has a record but refuses changes.
  ASSERT_EQ(FSession->CloseRelation(2, false, true), 0);
  ASSERT_EQ(FSession->OpenTable("R", u"", 0, false, false, false), 2);
  auto cursor = NewCursor();
  auto readOnly = NewCursor(2, "ReadOnly");
  // A second cursor on the same handle: ReadOnly is destroyed in the last case, and this one
  // remains to meet the missing relation.
  auto lost = NewCursor(2, "Lost");
  struct Case {
    const char* Operation;
    TKdbResult Code;
    std::function<TKdbResult()> Run;
  };
  int32_t exactness = 0;
  TKdbFieldSpec fieldDef;
  uint16_t typeWord = 0;
  // The cases run in this order and share their cursors. MoveBy needs the record MoveFirst found,
  // the delete must run before ReadOnly is moved to a record, and the last case destroys ReadOnly
  // and removes table 2.
  const Case cases[] = {
      {"MoveFirst", 1, [&] { return cursor->MoveFirst(); }},
      {"MoveBy", 0, [&] { return cursor->MoveBy(1); }},
      {"ResolveLink to a table not open", -1,
       [&] { return cursor->ResolveLink(Column("Ref"), u"x", exactness); }},
      {"OpenCursor on a full table", -2,
       [&] {
         // Opens cursors until one is refused. The reset afterwards keeps the full table from
         // spoiling the later cases.
         TKdbResult opened = 0;
         while (opened >= 0) opened = OpenCursor(*FSession, 1, "Voll");
         ResetCursorTable();
         return opened;
       }},
      {"GetFieldSpec of column 0", -10, [&] { return cursor->GetFieldSpec(0, fieldDef); }},
      {"GotoRecNo(-1)", -11, [&] { return cursor->GotoRecNo(-1); }},
      {"SetIndex of no index", -15, [&] { return cursor->SetIndex("Nix", false); }},
      {"SetSortIndex of no index", -16, [&] { return cursor->SetSortIndex("Nix"); }},
      {"DeleteRecord without a record", -20, [&] { return readOnly->DeleteRecord(); }},
      {"NewRecord without the right", -25,
       [&] {
         EXPECT_FALSE(readOnly->IsWritable());
         return readOnly->NewRecord();
       }},
      {"ModifyRecord without the right", -31,
       [&] {
         // Puts the cursor on the table's record first, so the refusal is not caused by a missing
         // record.
         readOnly->MoveFirst();
         return readOnly->ModifyRecord();
       }},
      {"PostInsert without an insert", -57, [&] { return cursor->PostInsert(); }},
      {"OpenBlob of a number", -100, [&] { return cursor->OpenBlob(Column("Amount"), -1, typeWord); }},
      {"MoveBy on a closed table", -201,
       [&] {
         // The handle loses its relation under the cursor's accessor.
         readOnly.reset();
         FSession->RemoveRelation(2);
         return lost->MoveBy(1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Operation);
    EXPECT_EQ(c.Run(), c.Code);
  }
}

TEST_F(CursorTest, MovesGiveOneOnARecordAndOnlyMoveLastRecordsItsFailure) {
  auto cursor = NewCursor();
  // Starting from no error lets the check below show that MoveFirst and MoveBy report an empty
  // table by their result alone.
  FSession->Services().ClearError();
  EXPECT_EQ(cursor->MoveFirst(), -11);
  EXPECT_EQ(cursor->MoveBy(1), -11);
  EXPECT_EQ(FSession->Services().ErrorCode(), 0);
  EXPECT_EQ(cursor->MoveLast(), -11);
  // The result is the same -11 as for the other moves, but MoveLast also leaves -19 in the
  // session's services.
  EXPECT_EQ(FSession->Services().ErrorCode(), -19);

  AddRows(FieldLetters);
  EXPECT_EQ(cursor->MoveFirst(), 1);
  EXPECT_EQ(Name(cursor->Accessor()), "A");
  EXPECT_EQ(cursor->MoveNext(), 0);
  // From B two steps on is D, the fourth record, which the sequence number confirms.
  EXPECT_EQ(cursor->MoveBy(2), 0);
  EXPECT_EQ(Name(cursor->Accessor()), "D");
  EXPECT_EQ(cursor->GetSequenceNo(), 4);
  EXPECT_EQ(cursor->MoveLast(), 1);
  EXPECT_EQ(cursor->MoveNext(), -11);
  // The step past the end was refused and left the cursor on record 5.
  EXPECT_EQ(cursor->GetRecNo(), 5);
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  EXPECT_EQ(cursor->GetTotalRecordCount(), 5);
  EXPECT_TRUE(cursor->IsWritable());
  EXPECT_TRUE(cursor->IsSequenced());
}

TEST_F(CursorTest, GotoRecNoOffTheKeyRangeOrTheMarksStaysWhereItWas) {
  AddRows(FieldLetters);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->SetIndex("sys_Id", false), 0);
  // sys_Id sorts by Name, so the range from B to C holds records 2 and 3.
  ASSERT_EQ(cursor->Accessor().SetRangeText(FTable->SysIdSlot(), u"B", u',', u"C"), 0);
  ASSERT_EQ(cursor->GotoRecNo(3), 3);
  // Record 5 exists but its key E lies outside the range.
  EXPECT_EQ(cursor->GotoRecNo(5), -11);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  EXPECT_EQ(Name(cursor->Accessor()), "C");
  // The record number alone would not show whether the index key was kept too. One step back from
  // C has to reach B.
  EXPECT_EQ(cursor->MoveBy(-1), 0);
  EXPECT_EQ(Name(cursor->Accessor()), "B");

  for (int32_t mark : {2, 4}) cursor->OwnMarks().Add(mark);
  ASSERT_EQ(cursor->SetIndex("Markierung", true), 0);
  ASSERT_EQ(cursor->GotoRecNo(4), 4);
  // Record 3 exists but is not marked, whereas 99 below is not in the table at all.
  EXPECT_EQ(cursor->GotoRecNo(3), -11);
  EXPECT_EQ(cursor->GetRecNo(), 4);
  EXPECT_EQ(cursor->GotoRecNo(99), -11);
}

TEST_F(CursorTest, SequenceNumberZeroIsTheFirstRecordOfAnIndexOrTheMarks) {
  // The names run backwards, so the order by name and the record order begin at opposite ends.
  AddRows({"E", "D", "C", "B", "A"});
  auto cursor = NewCursor();
  struct Case {
    const char* Order;
    bool Swap;
    int32_t Start;
    TKdbResult Result;
    int32_t RecNo;
  };
  // The marks are not in ascending order, so the first mark (3) differs from the lowest record
  // number (2).
  cursor->OwnMarks().Add(3);
  cursor->OwnMarks().Add(2);
  // Number 0 leads to A, record 5, by sys_Id and to mark 3 in the mark list. In record order 0 is
  // no record, so the move fails and the cursor stays on 1.
  const Case cases[] = {{"sys_Id", false, 1, 0, 5}, {"Markierung", true, 2, 0, 3}, {"NUMMER", true, 1, -11, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Order);
    ASSERT_EQ(cursor->SetIndex(c.Order, c.Swap), 0);
    ASSERT_EQ(cursor->GotoRecNo(c.Start), c.Start);
    EXPECT_EQ(cursor->SetSequenceNo(0), c.Result);
    EXPECT_EQ(cursor->GetRecNo(), c.RecNo);
  }
  // The loop ended in record order, where a sequence number is the record number and comes back as
  // the result. The successful moves to 0 gave 0.
  EXPECT_EQ(cursor->SetSequenceNo(4), 4);
  EXPECT_EQ(cursor->GetRecNo(), 4);
}

TEST_F(CursorTest, SetIndexNamesRecordOrderTheMarksOrAnIndex) {
  AddRows(FieldLetters);
  auto cursor = NewCursor();
  cursor->OwnMarks().Add(4);
  // Without the second argument the marks are not available as an order, and the refused call
  // leaves the path as it was.
  EXPECT_EQ(cursor->SetIndex("markierung", false), -15);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessRecordOrder);
  ASSERT_EQ(cursor->SetIndex("markierung", true), 0);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessMarkList);
  EXPECT_EQ(Entries(cursor->Accessor().Marks()), (std::vector<int32_t>{4}));
  // Twice keeps the marks.
  ASSERT_EQ(cursor->SetIndex("Markierung", true), 0);
  // Had the lists been exchanged a second time, mark 4 would be back in the cursor's own list and
  // this one would be empty.
  EXPECT_EQ(Entries(cursor->Accessor().Marks()), (std::vector<int32_t>{4}));
  ASSERT_EQ(cursor->SetIndex("NUMMER", true), 0);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessRecordOrder);
  // Leaving the marks for record order hands them back to the cursor, and the accessor's list is
  // empty again.
  EXPECT_EQ(Entries(cursor->OwnMarks()), (std::vector<int32_t>{4}));
  EXPECT_TRUE(Entries(cursor->Accessor().Marks()).empty());
  ASSERT_EQ(cursor->SetIndex("SYS_ID", false), 0);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessIndex);
  EXPECT_EQ(cursor->Accessor().IndexNo(), FTable->SysIdSlot());

  // The order text the marks and the path follow.
  ASSERT_EQ(cursor->SetIndex("", false), 0);
  ASSERT_EQ(cursor->SetSortIndex("sys_Id"), 0);
  // The text names the index's key column, not the index.
  EXPECT_EQ(cursor->OrderText(), u"Name");
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessIndex);
  ASSERT_EQ(cursor->SetSortIndex(""), 0);
  EXPECT_EQ(cursor->OrderText(), u"");
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessRecordOrder);
}

TEST_F(CursorTest, AWideMemoIsWrittenInWholeCharacters) {
  AddRows(FieldLetters);
  auto cursor = NewCursor();
  // Three bytes: one whole wide character and half of the next.
  const uint8_t data[] = {'a', 0, 'b'};
  // The column and size are fine here. The cursor is only browsing, and that alone refuses the
  // write.
  EXPECT_EQ(cursor->BeginBlobWrite(Column("Text"), 2), -57);
  ASSERT_EQ(cursor->NewRecord(), 0);
  // After NewRecord the state is right, so the next three refusals come from the odd size, from a
  // column that holds no blob and from a column that does not exist.
  EXPECT_EQ(cursor->BeginBlobWrite(Column("Text"), 3), -10);
  EXPECT_EQ(cursor->BeginBlobWrite(Column("Amount"), 2), -10);
  EXPECT_EQ(cursor->BeginBlobWrite(99, 2), -10);
  EXPECT_EQ(cursor->WriteBlob(Column("Text"), data, 2), 0);
  cursor->Accessor().SetFieldAsString(Column("Name"), "F", false);
  ASSERT_EQ(cursor->PostInsert(), 0);
  uint16_t typeWord = 0;
  // The length is in bytes, so 2 stands for one character.
  ASSERT_EQ(cursor->OpenBlob(Column("Text"), -1, typeWord), 2);
  uint8_t read[4] = {};
  EXPECT_EQ(cursor->ReadBlob(read, 2), 2);
  EXPECT_EQ(read[0], 'a');
}

TEST_F(CursorTest, AnEmptyWriteEndsItsTransferAndTheNextWriteOnTheCursorStands) {
  AddRows(FieldLetters);
  auto cursor = NewCursor();
  const std::string memo = "Fuenf";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  ASSERT_EQ(cursor->ModifyRecord(), 0);
  // The chunk tried next has 0 bytes and so passes WriteBlobChunk's own length check. Its refusal
  // must come from the accessor, which has no transfer open.
  ASSERT_EQ(cursor->WriteBlob(Column("Note"), {}, 0), 0);
  // No transfer is left open for a chunk to write into.
  EXPECT_EQ(cursor->WriteBlobChunk(0, 0, bytes), KdbCursorBlobFailed);
  ASSERT_EQ(cursor->PostModify(), 0);
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  ASSERT_EQ(cursor->ModifyRecord(), 0);
  ASSERT_EQ(cursor->WriteBlob(Column("Note"), bytes, int32_t(memo.size())), 0);
  ASSERT_EQ(cursor->PostModify(), 0);

  // Not empty at the start, so a GetMemo that left the text alone would be noticed.
  std::string text = "x";
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
  EXPECT_EQ(text, "Fuenf");
  EXPECT_EQ(BlockProblems(*FTable), "");
}

TEST_F(CursorTest, AMemoWrittenButNotPostedShowsAsMinusOneAndSurvivesPutRecord) {
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->NewRecord(), 0);
  const std::string memo = "Notiz";
  ASSERT_EQ(cursor->WriteBlob(Column("Note"), std::span(reinterpret_cast<const uint8_t*>(memo.data()), memo.size()),
                              int32_t(memo.size())),
            0);
  std::vector<uint8_t> copy(size_t(cursor->GetRecordSize()));
  ASSERT_EQ(cursor->GetRecord(copy), 0);
  // Only Note has a value waiting. Data was never written and keeps 0.
  EXPECT_EQ(Block(*FTable, copy, Column("Note")), -1);
  EXPECT_EQ(Block(*FTable, copy, Column("Data")), 0);
  FTable->SetString(copy, Column("Name"), "Neu", false);
  // The copy carries -1 in Note. PutRecord puts the new record's 0 in its place, and the waiting
  // memo must still reach the table with the post.
  ASSERT_EQ(cursor->PutRecord(copy), 0);
  ASSERT_EQ(cursor->PostInsert(), 0);
  std::string text;
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
  EXPECT_EQ(text, "Notiz");
  EXPECT_EQ(Name(cursor->Accessor()), "Neu");
  EXPECT_EQ(BlockProblems(*FTable), "");
}

// A table without memo or blob columns takes its records through
// GetRecord and PutRecord byte for byte, new and edited.
TEST_F(CursorTest, ARecordWithoutBlobColumnsGoesInAndOutAsItIs) {
  const TKdbFieldSpecList fields = {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Name", ctString, 20)};
  ASSERT_EQ(FSession->CreateTable("Plain", "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", temNone), 0);
  const int32_t handle = FSession->OpenTable("Plain", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(handle, 0);
  auto cursor = NewCursor(int16_t(handle));
  TKdbRelation& plain = *cursor->GetRelation();
  // This is what sends PutRecord down its short path, which loads the buffer without touching
  // block numbers.
  ASSERT_FALSE(plain.HasBlobColumns());
  std::vector<uint8_t> record(size_t(cursor->GetRecordSize()));
  std::vector<uint8_t> stored(record.size());
  // Eins goes in as a new record and Zwei as an edit of that same record, so both states are
  // covered and the record number stays 1.
  for (const char* name : {"Eins", "Zwei"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(name[0] == 'E' ? cursor->NewRecord() : cursor->ModifyRecord(), 0);
    ASSERT_EQ(cursor->GetRecord(record), 0);
    plain.SetString(record, 2, name, false);
    ASSERT_EQ(cursor->PutRecord(record), 0);
    ASSERT_EQ(cursor->GetRecord(stored), 0);
    EXPECT_EQ(stored, record);
    ASSERT_EQ(name[0] == 'E' ? cursor->PostInsert() : cursor->PostModify(), 0);
    ASSERT_EQ(cursor->GetRecNo(), 1);
    // The new record is fetched again after its post, so the table is compared with the posted
    // record. The edited one is compared with the very bytes handed to PutRecord.
    if (name[0] == 'E') { ASSERT_EQ(cursor->GetRecord(record), 0); }
    // Read from the table itself, past the cursor's buffer.
    ASSERT_EQ(plain.ReadRecord(1, stored), 0);
    EXPECT_EQ(stored, record);
  }
}

TEST_F(CursorTest, ARecordCopiedIntoAnotherKeepsItsOwnMemoBlocks) {
  ASSERT_EQ(AppendRow(*FTable, {1, "Eins", 1, "Erste Notiz", "\x01\x00Daten", u"Breit"}), 1);
  ASSERT_EQ(AppendRow(*FTable, {2, "Zwei", 2, "Zweite Notiz"}), 2);
  ASSERT_EQ(FTable->RecalcAutoInc(), 0);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  std::vector<uint8_t> first(size_t(cursor->GetRecordSize()));
  ASSERT_EQ(cursor->GetRecord(first), 0);
  // Without a stored block in record 1 there would be no number to take over, and the rest would
  // prove nothing.
  ASSERT_GT(Block(*FTable, first, Column("Note")), 0);

  // Into a new record: no blocks of record 1.
  ASSERT_EQ(cursor->NewRecord(), 0);
  FTable->SetString(first, Column("Name"), "Kopie", false);
  // The copy needs an id of its own, as ids 1 and 2 are taken. The buffer still holds record 1's
  // block numbers.
  FTable->SetRecordId(first, 3);
  ASSERT_EQ(cursor->PutRecord(first), 0);
  ASSERT_EQ(cursor->PostInsert(), 0);
  // Into record 2 under edit: its own blocks stay.
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  ASSERT_EQ(cursor->ModifyRecord(), 0);
  FTable->SetString(first, Column("Name"), "Zwei", false);
  FTable->SetRecordId(first, 2);
  ASSERT_EQ(cursor->PutRecord(first), 0);
  ASSERT_EQ(cursor->PostModify(), 0);

  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  // Deleting record 1 frees its blocks. If either copy had taken over a number, it would now point
  // into freed blocks.
  ASSERT_EQ(cursor->DeleteRecord(), 0);
  EXPECT_EQ(BlockProblems(*FTable), "");
  std::string text;
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
  EXPECT_EQ(text, "Zweite Notiz");
  // The last record, 3, has moved into the place of the deleted one, so the copy is now record 1.
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  EXPECT_EQ(Name(cursor->Accessor()), "Kopie");
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
  // The copied text does not come along with the record: its block number was replaced by 0.
  EXPECT_EQ(text, "");
}

// A memo value set outside an edit belongs to the record it was set on:
// neither an edit nor a write of another record takes it over, and a
// cancel drops it.
TEST_F(CursorTest, PendingMemoValuesNeverReachAnotherRecord) {
  struct Case {
    const char* Steps;
    std::function<TKdbResult(TKdbCursor&)> Run;
  };
  const Case cases[] = {
      {"cursor moves and edits record 2",
       [](TKdbCursor& C) {
         // A failed preparation gives -1, so it cannot pass for the expected 0.
         if (C.GotoRecNo(2) != 2 || C.ModifyRecord() < 0) return TKdbResult(-1);
         return C.PostModify();
       }},
      {"accessor moves and writes record 2",
       [](TKdbCursor& C) {
         if (C.GotoRecNo(2) != 2) return TKdbResult(-1);
         return C.Accessor().WriteRecord(2);
       }},
      {"cancel, then record 1 written",
       [](TKdbCursor& C) {
         // CancelModify does not check the state, so it reaches the accessor's Cancel although no
         // edit is open.
         C.CancelModify();
         return C.Accessor().WriteRecord(1);
       }},
  };
  ASSERT_EQ(AppendRow(*FTable, {1, "Eins", 1, "Erste Notiz"}), 1);
  ASSERT_EQ(AppendRow(*FTable, {2, "Zwei", 2, "Zweite Notiz"}), 2);
  ASSERT_EQ(FTable->RecalcAutoInc(), 0);
  auto cursor = NewCursor();
  for (const Case& c : cases) {
    ASSERT_EQ(cursor->GotoRecNo(1), 1);
    // Set without ModifyRecord, so the value waits in the accessor while the cursor only browses.
    ASSERT_EQ(cursor->Accessor().SetMemo(Column("Note"), "leak"), 0);
    EXPECT_EQ(c.Run(*cursor), 0) << c.Steps;
    std::string text;
    // Both records are read after each case, as a stray value could land in the one it was set on
    // or in the one written.
    for (int32_t recNo : {1, 2}) {
      ASSERT_EQ(cursor->GotoRecNo(recNo), recNo);
      ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), text), 0);
      EXPECT_EQ(text, recNo == 1 ? "Erste Notiz" : "Zweite Notiz") << c.Steps << ", record " << recNo;
    }
  }
  // A record buffer of its own still takes its memo into the new record.
  ASSERT_EQ(cursor->Accessor().InitRecordBuffer(true), 0);
  // The opposite case: here the value is set on a fresh record buffer, and AppendRecord must store
  // it with that record.
  ASSERT_EQ(cursor->Accessor().SetMemo(Column("Note"), "Dritte"), 0);
  ASSERT_EQ(cursor->Accessor().AppendRecord(), 0);
  std::string third;
  ASSERT_EQ(cursor->GotoRecNo(3), 3);
  ASSERT_EQ(cursor->Accessor().GetMemo(Column("Note"), third), 0);
  EXPECT_EQ(third, "Dritte");
}

// A table that cannot count its records once it is open.
class TCountlessTable : public TKdbTable {
public:
  using TKdbTable::TKdbTable;
  int32_t GetRecordCount() override { return Countless ? -1 : TKdbTable::GetRecordCount(); }
  // Off while the table is opened and given to the session, and switched on before the cursor is
  // made.
  bool Countless = false;
};

TEST_F(CursorTest, ARelationThatCannotCountIsReadThroughItsIdIndex) {
  TKdbTable* filled = AddTable(*FSession, "C", 2);
  ASSERT_TRUE(filled);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(AppendRow(*filled, {id, "N" + std::to_string(id), id}), id);
  // Closed so that number 2 and the table's data are free for the instance of the test's own class
  // set up below.
  ASSERT_EQ(FSession->CloseRelation(2, false, true), 0);

  auto table = std::make_unique<TCountlessTable>(FSession->Services());
  // The pointer is moved into the session further down. This reference keeps the table within
  // reach afterwards.
  TCountlessTable& countless = *table;
  InstallSessionCallbacks(countless, *FSession);
  countless.SetTableNo(2);
  countless.SetSession(FSession);
  countless.SetFileName(AnsiToWide(FSession->ExpandTablePath("C")));
  ASSERT_EQ(countless.OpenTable(KdbOpenAccessMask, false), 0);
  ASSERT_TRUE(countless.CheckIndexOpen(countless.SysIdSlot(), true));
  ASSERT_EQ(FSession->AddRelation(std::move(table)), 2);
  countless.Countless = true;

  auto cursor = NewCursor(2, "Countless");
  // Record order needs a count, so the new cursor starts on the id index instead.
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessIndex);
  EXPECT_EQ(cursor->Accessor().IndexNo(), countless.SysIdSlot());
  // The table itself answers -1, so the 3 has to come from somewhere other than its record count.
  EXPECT_EQ(cursor->GetTotalRecordCount(), 3);
  // On a table that can count, this name selects record order. Here it leads back to the id index,
  // and so does the name of the marks below, which would otherwise be refused with -15.
  ASSERT_EQ(cursor->SetIndex("Nummer", false), 0);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessIndex);
  EXPECT_EQ(cursor->Accessor().IndexNo(), countless.SysIdSlot());
  EXPECT_EQ(cursor->SetIndex("Markierung", false), 0);
  EXPECT_EQ(cursor->Accessor().IndexNo(), countless.SysIdSlot());
}

TEST_F(CursorTest, ColumnsAndLinksAreDescribedByNumber) {
  AddRows(FieldLetters);
  ASSERT_TRUE(AddTable(*FSession, "Other", 2));
  // Id 7 is stored as record 1, so the 7 that ResolveLink gives below is the id and not the record
  // number.
  ASSERT_EQ(AppendRow(*SessionTable(*FSession, 2), {7, "Sieben", 7}), 1);
  auto cursor = NewCursor();
  EXPECT_EQ(cursor->GetFieldCount(), 7);
  EXPECT_EQ(cursor->GetFieldType(Column("Note")), ctMemo);
  // With seven columns, 8 is the first number refused and 7, used below, the last one accepted.
  EXPECT_EQ(cursor->GetFieldType(8), -10);
  TKdbFieldSpec fieldDef;
  EXPECT_EQ(cursor->GetFieldSpec(7, fieldDef), 0);
  EXPECT_EQ(cursor->GetRecordSize(), FTable->GetRecordSize());
  int32_t exactness = 0;
  EXPECT_EQ(cursor->ResolveLink(Column("Ref"), u"Sieben", exactness), 7);
  EXPECT_EQ(exactness, 2);
  std::u16string text;
  EXPECT_GE(cursor->GetLinkText(Column("Ref"), 7, text), 0);
  EXPECT_EQ(text, u"Sieben");
  FSession->Services().ClearError();
  // Amount is column 3 and holds no link. Besides the result, the error's argument names the
  // column by number as #3.
  EXPECT_EQ(cursor->ResolveLink(Column("Amount"), u"7", exactness), -10);
  EXPECT_EQ(FSession->Services().ErrorCode(), -49);
  EXPECT_EQ(FSession->Services().ErrorArg(), "#3");
}

}  // namespace
