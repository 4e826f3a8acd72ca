/*
 * Builds, copies and looks up the key definitions of a table. Candidate keys strip "$" and braces
 * while parsing their column text, whereas foreign keys take a comma text as it is and get their
 * "$" marks only in CreateW. Wide texts are converted to ANSI on the way in and back to wide by
 * the name getters. The list takes ownership on Add and checks the class of an entry at run time,
 * because its base can also hold empty entries and other objects.
 */
#include "foundation/NamedDefs.h"

#include "foundation/Tokens.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr size_t kMaxDefName = 255;

// The result points into the caller's characters, so these must outlive it. Only one mark goes:
// "$$A" gives "$A".
std::string_view WithoutDollar(std::string_view Name) {
  if (!Name.empty() && Name.front() == '$') Name.remove_prefix(1);
  return Name;
}

// The names joined by ",", each without one leading "$".
std::u16string JoinColumnNames(const TStringList& Columns) {
  std::string r;
  for (int32_t i = 0; i < Columns.Count(); ++i) {
    // Testing the index rather than r keeps the place of an empty name: "" and "A" give ",A".
    if (i > 0) r += ',';
    r += WithoutDollar(Columns.Get(i));
  }
  return AnsiToWide(r);
}

void PrefixDollar(TStringList& List) {
  TStringList marked;
  // An existing "$" is not looked for, so "$A" becomes "$$A"; JoinColumnNames takes one off again.
  for (const std::string& name : List.Strings()) marked.Add("$" + name);
  List = std::move(marked);
}

}  // namespace

TKdbNamedDef::TKdbNamedDef(std::string_view Name) : FName(Name.substr(0, kMaxDefName)) {}

// ---------------------------------------------------------------------------
// TKdbNamedDefs

int32_t TKdbNamedDefs::Add(std::unique_ptr<TKdbNamedDef> Def) {
  // Def gives up ownership only after the base list has accepted the pointer. If Add throws, Def
  // still frees the object; without the release it would be freed twice.
  int32_t index = TcvObjectList::Add(Def.get());
  Def.release();
  return index;
}

int32_t TKdbNamedDefs::FindIndex(std::string_view Name) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    // The cast gives nullptr for an empty entry and for another class alike, so both are skipped
    // here, while GetDef tells them apart.
    auto* def = dynamic_cast<TKdbNamedDef*>(GetItem(i));
    if (def != nullptr && SameText(def->Name(), Name)) return i;
  }
  return -1;
}

void TKdbNamedDefs::DeleteByName(std::string_view Name) {
  int32_t index = FindIndex(Name);
  // Later entries move down by one, so indexes held by callers change. Of several equal names only
  // the first is deleted.
  if (index >= 0) Delete(index);
}

TKdbNamedDef* TKdbNamedDefs::GetDef(int32_t Index) const {
  TObject* item = GetItem(Index);
  // Tested before the cast, which would also turn an empty entry into nullptr and make it look
  // like a wrong class.
  if (item == nullptr) return nullptr;
  auto* def = dynamic_cast<TKdbNamedDef*>(item);
  if (def == nullptr) throw EInvalidCast(std::string("Invalid class typecast"));
  return def;
}

// ---------------------------------------------------------------------------
// TKdbCandidateKeyDef

TKdbCandidateKeyDef::TKdbCandidateKeyDef(std::string_view Name, bool IsPrimary, std::string_view ColumnsText)
    : TKdbNamedDef(Name), FIsPrimary(IsPrimary) {
  ColumnsFromText(ColumnsText);
}

std::unique_ptr<TKdbCandidateKeyDef> TKdbCandidateKeyDef::CreateW(std::string_view Name, bool IsPrimary,
                                                                  std::u16string_view ColumnsText) {
  return std::make_unique<TKdbCandidateKeyDef>(Name, IsPrimary, WideToAnsi(ColumnsText));
}

