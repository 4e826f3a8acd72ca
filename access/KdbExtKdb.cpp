// A table of the engine as an external table: made from column
// definitions when written, opened in a local session, and read and
// written through the session's default accessor of the table.
#include "access/KdbExtKdb.h"

#include <algorithm>

#include "access/KdbExtTableFiles.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbTypes.h"
#include "storage/KdbRelation.h"

namespace {

// Supplies the closing full stop as well as the quotes, so a message built with it must end there:
// orders.dat comes out as "orders.dat".
std::string Quoted(const std::string& Name) { return "\"" + Name + "\"."; }

}  // namespace

// A null for an enum column goes in as a null variant. All other cases, including an accessor that
// has no relation, take the text route, where IsNull travels beside the text.
TKdbResult ExtSetColumnText(TKdbAccessor& Accessor, int32_t Column, std::u16string_view Text, bool IsNull) {
  TKdbRelation* relation = Accessor.GetRelation();
  if (IsNull && relation && relation->GetColumnType(Column) == ctEnum) {
    TKdbVariant none;
    KdbVarSetNull(none);
    return Accessor.SetFieldAsVariant(Column, none);
  }
  return Accessor.SetFieldAsWideString(Column, Text, IsNull);
}

TExtKdbTable::TExtKdbTable(int16_t SessionNo) : FSessionNo(SessionNo) {}

TExtKdbTable::~TExtKdbTable() {
  // A table left open by a failed run goes with its owner.
  if (FTableNo > 0) {
    // Looks the session up directly because Session() raises when there is none, and an exception
    // leaving a destructor ends the program.
    if (TKdbLocalSession* session = GetLocalSession(FSessionNo); session && session->RelationExists(FTableNo))
      session->CloseRelation(FTableNo, true, true);
  }
}

TKdbLocalSession& TExtKdbTable::Session() const {
  TKdbLocalSession* session = GetLocalSession(FSessionNo);
  if (!session) RaiseError("No local session " + std::to_string(FSessionNo) + " for " + Quoted(FFileName), 0);
  return *session;
}

// Doubles as the open check: methods that use FAccessor call it first, some ignoring the result,
// so that a closed table raises an error before the pointer is followed.
TKdbRelation& TExtKdbTable::Relation() const {
  TKdbRelation* relation = FTableNo > 0 && FAccessor ? Session().GetRelation(FTableNo) : nullptr;
  if (!relation) RaiseError("KestrelDB table \"" + FFileName + "\" is not open.", 0);
  return *relation;
}

// Callers count columns from 0 and the engine from 1. With three columns, 0 to 2 are accepted and
// 2 becomes 3; -1 or 3 raises.
int32_t TExtKdbTable::ColumnOf(int32_t I) const {
  if (I < 0 || I >= Relation().GetColumnCount())
    RaiseError("Column " + std::to_string(I) + " is not in KestrelDB table " + Quoted(FFileName), 0);
  return I + 1;
}

int32_t TExtKdbTable::GetColumnCount() { return Relation().GetColumnCount(); }

std::string TExtKdbTable::GetColumnName(int32_t I) { return Relation().GetColumnName(ColumnOf(I)); }

int32_t TExtKdbTable::GetColumnType(int32_t I) { return Relation().GetColumnType(ColumnOf(I)); }

int32_t TExtKdbTable::GetColumnSize(int32_t I) { return Relation().GetColumnSize(ColumnOf(I)); }

int64_t TExtKdbTable::GetSize() {
  if (!FAccessor) return 0;
  const TKdbResult count = FAccessor->GetRecordCount();
  return count < 0 ? 0 : count;
}

// RecNo counts from 1, so record 1 gives 0. A RecNo of 0 is also clamped to 0, so only Eof tells
// the first row from no row.
int64_t TExtKdbTable::GetPosition() { return FAccessor ? std::max(FAccessor->RecNo() - 1, 0) : 0; }

// Returns the engine's result along with the text, since IsNullValue takes a result of 0 to mean
// null. Negative results raise and never reach the caller.
TKdbResult TExtKdbTable::ReadValue(int32_t I, std::u16string& Text) {
  const int32_t column = ColumnOf(I);
  const TKdbResult read = FAccessor->GetFieldAsWideString(column, Text);
  if (read < 0)
    RaiseError("Could not read column " + Relation().GetColumnName(column) + " of table " + Quoted(FFileName),
               int16_t(read));
  return read;
}

std::u16string TExtKdbTable::GetValue(int32_t I) {
  std::u16string text;
  ReadValue(I, text);
  return text;
}

bool TExtKdbTable::IsNullValue(int32_t I) {
  std::u16string text;
  return ReadValue(I, text) == 0;
}

