/*
 * Implements the table, field, mark and SQL members of the system object on top of the local
 * session. The members take their arguments from the stack block, find the relation or accessor by
 * its handle, leave a result on the stack and return a status, where 0 means success. Relations
 * opened here get an accessor in the program's context, which TableAccessor prefers to the
 * session's own. Closing and dropping end in DropStaleAccessors, so that the context keeps no
 * accessor whose relation has gone.
 */
#include <memory>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "programs/host/system/SystemEasyObject.h"
#include "programs/host/system/SystemStack.h"
#include "sql/KdbStatement.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"

namespace {

// The most relations OpenDB leaves room for.
constexpr int32_t MaxOpenRelations = 253;

// Passwort, or Passwort, ";" and Code when Code is not 0.
std::u16string TablePassword(const std::u16string& Password, int64_t Code) {
  // Password "abc" with Code 12 gives "abc;12"; an empty password with Code 12 still gets the
  // separator and gives ";12".
  return Code == 0 ? Password : Password + u";" + AnsiToWide(std::to_string(Code));
}

// The record number of the first mark at Index or after it; 0 when none.
int64_t MarkFrom(const TKdbBookmarkList& Marks, int32_t Index) {
  while (Index >= 0 && Marks.GetItem(Index) <= 0) Index = Marks.NextIndex(Index);
  // Entries with a record number of 0 or less are skipped. Index is negative here when the list
  // ran out or had no start, so an empty list gives 0.
  return Index >= 0 ? Marks.GetItem(Index) : 0;
}

std::u16string EngineMessage(TKdbLocalSession& Session) { return AnsiToWide(Session.Services().GetErrorMessage()); }

}  // namespace

// Gives null for a handle out of range or without a relation, which callers turn into NoTable. The
// range is tested on the 64-bit value, because a large number could otherwise be cut down to a
// valid handle by the cast.
TKdbAccessor* TSystemEasyObject::TableAccessor(int64_t Table) const {
  TKdbLocalSession* session = LocalSession();
  if (!session || Table < 1 || Table > KdbMaxTableNo || !session->GetRelation(int32_t(Table))) return nullptr;
  TKdbDbContext* context = ProgramContext();
  TKdbAccessor* accessor = context ? context->GetAccessor(int32_t(Table)) : nullptr;
  // A table without an accessor in the context is read through the session's accessor. Position
  // and marks belong to the accessor, so the members must all choose it by this one method.
  return accessor ? accessor : session->GetAccessor(int32_t(Table));
}

// Without a program context nothing is added and the relation simply stays open in the session.
// The accessor is put on the first record before the context takes it over, so the program can
// read fields at once.
void TSystemEasyObject::AddContextAccessor(int32_t Handle, const char* Name) {
  TKdbDbContext* context = ProgramContext();
  if (!context) return;
  auto accessor = std::make_unique<TKdbAccessor>(Session, Name, int16_t(Handle));
  accessor->First();
  context->AddAccessor(std::move(accessor));
}

// Compares by handle alone, so it has to run before the session gives a freed handle to another
// relation; after that the old accessor would pass for a current one.
void TSystemEasyObject::DropStaleAccessors() {
  TKdbLocalSession* session = LocalSession();
  TKdbDbContext* context = ProgramContext();
  if (!session || !context) return;
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (context->GetAccessor(handle) && !session->GetRelation(handle)) context->RemoveAccessor(handle);
}

// ---------------------------------------------------------------------------
// Tables opened by name

int32_t TSystemEasyObject::OpenDB(TUserStack& Stack) {
  TKdbLocalSession* session = LocalSession();
  if (!session) return Fail(SystemStatusFailed, u"");
  // Tested before the file is opened: with 252 relations open one more is let in, with 253 the
  // call ends here.
  if (session->GetRelationCount() >= MaxOpenRelations) return Fail(SystemStatusTooManyTables, u"");
  const std::u16string password = TablePassword(TextArg(Stack, 2), IntArg(Stack, 3));
  const int32_t handle = session->OpenTable(AnsiArg(Stack, 1), password, uint16_t(IntArg(Stack, 4)), false, false,
                                            false);
  // The result slot is left as it was on failure; the engine's message becomes the detail text of
  // the status.
  if (handle <= 0) return Fail(SystemStatusFailed, EngineMessage(*session));
  AddContextAccessor(handle, "OpenDB_Cursor");
  SetIntResult(Stack, handle);
  return 0;
}

