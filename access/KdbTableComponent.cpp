/*
 * Opens a stored table by name, puts an engine cursor on it, orders that cursor by an index, and
 * reads the table's structure into collections. Opening goes from OpenTableByName, which sets
 * FRelation, through OpenEngineCursor, which sets FCursor, to InternalOpen, which then links the
 * master, fills the collections and applies the index. The structure readers work on the same two
 * handles and can also run on a closed table, because ReadWithCursor lends them a cursor. Index
 * definitions pass between the engine's text form and semicolon-separated field lists. Engine
 * results below zero mean failure, and depending on the call they raise, mark an entry or skip it.
 */
#include "access/KdbTableComponent.h"

#include <string_view>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/TextSearch.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

namespace KdbDataSet {

namespace {

// The ";"- or ","-separated parts of Text, blanks around each removed.
std::vector<std::string> SplitList(const std::string& Text, char Separator) {
  // Empty parts between separators are kept, so "a; ;b" gives "a", "" and "b"; callers that cannot
  // use an empty name have to test for it.
  std::vector<std::string> Parts;
  std::string Part;
  auto Push = [&] {
    const size_t B = Part.find_first_not_of(' ');
    const size_t E = Part.find_last_not_of(' ');
    Parts.push_back(B == std::string::npos ? std::string() : Part.substr(B, E - B + 1));
    Part.clear();
  };
  for (char C : Text) {
    if (C == Separator)
      Push();
    else
      Part += C;
  }
  // The last part has no separator behind it and is pushed here.
  Push();
  // An empty or blank text would otherwise count as one nameless part; callers get an empty list
  // instead.
  if (Parts.size() == 1 && Parts[0].empty()) Parts.clear();
  return Parts;
}

// The name without its enclosing double quotes or braces.
std::string Unquote(const std::string& Name) {
  // Only a matching pair is removed, and only one layer of it. The length test keeps a lone quote
  // character from being taken for both ends.
  if (Name.size() >= 2 && ((Name.front() == '"' && Name.back() == '"') || (Name.front() == '{' && Name.back() == '}')))
    return Name.substr(1, Name.size() - 2);
  return Name;
}

}  // namespace

// The length counts bytes here; a text of exactly MaxLength passes.
void CheckFieldRoom(std::string_view Text, size_t MaxLength) {
  if (Text.size() > MaxLength) throw EDatabaseError(AnsiToWide(GetEngineMessageText(KdbErrorTextTooLong)));
}

// The length counts UTF-16 units here, so a character outside the basic plane takes two.
void CheckFieldRoom(std::u16string_view Text, size_t MaxLength) {
  if (Text.size() > MaxLength) throw EDatabaseError(AnsiToWide(GetEngineMessageText(KdbErrorTextTooLong)));
}

TKdbTable::TKdbTable(TComponent* AOwner)
    : TKdbDataSet(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FFulltextIndexDefs(std::make_unique<TKdbFulltextIndexDefs>(this)),
      FMasterLink(std::make_unique<TKdbMasterDataLink>(this)) {
  FTableLevel = 4;
  // Both handlers capture this; that holds because the link is owned by this component and is
  // destroyed with it.
  FMasterLink->OnMasterChange = [this](TObject* Sender) { MasterChanged(Sender); };
  FMasterLink->OnMasterDisable = [this](TObject* Sender) { MasterDisabled(Sender); };
}

TKdbTable::~TKdbTable() {
  Destroying();
  try {
    // Closing has to happen in this destructor: once it has finished, virtual calls no longer
    // reach the overrides of this class, and InternalClose would not free the key buffers.
    Close();
  } catch (...) {  // a destructor lets nothing escape
  }
  // The pointer is already null while the link is being destroyed, which is why GetDataSource and
  // Notification test it.
  FMasterLink.reset();
}

void TKdbTable::Assign(TPersistent* Source) {
  TKdbDataSet::Assign(Source);
  auto* Other = dynamic_cast<TKdbTable*>(Source);
  // From any other kind of source only the part of the base class is taken over.
  if (!Other) return;
  // The setters for name, ReadOnly and Exclusive call CheckInactive when the value differs, so
  // those changes are meant for a closed target.
  SetTableName(Other->FTableName);
  FSecurityLevel = Other->FSecurityLevel;
  FKey = Other->FKey;
  SetReadOnly(Other->FReadOnly);
  SetExclusive(Other->FExclusive);
  SetIndexName(Other->FIndexName);
  SetIndexDefs(Other->FIndexDefs.get());
  SetFulltextIndexDefs(Other->FFulltextIndexDefs.get());
  FFulltextIndexName = Other->FFulltextIndexName;
  // Copied after the definitions, because DefChanged sets this flag; a change notice during the
  // copying cannot override the source's value.
  FStoreDefs = Other->FStoreDefs;
  SetFullTextTable(Other->FFullTextTable);
  SetMasterSource(Other->FMasterSource);
  SetMasterFields(Other->MasterFields());
  SetDetailFields(Other->FDetailFields);
  FLangDriver = Other->FLangDriver;
  FCapacity = Other->FCapacity;
  FFlushMode = Other->FFlushMode;
}

// ---------------------------------------------------------------------------
// Properties

void TKdbTable::SetTableName(const std::string& Value) {
  if ((ComponentState() & csLoading) != 0) {
    FTableName = Value;
    return;
  }
  // Setting the present name again returns before CheckInactive and is therefore allowed on an
  // open table. SetReadOnly and SetExclusive follow the same order.
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
}

void TKdbTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

void TKdbTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TKdbTable::SetTableLevel(int32_t Value) {
  if (Value < 1 || Value > 5) throw EDatabaseError(Utf8ToWide("Gültige Tabellen-Level sind 1 bis 5"));
  // The level also decides how NormalizeIndexName writes index names; the form changes between 3
  // and 4.
  FTableLevel = Value;
}

void TKdbTable::SetIndexDefs(TIndexDefs* Value) {
  // The contents are copied and the collection object stays the same, so references from
  // IndexDefs() remain valid.
  if (Value != FIndexDefs.get()) FIndexDefs->Assign(Value);
}

void TKdbTable::SetFulltextIndexDefs(TKdbFulltextIndexDefs* Value) {
  if (Value != FFulltextIndexDefs.get()) FFulltextIndexDefs->Assign(Value);
}

void TKdbTable::SetFullTextTable(TKdbTable* Value) {
  if (Value == FFullTextTable) return;
  // The keyword table is referenced, not owned. Each registration is withdrawn before the pointer
  // moves on, and the new table is asked to report its destruction so that Notification can clear
  // the pointer.
  if (FFullTextTable) FFullTextTable->RemoveFreeNotification(this);
  FFullTextTable = Value;
  if (Value) Value->FreeNotification(this);
}

void TKdbTable::Notification(TComponent* AComponent, TOperation Operation) {
  TKdbDataSet::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  if (AComponent == FFullTextTable) FFullTextTable = nullptr;
  // The link must let go of the source together with FMasterSource, or it would keep pointing to a
  // component that is going away.
  if (FMasterSource && AComponent == FMasterSource) {
    FMasterSource = nullptr;
    if (FMasterLink) FMasterLink->SetDataSource(nullptr);
  }
}

void TKdbTable::DefChanged(TObject*) { FStoreDefs = true; }

TDataSource* TKdbTable::GetDataSource() { return FMasterLink ? FMasterLink->DataSource() : nullptr; }

// ---------------------------------------------------------------------------
// Opening

TKdbRelationHandle TKdbTable::OpenTableByName() {
  TKdbDatabase* Database = GetDatabase();
  // Checked before the engine is called, so that the message can name the component instead of a
  // nameless table.
  if (FTableName.empty()) throw EDatabaseError(Utf8ToWide(Format("No table name defined for \"%s\".", {Name()})));
  const std::u16string Name = AnsiToWide(FTableName);
  TKdbResult Result =
      Database->OpenTableWithLinks(Name, FKey, 0, Database->TableOpenMode(FExclusive, 0x0F, FFlushMode));
  // A file that refuses writes opens read-only, unless writing was asked for.
  if (Result == -1 && !FReadOnly && !Database->ReadOnly())
    Result = Database->OpenTableWithLinks(Name, FKey, 0, Database->TableOpenMode(FExclusive, 0, FFlushMode));
  // Only a positive result is a handle. FRelation is assigned after this test, so a failed open
  // leaves its former value.
  if (Result <= 0) RaiseEngineErrorFmt(Database->SessionHandle(), "Opening table \"%s\"", {FTableName}, Result);
  FRelation = TKdbRelationHandle(Result);
  return FRelation;
}

void TKdbTable::OpenEngineCursor() {
  TKdbDatabase* Database = GetDatabase();
  const TKdbRelationHandle Relation = OpenTableByName();
  const std::string CursorName = Name().empty() ? std::string("VCLTable_") : "VCLTable_For_" + FTableName;
  const TKdbResult Cursor = KdbOpenCursor(Relation, CursorName.c_str());
  if (Cursor <= 0) RaiseEngineErrorFmt(Database->SessionHandle(), Utf8ToAnsi("KestrelDB Tabelle %s öffnen"), {FTableName}, Cursor);
  // Only positive handles are stored; ReadWithCursor relies on this when it takes FCursor > 0 as
  // the sign of an open cursor.
  FCursor = TKdbCursorHandle(Cursor);
}

void TKdbTable::InternalOpen() {
  // The base class goes first, since all the steps below work on FRelation and FCursor.
  TKdbDataSet::InternalOpen();
  TKdbTableSpec Info;
  // A failed query does not stop the opening; the three properties then keep the values they had.
  if (KdbGetTableInfo(FRelation, &Info) >= 0) {
    FLangDriver = Info.LanguageDriver();
    FSecurityLevel = Info.Encryption();
    FCapacity = Info.Capacity();
  }
  if (FMasterSource) {
    SetupMasterLink();
    LinkToMaster();
  }
  // ReadOnly can only take the right to modify away; it does not grant it where the base class has
  // refused it.
  FCanModify = FCanModify && !FReadOnly;
  for (auto& KeyBuffer : FKeyBuffers) KeyBuffer = AllocRecordBuffer();
  // The cursor is open at this point, so the four readers use it and leave it open.
  ReadIndexDefs();
  ReadFulltextIndexDefs();
  ReadConstraints();
  ReadForeignKeyDefs();
  // An index the engine refuses raises here and makes the opening fail. The move to the first
  // record comes afterwards because the index decides which record is first.
  ApplyIndexName();
  InternalFirst();
}

void TKdbTable::InternalClose() {
  // Released before the base class closes; buffers that were not allocated are skipped.
  for (auto& KeyBuffer : FKeyBuffers)
    if (KeyBuffer) FreeRecordBuffer(KeyBuffer);
  TKdbDataSet::InternalClose();
}

// ---------------------------------------------------------------------------
// Indexes

std::string TKdbTable::NormalizeIndexName(const std::string& Name) const {
  if (Name.empty()) return Name;
  const size_t Slash = Name.find_last_of("/\\");
  const size_t Dot = Name.find_last_of('.');
  // A dot counts as an extension only behind the last slash. In "data.v1/byname" the dot is at 4
  // and the slash at 7, so there is no extension, and level 3 gives "data.v1/byname.ind".
  const bool HasExt = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash);
  if (FTableLevel <= 3) return HasExt ? Name : Name + ".ind";
  // From level 4 on "ByName.ind" becomes "ByName", whatever the case of the extension; another
  // extension such as ".idx" stays part of the name.
  if (HasExt && SameText(std::string_view(Name).substr(Dot), ".IND")) return Name.substr(0, Dot);
  return Name;
}

void TKdbTable::ApplyIndexName() {
  // The normalized form is written back, so IndexName() may answer something other than what was
  // set.
  FIndexName = NormalizeIndexName(FIndexName);
  const TKdbResult Result = KdbSetSortIndex(FCursor, FIndexName.c_str());
  if (Result == 0) return;
  if (Result == -16) throw EDatabaseError(Utf8ToWide(Format("Index %s existiert nicht", {FIndexName})));
  RaiseEngineErrorFmt(SessionHandle(), "Index %s existiert nicht", {FIndexName}, Result);
}

void TKdbTable::SetIndexName(const std::string& Value) {
  if (Value == FIndexName) return;
  // The record being edited is stored in the order it was read in.
  if (Active()) CheckBrowseMode();
  FIndexName = Value;
  // On a closed table the name is only kept; InternalOpen applies it later.
  if (!IsCursorOpen()) return;
  ApplyIndexName();
  // The new order must be in force before the cursor looks up the active record again, and the
  // record buffers are refilled last, from that position.
  SyncCursorToActiveRecord();
  Resync({});
}

void TKdbTable::GetCurrentIndexName(std::string& Name) {
  if (FIndexName.empty())
    TKdbDataSet::GetCurrentIndexName(Name);
  else
    Name = FIndexName;
}

// Builds the engine's text from the two lists: Fields "Name;City" with DescFields "city" gives
// "${Name},-${City}". The order and spelling come from Fields; DescFields only marks entries,
// compared without regard to case.
std::string TKdbTable::IndexDefinitionText(const std::string& Name, const std::string& Fields,
                                           const std::string& DescFields, const std::string& Expression,
                                           TIndexOptions Options) {
  if ((Options & ixExpression) != 0) return "(" + Expression + ")";
  // Unquoting first lets City, "City" and {City} compare as equal and prevents double braces.
  auto braced = [](const std::string& F) { return std::string("{").append(Unquote(F)).append("}"); };
  std::vector<std::string> FieldNames;
  for (const std::string& F : SplitList(Fields, ';')) FieldNames.push_back(braced(F));
  std::vector<std::string> DescNames;
  for (const std::string& F : SplitList(DescFields, ';')) {
    const std::string Braced = braced(F);
    bool Found = false;
    for (const std::string& N : FieldNames) Found = Found || SameText(N, Braced);
    if (!Found)
      throw EDatabaseError(Utf8ToWide(Format("Absteigende Feldliste beinhaltet ein ungültiges Feld für Index \"%s\"", {Name})));
    DescNames.push_back(Braced);
  }
  std::string Text;
  for (const std::string& N : FieldNames) {
    bool Desc = false;
    for (const std::string& D : DescNames) Desc = Desc || SameText(N, D);
    if (!Text.empty()) Text += ",";
    Text += (Desc ? "-$" : "$") + N;
  }
  return Text;
}

// ---------------------------------------------------------------------------
// Reading the structure

void TKdbTable::ReadWithCursor(const std::function<void()>& Read) {
  // Remembered before opening, so that a cursor the dataset is already using is not closed under
  // it.
  const bool WasOpen = FCursor > 0;
  if (!WasOpen) OpenEngineCursor();
  auto CloseAgain = [&] {
    if (WasOpen) return;
    if (FCursor > 0) KdbCloseCursor(FCursor);
    FCursor = 0;
  };
  try {
    Read();
  } catch (...) {
    // The borrowed cursor is closed before the exception travels on; otherwise FCursor would make
    // the closed table look open to the next reader.
    CloseAgain();
    throw;
  }
  CloseAgain();
}


void TKdbTable::ReadIndexDefs() {
  ReadWithCursor([&] {
    // Cleared only once the cursor is open, so a table that cannot be opened keeps its former
    // definitions.
    FIndexDefs->Clear();
    char Names[1024] = {};
    // One byte less than the zeroed buffer is offered, which keeps a terminating zero at the end.
    // The definition text below is read in the same way.
    KdbGetIndexNames(FRelation, Names, 1023);
    for (const std::string& IndexName : SplitList(Names, ',')) {
      if (IndexName.empty()) continue;
      char Text[256] = {};
      const TKdbResult Result = KdbGetIndexDefinition(FRelation, IndexName.c_str(), Text, 255, 1, 1);
      TIndexDef* Def = FIndexDefs->AddIndexDef();
      Def->SetName(IndexName);
      // An unreadable index stays in the list under its name with the marker as its expression, so
      // it can still be seen and addressed.
      if (Result < 0) {
        Def->SetExpression(DefectIndexText);
        continue;
      }
      const std::string Definition = Text;
      TIndexOptions Options = 0;
      if (!Definition.empty() && Definition[0] == '(') {
        // The enclosing parentheses remain part of the stored expression.
        Def->SetExpression(Definition);
        Options |= ixExpression;
      } else if (!Definition.empty()) {
        std::string Fields, Desc;
        // Reverses IndexDefinitionText: from "-${City}" the minus is taken off and noted, then the
        // "$", then the braces, leaving City. The minus has to go first because it stands before
        // the "$". "${Name},-${City}" ends as Fields "Name;City" and DescFields "City".
        for (std::string F : SplitList(Definition, ',')) {
          bool Descending = !F.empty() && F[0] == '-';
          if (Descending) F.erase(0, 1);
          if (!F.empty() && F[0] == '$') F.erase(0, 1);
          F = Unquote(F);
          Fields += (Fields.empty() ? "" : ";") + F;
          if (Descending) Desc += (Desc.empty() ? "" : ";") + F;
        }
        Def->SetFields(Fields);
        Def->SetDescFields(Desc);
      }
      // Result 2 sets both flags, so code looking for a unique index, such as PSGetKeyFields, also
      // finds the primary one.
      if (Result == 2) Options |= ixPrimary | ixUnique;
      if (Result == 1) Options |= ixUnique;
      Def->SetOptions(Options);
    }
  });
}

void TKdbTable::ReadFulltextIndexDefs() {
  ReadWithCursor([&] {
    FFulltextIndexDefs->Clear();
    const TKdbResult Count = KdbGetFulltextIndexCount(FRelation);
    // Full-text indexes are numbered from 1. A negative count runs no pass and leaves the
    // collection empty.
    for (int16_t I = 1; I <= Count; ++I) {
      TKdbFulltextIndexInfo Info;
      const TKdbResult Result = KdbGetFulltextIndex(FRelation, I, &Info);
      TKdbFulltextIndexDef* Def = FFulltextIndexDefs->Add();
      Def->SetName(Info.Name());
      if (Result < 0) {
        Def->SetFields(DefectIndexText);
        continue;
      }
      // The engine separates columns by commas, the component's field lists by semicolons.
      Def->SetFields(WithCharReplaced(Info.Columns(), ',', ';'));
      Def->SetDictionary(Info.Dictionary());
    }
  });
}

void TKdbTable::ReadConstraints() {
  ReadWithCursor([&] {
    Constraints().Clear();
    const TKdbResult Count = KdbGetCheckCount(FRelation);
    // Checks are numbered from 0, unlike full-text indexes and foreign keys.
    for (int16_t I = 0; I < Count; ++I) {
      TKdbCheckSpec Check;
      // An unreadable check is left out without a marker, so the collection may hold fewer entries
      // than the engine counts.
      if (KdbGetCheck(FRelation, I, &Check) < 0) continue;
      TCheckConstraint* Constraint = Constraints().Add();
      Constraint->SetDisplayName(Check.Name());
      Constraint->SetImportedConstraint(WideToUtf8(Check.Condition()));
    }
  });
}

void TKdbTable::ReadForeignKeyDefs() {
  ReadWithCursor([&] {
    FForeignKeyDefs->Clear();
    const TKdbResult Count = KdbGetForeignKeyCount(FRelation);
    for (int16_t I = 1; I <= Count; ++I) {
      TKdbIntegrityRuleSpec Rule;
      // Unreadable rules are skipped as well, so a position in the collection need not match the
      // engine's number.
      if (KdbGetForeignKey(FRelation, I, &Rule) < 0) continue;
      TKdbForeignKeyDef* Def = FForeignKeyDefs->Add();
      Def->SetName(Rule.Name());
      Def->SetParentTableName(Rule.ParentTable());
      Def->SetParentFields(WithCharReplaced(Rule.ParentColumns(), ',', ';'));
      Def->SetChildFields(WithCharReplaced(Rule.ChildColumns(), ',', ';'));
      Def->SetUpdateAction(static_cast<TKdbForeignKeyAction>(Rule.UpdateAction()));
      Def->SetDeleteAction(static_cast<TKdbForeignKeyAction>(Rule.DeleteAction()));
    }
  });
}


void TKdbTable::UpdateIndexDefs() {
  // The reader is handed over as a callback for the collection to run.
  FIndexDefs->Update([this] { ReadIndexDefs(); });
}

void TKdbForeignKeyDefs::UpdateDefs() {
  auto* Table = dynamic_cast<TKdbTable*>(DataSet());
  // A dataset that is no table component raises here, whereas the full-text collection returns
  // quietly and keeps its entries.
  if (!Table) throw EInvalidCast(std::string("Invalid class typecast"));
  TDefCollection::UpdateDefs([Table] { Table->ReadForeignKeyDefs(); });
}

void TKdbFulltextIndexDefs::UpdateDefs() {
  auto* Table = dynamic_cast<TKdbTable*>(DataSet());
  if (!Table) return;
  TDefCollection::UpdateDefs([Table] { Table->ReadFulltextIndexDefs(); });
}

std::string TKdbTable::PSGetKeyFields() {
  std::string Result = TKdbDataSet::PSGetKeyFields();
  // An answer from the base class takes precedence, and a table that does not exist is not opened
  // just to look for indexes.
  if (!Result.empty() || !Exists()) return Result;
  UpdateIndexDefs();
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
    const TIndexDef* Def = FIndexDefs->Items(I);
    // The first suitable unique index in list order wins; a primary index gets no preference.
    if ((Def->Options() & ixUnique) == 0) continue;
    bool All = true;
    // An index on "No;Branch" is passed over when the dataset has No but not Branch. Without any
    // fields there is nothing to compare, and the first unique index is taken as it is.
    if (Fields().Count() > 0)
      for (const std::string& F : SplitList(Def->Fields(), ';')) All = All && FindField(F) != nullptr;
    if (All) return Def->Fields();
  }
  return {};
}

}  // namespace KdbDataSet