void TKdbCandidateKeyDef::ColumnsFromText(std::string_view Text) {
  std::string item;
  int32_t pos = 1;
  while (NextToken(Text, ',', 0, item, pos)) {
    std::string_view name = WithoutDollar(item);
    // "$" is already gone, so "${Qty}" arrives as "{Qty}" and 5 - 2 = 3 characters remain. The
    // size test is needed for a lone "{", where the unsigned size() - 2 would wrap around.
    if (!name.empty() && name.front() == '{') name = name.size() >= 2 ? name.substr(1, name.size() - 2) : "";
    // name points into item, which the next NextToken call overwrites, so a copy is stored.
    FColumns.Add(std::string(name));
  }
}

// Unlike ColumnsFromText, this keeps "$" and braces as part of the name.
void TKdbCandidateKeyDef::AddColumn(std::string_view Name) { FColumns.Add(std::string(Name)); }

std::u16string TKdbCandidateKeyDef::GetColumnNames() const { return JoinColumnNames(FColumns); }

std::string TKdbCandidateKeyDef::GetKeyExpression() const {
  std::string r;
  for (int32_t i = 0; i < FColumns.Count(); ++i) {
    if (i > 0) r += ',';
    r += "${" + FColumns.Get(i) + "}";
  }
  return r;
}

// The columns are copied as they are: read back from a comma text, a name
// holding a blank or a comma would come back in quotes or split.
std::unique_ptr<TKdbNamedDef> TKdbCandidateKeyDef::Clone() const {
  // The empty text adds no columns, and IndexDefinition keeps its zero start value.
  auto copy = std::make_unique<TKdbCandidateKeyDef>(Name(), FIsPrimary, "");
  copy->FColumns = FColumns;
  return copy;
}

// ---------------------------------------------------------------------------
// TKdbForeignKeyDef

TKdbForeignKeyDef::TKdbForeignKeyDef(std::string_view Name, std::string_view ColumnsText, std::string_view ParentTable,
                                     std::string_view ParentColumnsText, uint8_t UpdateAction, uint8_t DeleteAction)
    : TKdbNamedDef(Name), FParentTable(ParentTable), FUpdateAction(UpdateAction), FDeleteAction(DeleteAction) {
  // Blanks separate items here too: "A B" gives two columns.
  FColumns.SetCommaText(ColumnsText);
  FParentColumns.SetCommaText(ParentColumnsText);
}

std::unique_ptr<TKdbForeignKeyDef> TKdbForeignKeyDef::CreateW(std::string_view Name, std::u16string_view ColumnsText,
                                                              std::string_view ParentTable,
                                                              std::u16string_view ParentColumnsText,
                                                              uint8_t UpdateAction, uint8_t DeleteAction) {
  auto def = std::make_unique<TKdbForeignKeyDef>(Name, WideToAnsi(ColumnsText), ParentTable,
                                                 WideToAnsi(ParentColumnsText), UpdateAction, DeleteAction);
  // Marking must follow the parsing, since a "$" put before the text would reach only its first
  // name.
  PrefixDollar(def->FColumns);
  PrefixDollar(def->FParentColumns);
  return def;
}

// No "$" is added, even when CreateW made the definition; the caller supplies it.
void TKdbForeignKeyDef::AddColumn(std::string_view Name) { FColumns.Add(std::string(Name)); }

void TKdbForeignKeyDef::AddParentColumn(std::string_view Name) { FParentColumns.Add(std::string(Name)); }

std::u16string TKdbForeignKeyDef::GetColumnNames() const { return JoinColumnNames(FColumns); }

std::u16string TKdbForeignKeyDef::GetParentColumnNames() const { return JoinColumnNames(FParentColumns); }

std::unique_ptr<TKdbNamedDef> TKdbForeignKeyDef::Clone() const {
  // ChildIndex, ParentTableHandle and ParentIndex are not passed on, so the copy starts with them
  // at 0.
  auto copy = std::make_unique<TKdbForeignKeyDef>(Name(), "", FParentTable, "", FUpdateAction, FDeleteAction);
  copy->FColumns = FColumns;
  copy->FParentColumns = FParentColumns;
  return copy;
}