// A negative handle closes all tables that are not otherwise in use. For a single table the result
// and the status both carry the engine's negative code when closing fails.
int32_t TSystemEasyObject::CloseDB(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbLocalSession* session = LocalSession();
  if (!session) return NoTable(table);
  if (table < 0) {
    CloseAllTables();
    SetIntResult(Stack, 0);
    return 0;
  }
  TKdbRelation* relation = table <= KdbMaxTableNo ? session->GetRelation(int32_t(table)) : nullptr;
  if (!relation) return NoTable(table);
  // Copied before the close, because the relation may no longer exist when the name is needed for
  // the error.
  const std::u16string name = AnsiToWide(relation->Name());
  // The program's accessor goes first, so that it never outlives the relation it reads.
  if (TKdbDbContext* context = ProgramContext(); context && context->GetAccessor(int32_t(table)))
    context->RemoveAccessor(int32_t(table));
  const TKdbResult closed = session->CloseRelation(int32_t(table), true, true);
  DropStaleAccessors();
  SetIntResult(Stack, closed < 0 ? closed : 0);
  return closed < 0 ? Fail(closed, name) : 0;
}

// The caller must have made sure of a session. The program's own accessor counts as a listener, so
// a table opened with OpenDB can stay open here. The result of each close is ignored, and one
// failure does not stop the rest.
void TSystemEasyObject::CloseAllTables() {
  TKdbLocalSession* session = LocalSession();
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    TKdbRelation* relation = session->GetRelation(handle);
    if (relation && relation->GetListenerCount() <= 1) session->CloseRelation(handle, true, true);
  }
  DropStaleAccessors();
}

int32_t TSystemEasyObject::CheckMemos(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbLocalSession* session = LocalSession();
  TKdbRelation* relation = session && table >= 1 && table <= KdbMaxTableNo ? session->GetRelation(int32_t(table))
                                                                           : nullptr;
  if (!relation) return NoTable(table);
  auto* stored = dynamic_cast<TKdbTable*>(relation);
  // Only stored tables have a memo file; another relation has none to be
  // damaged.
  const TKdbResult checked = stored ? stored->CheckBlobFile(nullptr, ctMemo, stored->MemoFile()) : 2;
  // Turns the engine's code around: 2 becomes 0, the answer for a sound file and for a relation
  // without a memo file, while a code of 0 would give 2.
  SetIntResult(Stack, 2 - checked);
  return 0;
}

int32_t TSystemEasyObject::FileMode(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbLocalSession* session = LocalSession();
  TKdbRelation* relation = session && table >= 1 && table <= KdbMaxTableNo ? session->GetRelation(int32_t(table))
                                                                           : nullptr;
  if (!relation) return NoTable(table);
  // Each bit stands for a right, and its letter is reported when the bit is missing. Flags of 9 (1
  // + 8) give "EL", 15 gives an empty text and 0 gives "NELI".
  static constexpr struct {
    uint16_t Right;
    char16_t Letter;
  } Rights[] = {{1, u'N'}, {2, u'E'}, {4, u'L'}, {8, u'I'}};
  std::u16string letters;
  for (const auto& right : Rights)
    if (!(relation->Flags() & right.Right)) letters += right.Letter;
  SetTextResult(Stack, letters);
  return 0;
}

// ---------------------------------------------------------------------------
// Fields and marks of the current records

int32_t TSystemEasyObject::IncField(TUserStack& Stack) {
  // Adds 1 to a number in the current record. A field of any other type is left alone, and that
  // still counts as success.
  const int64_t table = IntArg(Stack, 1);
  const int32_t column = int32_t(IntArg(Stack, 2));
  TKdbAccessor* accessor = TableAccessor(table);
  if (!accessor) return NoTable(table);
  TKdbVariant value;
  TKdbResult result = accessor->GetFieldAsVariant(column, value);
  if (result < 0) return Fail(result, u"");
  if (value.VType == KdbVtInteger)
    ++value.VInteger;
  else if (value.VType == KdbVtReal)
    value.VReal += 1.0;
  else
    return 0;
  // A record the program edits takes the value; any other is changed and
  // written at once.
  const bool editing = accessor->State() != KdbStateBrowse;
  // The state was read before this call, since ModifyRecord changes it; editing therefore keeps
  // telling whether the program or this method began the change.
  if (!editing) result = accessor->ModifyRecord();
  if (result >= 0) result = accessor->SetFieldAsVariant(column, value);
  if (result >= 0 && !editing) result = accessor->Post();
  if (result < 0) {
    // Only a change begun here is cancelled. A record the program is editing keeps its other
    // unsaved values.
    if (!editing) accessor->Cancel();
    return Fail(result, u"");
  }
  return 0;
}