void TExtKdbTable::WriteValue(int32_t I, std::u16string_view Text, bool IsNull) {
  const int32_t column = ColumnOf(I);
  // A record id column is passed over without an error, so a caller may write every column in
  // turn; a bad index has already raised in ColumnOf.
  if (Relation().GetColumnType(column) == ctRecordId) return;
  if (const TKdbResult set = ExtSetColumnText(*FAccessor, column, Text, IsNull); set < 0)
    RaiseError("Could not set column " + Relation().GetColumnName(column) + " of table " + Quoted(FFileName),
               int16_t(set));
}

// Only a text column holds an empty text; for any other an empty value is
// none.
void TExtKdbTable::SetValue(int32_t I, std::u16string_view Text) {
  WriteValue(I, Text, Text.empty() && !ExtIsTextColumn(Relation().GetColumnType(ColumnOf(I))));
}

// Makes even a text column null, where SetValue with an empty text would store the empty text.
void TExtKdbTable::SetNullValue(int32_t I) { WriteValue(I, std::u16string_view(), true); }

void TExtKdbTable::Open() {
  // The extended name is kept in the member, so creation, opening and later messages all use the
  // same one.
  if (!ExtHasExtension(FFileName)) FFileName += ".dat";
  TKdbLocalSession& session = Session();
  // Writing creates the table first and then opens it by the same path as reading, so
  // FColumnDefinitions must be filled before this call.
  if (IsWriting()) {
    const TKdbResult created = session.CreateTable(FFileName, "", nullptr, true, nullptr, nullptr, nullptr,
                                                   FColumnDefinitions, CreateCapacity, FTableLevel, u"", temNone);
    if (created < 0) RaiseError("Could not create KestrelDB table " + Quoted(FFileName), int16_t(created));
  }
  const int32_t opened = session.OpenAndCatalogTable(FFileName, false, OpenFlags, FPassword);
  // A successful result is the table number itself, hence 0 is a failure just as a negative code
  // is.
  if (opened < 1) RaiseError("Could not open KestrelDB table " + Quoted(FFileName), int16_t(opened));
  FTableNo = int16_t(opened);
  FAccessor = session.GetAccessor(opened);
  if (!FAccessor) {
    // The number is given back and cleared before raising, so the destructor finds nothing left to
    // close.
    session.CloseRelation(FTableNo, true, true);
    FTableNo = 0;
    RaiseError("Could not open KestrelDB table " + Quoted(FFileName), 0);
  }
}

void TExtKdbTable::Close() {
  TKdbLocalSession* session = GetLocalSession(FSessionNo);
  const int16_t tableNo = FTableNo;
  // The members are cleared before anything can fail: the object counts as closed even if an error
  // is raised below, and a second Close returns early. The accessor is only forgotten, not
  // deleted.
  FTableNo = 0;
  FAccessor = nullptr;
  FColumnDefinitions.clear();
  if (!session || tableNo <= 0 || !session->RelationExists(tableNo)) return;
  TKdbResult flushed = 0;
  if (IsWriting()) flushed = session->GetRelation(tableNo)->FlushBuffers();
  // The table is closed before a failed flush is reported; raising first would leave it open with
  // its number already forgotten.
  session->CloseRelation(tableNo, true, true);
  if (flushed < 0) RaiseError("Could not post to table " + Quoted(FFileName), int16_t(flushed));
}

void TExtKdbTable::First() {
  Relation();
  // A negative result resets the position instead of raising. Loops learn of the end through Eof,
  // which looks at RecNo alone.
  if (FAccessor->First() < 0) FAccessor->ResetPosition();
}

void TExtKdbTable::Next() {
  Relation();
  if (FAccessor->Next() < 0) FAccessor->ResetPosition();
}

// Starts the record that SetValue and SetNullValue then fill and Post stores, so the calls go in
// that order for each row.
void TExtKdbTable::Append() {
  Relation();
  if (const TKdbResult made = FAccessor->NewRecord(); made < 0)
    RaiseError("Could not append to table " + Quoted(FFileName), int16_t(made));
}

void TExtKdbTable::Post() {
  Relation();
  if (const TKdbResult posted = FAccessor->Post(); posted < 0)
    RaiseError("Could not post to table " + Quoted(FFileName), int16_t(posted));
}

// Unlike Close, a failure here raises with the table still open.
void TExtKdbTable::Flush() {
  if (const TKdbResult flushed = Relation().FlushBuffers(); flushed < 0)
    RaiseError("Could not post to table " + Quoted(FFileName), int16_t(flushed));
}

// A closed table counts as being at its end, so a reading loop stops without raising.
bool TExtKdbTable::Eof() { return !FAccessor || FAccessor->RecNo() < 1; }
