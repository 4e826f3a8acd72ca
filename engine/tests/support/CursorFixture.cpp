/*
 * Puts a session over a new folder database with table "T" in handle 1, and wires the language
 * double so that compiled texts read and write real records. Field access goes to the accessor of
 * the context being solved and falls back to the session's own. SetUp must have succeeded before
 * the helpers run, since they use FSession and FTable unchecked.
 */
#include "engine/tests/support/CursorFixture.h"

#include "engine/KdbCursorTable.h"
#include "engine/KdbDbContext.h"
#include "foundation/LanguageServices.h"

void CursorTest::SetUp() {
  SessionTest::SetUp();
  FSession = OpenFolderDatabase();
  ASSERT_TRUE(FSession);
  FTable = AddTable(*FSession, "T", 1);
  ASSERT_TRUE(FTable);
  // Conditions read the accessor of the solver's current context, else the
  // session's.
  TTestLanguageCore& core = FLanguage.Core();
  auto accessorOf = [this, &core](int16_t TableNo) {
    TKdbAccessor* accessor = core.CurrentContext ? core.CurrentContext->GetAccessor(TableNo) : nullptr;
    return accessor ? accessor : FSession->GetAccessor(TableNo);
  };
  core.FieldReader = [accessorOf](int16_t TableNo, int16_t Column, TKdbVariant& Value) {
    accessorOf(TableNo)->GetFieldAsVariant(Column, Value);
  };
  // A check-only call succeeds without touching the record. Otherwise a failure turns positive
  // here: a result of -104 from the accessor is handed on as 104.
  core.Assigner = [accessorOf](int16_t TableNo, int16_t Column, const TKdbVariant& Value, bool CheckOnly) {
    if (CheckOnly) return 0;
    const TKdbResult set = accessorOf(TableNo)->SetFieldAsVariant(Column, Value);
    return set < 0 ? -set : 0;
  };
}

// The cursors go first, because they were made over sessions that the base class then drops.
void CursorTest::TearDown() {
  ResetCursorTable();
  SessionTest::TearDown();
}

void CursorTest::AddRows(const std::vector<std::string>& Names) {
  // Record numbers must match the loop, so the table has to be empty: two names become records 1
  // and 2.
  for (size_t i = 0; i < Names.size(); ++i)
    ASSERT_EQ(AppendRow(*FTable, {int32_t(i + 1), Names[i], int32_t(i + 1)}), int32_t(i + 1));
  // New records draw the ids after these.
  ASSERT_EQ(FTable->RecalcAutoInc(), 0);
}

std::unique_ptr<TTestCursor> CursorTest::NewCursor(int16_t Handle, const std::string& Name) {
  auto cursor = std::make_unique<TTestCursor>(1, Name, Handle, *FSession);
  EXPECT_GE(cursor->InitAccess(), 0) << FSession->Services().GetErrorMessage();
  return cursor;
}

TKdbCode CursorTest::Condition(const std::u16string& Text) {
  TKdbByteSet tables{};
  TKdbCode code;
  EXPECT_EQ(FSession->GetCoder()->CompileCondition(0, 1, Text, tables, code), 0);
  return code;
}

int32_t CursorTest::Amount(TKdbAccessor& Accessor) {
  int32_t value = 0;
  Accessor.GetRelation()->GetLongInt(Accessor.GetRecordBuffer(), Column("Amount"), value);
  return value;
}

std::string CursorTest::Name(TKdbAccessor& Accessor) {
  std::string value;
  Accessor.GetFieldAsString(Column("Name"), value);
  return value;
}

std::vector<int32_t> CursorTest::Entries(const TKdbBookmarkList& List) {
  std::vector<int32_t> entries(size_t(List.Count()));
  // An empty vector may have a null data pointer, so nothing is copied into it.
  if (!entries.empty()) List.CopyTo(entries.data());
  return entries;
}