int32_t TSystemEasyObject::TestField(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbAccessor* accessor = TableAccessor(table);
  if (!accessor) return NoTable(table);
  TKdbVariant value;
  const TKdbResult result = accessor->GetFieldAsVariant(int32_t(IntArg(Stack, 2)), value);
  if (result < 0) return Fail(result, u"");
  // A number counts as true when it is not zero, a text when it is not empty, so the text "0"
  // gives 1. For other types the result slot is not written.
  if (value.VType == KdbVtInteger)
    SetIntResult(Stack, value.VInteger != 0 ? 1 : 0);
  else if (value.VType == KdbVtReal)
    SetIntResult(Stack, value.VReal != 0 ? 1 : 0);
  else if (value.VType == KdbVtString)
    SetIntResult(Stack, value.Text.empty() ? 0 : 1);
  return 0;
}

int32_t TSystemEasyObject::FirstMark(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbAccessor* accessor = TableAccessor(table);
  if (!accessor) return NoTable(table);
  SetIntResult(Stack, MarkFrom(accessor->Marks(), accessor->Marks().FirstIndex()));
  return 0;
}

int32_t TSystemEasyObject::NextMark(TUserStack& Stack) {
  const int64_t table = IntArg(Stack, 1);
  TKdbAccessor* accessor = TableAccessor(table);
  if (!accessor) return NoTable(table);
  const TKdbBookmarkList& marks = accessor->Marks();
  const int64_t record = IntArg(Stack, 2);
  // The range test protects the cast to 32 bits. The record must itself be marked: with marks on 3
  // and 7, record 3 leads to 7, but record 5 is not found and gives 0.
  const int32_t index = record > 0 && record <= INT32_MAX ? marks.IndexOf(int32_t(record)) : -1;
  SetIntResult(Stack, index >= 0 ? MarkFrom(marks, marks.NextIndex(index)) : 0);
  return 0;
}

// ---------------------------------------------------------------------------
// SQL statements, dropping and checking tables

int32_t TSystemEasyObject::RunSql(TUserStack& Stack, bool WithResult) {
  // With a result set the answer is a handle, so 0 can stand for failure. Otherwise it is the code
  // of Execute, where 0 is a success, and failure needs -1.
  const int64_t failed = WithResult ? 0 : -1;
  TKdbLocalSession* session = LocalSession();
  if (!session) {
    SetIntResult(Stack, failed);
    return Fail(SystemStatusFailed, u"");
  }
  // An older error must go first, or its text could be taken for the message of this statement.
  session->Services().ClearError();
  TKdbStatement statement(session);
  TKdbResult result = statement.SetSqlText(TextArg(Stack, 1));
  if (result >= 0) result = statement.Prepare();
  if (result >= 0) result = statement.Execute();
  if (result < 0) {
    SetIntResult(Stack, failed);
    std::u16string message = EngineMessage(*session);
    // When the engine left no text, one is made from the code, whose sign is turned because
    // failures are negative here.
    if (message.empty()) message = AnsiToWide(FormatEngineMessage(-result, ""));
    return Fail(SystemStatusFailed, message);
  }
  const int16_t handle = statement.GetResultSet();
  // The result set outlives the statement object and is used like an opened table until CloseDB
  // closes it.
  if (handle > 0) AddContextAccessor(handle, "OpenSql_Result");
  SetIntResult(Stack, WithResult ? handle : result);
  return 0;
}

int32_t TSystemEasyObject::DelTable(TUserStack& Stack) {
  TKdbLocalSession* session = LocalSession();
  if (!session) return Fail(SystemStatusFailed, u"");
  session->Services().ClearError();
  const TKdbResult dropped =
      session->DropTable(AnsiArg(Stack, 1), TablePassword(TextArg(Stack, 2), IntArg(Stack, 3)), {}, 1);
  // Runs after a failed drop as well; it removes only accessors whose relation is gone, so a table
  // still open keeps its own.
  DropStaleAccessors();
  // The engine's code is handed over with its sign turned, so a failure shows as a positive
  // number. Unlike in CloseDB, any code other than 0 is a failure here.
  SetIntResult(Stack, -dropped);
  return dropped != 0 ? Fail(SystemStatusFailed, EngineMessage(*session)) : 0;
}

int32_t TSystemEasyObject::CheckDatabase(TUserStack& Stack) {
  TKdbLocalSession* session = LocalSession();
  if (!session) return Fail(SystemStatusFailed, u"");
  // The findings come back as a relation, whose handle the program gets as the result and reads
  // through the accessor added below.
  const int32_t handle = session->CheckDatabase(0);
  if (handle <= 0) {
    SetIntResult(Stack, 0);
    return Fail(handle, EngineMessage(*session));
  }
  AddContextAccessor(handle, "CheckDB_Cursor");
  SetIntResult(Stack, handle);
  return 0;
}
