// The statement trees: texts, names, simplification and resolution.
#include "sql/KdbSqlCommand.h"

#include <algorithm>

#include "engine/KdbLocalSession.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbSqlConditions.h"
#include "sql/SqlChains.h"
#include "storage/KdbRelation.h"

namespace {

// Builds, copies, prints, simplifies and resolves the statement trees: commands, FROM items,
// select blocks and chains of set operators. Lists of names pass between the nodes as comma texts
// of quoted names, which SplitNames takes apart again. TKdbSqlQuery::ResolveValues first binds
// correlation names, so that column references and sort keys carry the bound table names, and then
// resolves the select elements; Resolve handles the ON, WHERE and HAVING conditions. Nodes own
// their children, while the session is a plain pointer they share.
std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// The names of a comma text of quoted names.
std::vector<std::string> SplitNames(const std::string& Text) {
  // The quotes keep a name with a comma in one piece: "A,B","C" gives two names, not three.
  TStringList list;
  list.SetCommaText(Text);
  return list.Strings();
}

void AppendName(std::string& Text, const std::string& Name) {
  // Only a wholly empty text is skipped. A quoted empty name is two characters long and keeps its
  // place in the list.
  if (Name.empty()) return;
  if (!Text.empty()) Text += ",";
  Text += Name;
}

// Indexed by JoinKind; SwapSides relies on 2 being left and 3 being right.
const char16_t* const JoinKeywords[] = {u"", u"INNER JOIN", u"LEFT OUTER JOIN", u"RIGHT OUTER JOIN",
                                        u"FULL OUTER JOIN"};

}  // namespace

bool SameRelationName(const std::string& A, const std::string& B) {
  // Both names are reduced by TableNameFromFileName and then compared without regard to case.
  return SameText(TKdbRelation::TableNameFromFileName(A), TKdbRelation::TableNameFromFileName(B));
}

// ---------------------------------------------------------------------------
// Command

TKdbSqlCommand::TKdbSqlCommand(TKdbLocalSession* Session_) : Session(Session_) {}

TKdbSqlCommand::~TKdbSqlCommand() = default;

std::string TKdbSqlCommand::GetTableNames() const { return Quoted(TableName); }

// One quoted empty name, so that the list has an entry for the single name GetTableNames gives.
std::string TKdbSqlCommand::GetCorrelationNames() const { return Quoted(""); }

bool TKdbSqlCommand::RefersToTable(const std::string& Name) const { return SameRelationName(Name, TableName); }

void TKdbSqlCommand::Accept(TKdbSyntaxNodeVisitor& Visitor) { Visitor.Visit(this); }

// The base knows no names: it reports false and leaves the variable pointer as it was.
bool TKdbSqlCommand::LookupVariable(TObject*, TKdbSimpleFactor&, const std::string&, TKdbSqlVariable*&) {
  return false;
}

void TKdbSqlCommand::ResolveValues(TKdbDbContext*, TKdbSqlResolveFlags) {}

// Only sets the mark and ignores its arguments; TKdbSqlQuery overrides it with a walk over its
// tree.
TKdbSqlCommand* TKdbSqlCommand::Resolve(TKdbDbContext*, TKdbSqlResolveFlags) {
  Resolved = true;
  return this;
}

// Accepts Name, Table.Name and both in braces: "{Kunde.Nr}" is split into Kunde and Nr. Type is
// written only when a column is found, so the caller should set it beforehand.
void TKdbSqlCommand::GetColumnType(const std::string& Name, uint8_t& Type) const {
  std::string table, column = Name;
  const bool braced = !Name.empty() && Name[0] == '{';
  const size_t dot = Name.find('.');
  if (dot != std::string::npos) {
    table = Name.substr(braced ? 1 : 0, dot - (braced ? 1 : 0));
    column = Name.substr(dot + 1);
    if (braced && !column.empty() && column.back() == '}') column.pop_back();
  } else if (braced) {
    column = Name.substr(1);
    if (!column.empty() && column.back() == '}') column.pop_back();
  }
  if (!Session) return;
  for (const std::string& listed : SplitNames(GetTableNames())) {
    // With a qualifier only the table of that name is asked; without one, the first listed table
    // that has the column decides.
    if (!table.empty() && !SameText(listed, table)) continue;
    TKdbRelation* relation = Session->GetRelation(Session->FindRelationNo(listed));
    if (!relation) continue;
    const int32_t no = relation->FindColumn(column);
    if (no > 0) {
      Type = uint8_t(relation->GetColumnType(no));
      return;
    }
    // The named table exists but lacks the column, so no other table may answer for it.
    if (!table.empty()) return;
  }
}

// ---------------------------------------------------------------------------
// Sort keys

std::unique_ptr<TKdbSqlSortSpecification> TKdbSqlSortSpecification::CreateCopy() const {
  auto copy = std::make_unique<TKdbSqlSortSpecification>();
  copy->Column = Column;
  copy->Ascending = Ascending;
  return copy;
}

std::u16string TKdbSqlSortSpecification::GetSqlText() const {
  return AnsiToWide(Column) + (Ascending ? u"" : u" DESC");
}

std::u16string TKdbSqlSortSpecification::GetIndexText() const {
  // A descending key on Name gives "-${Name}", an ascending one "${Name}".
  return (Ascending ? u"" : u"-") + std::u16string(u"${") + AnsiToWide(Column) + u"}";
}

void TKdbSqlSortSpecification::RenameQualifier(const std::string& Old, const std::string& New) {
  // The dot belongs to the prefix, so renaming K to Kunde changes "K.Name" but not "Ku.Name" or a
  // column called "K". The compare is case-sensitive.
  const std::string prefix = Old + ".";
  if (Column.compare(0, prefix.size(), prefix) == 0) Column = New + "." + Column.substr(prefix.size());
}

std::u16string TKdbSqlSortSpecificationList::GetIndexText() const {
  std::u16string text;
  for (const auto& item : FItems) text += (text.empty() ? u"" : u", ") + item->GetIndexText();
  return text;
}

// ---------------------------------------------------------------------------
// FROM items

TKdbSqlTableReference::TKdbSqlTableReference(std::string TableName_) : TableName(std::move(TableName_)) {}

TKdbSqlTableReference::~TKdbSqlTableReference() = default;

// Copies the whole subtree. A leaf has no sides and no condition, and its copy has none either.
std::unique_ptr<TKdbSqlTableReference> TKdbSqlTableReference::CreateCopy() const {
  auto copy = std::make_unique<TKdbSqlTableReference>(TableName);
  copy->CorrelationName = CorrelationName;
  copy->BoundName = BoundName;
  copy->IsJoin = IsJoin;
  copy->JoinKind = JoinKind;
  if (Left) copy->Left = Left->CreateCopy();
  if (Right) copy->Right = Right->CreateCopy();
  if (On) copy->On = On->Clone();
  return copy;
}

// A bound name, once set, stands in for the table name in the name lists.
std::string TKdbSqlTableReference::GetEffectiveName() const { return BoundName.empty() ? TableName : BoundName; }

std::string TKdbSqlTableReference::GetTableNames() const {
  // Left names come before right names here and in the two lists below, with one entry for each
  // leaf, so entries at the same index belong to the same leaf.
  return IsJoin ? Left->GetTableNames() + "," + Right->GetTableNames() : Quoted(GetEffectiveName());
}

std::string TKdbSqlTableReference::GetBoundNames() const {
  return IsJoin ? Left->GetBoundNames() + "," + Right->GetBoundNames() : Quoted(GetEffectiveName());
}

std::string TKdbSqlTableReference::GetCorrelationNames() const {
  return IsJoin ? Left->GetCorrelationNames() + "," + Right->GetCorrelationNames() : Quoted(CorrelationName);
}

std::u16string TKdbSqlTableReference::GetSqlText() const {
  // The correlation name is printed only when it differs: "Kunde K", but just "Kunde" when both
  // are the same.
  if (!IsJoin)
    return AnsiToWide(TableName) + (CorrelationName != TableName ? u" " + AnsiToWide(CorrelationName) : u"");
  // A JoinKind above 4 falls back to the empty keyword instead of reading past the table.
  return Left->GetSqlText() + u" " + JoinKeywords[JoinKind <= 4 ? JoinKind : 0] + u" " + Right->GetSqlText() +
         u"\n\rON (" + (On ? On->GetSqlText() : u"") + u")";
}

bool TKdbSqlTableReference::RefersToTable(const std::string& Name) const {
  if (IsJoin) return Left->RefersToTable(Name) || Right->RefersToTable(Name);
  // A leaf answers to its table name, its bound name and its correlation name alike.
  return SameRelationName(Name, TableName) || SameRelationName(Name, GetEffectiveName()) ||
         SameRelationName(Name, CorrelationName);
}

void TKdbSqlTableReference::Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) {
  if (!IsJoin) return;
  Left->Resolve(Context, Flags);
  Right->Resolve(Context, Flags);
  // The ON condition gets no lookup function and no query, unlike WHERE and HAVING.
  if (On) On->Resolve(TKdbSqlResolve{Context, Flags, nullptr, nullptr});
}

// Only ON conditions change. The leaves keep their names, which BindCorrelationNames needs, since
// it reads them while it is renaming.
void TKdbSqlTableReference::RenameTable(const std::string& Old, const std::string& New) {
  if (!IsJoin) return;
  Left->RenameTable(Old, New);
  Right->RenameTable(Old, New);
  if (On) On->RenameTable(Old, New);
}

// Exchanging the sides turns a left join into a right one and back, so the same rows stay
// preserved. Inner and full joins are symmetric and keep their kind.
void TKdbSqlTableReference::SwapSides() {
  std::swap(Left, Right);
  if (JoinKind == 2)
    JoinKind = 3;
  else if (JoinKind == 3)
    JoinKind = 2;
}

// The join node itself is not shown to the visitor; the walk only looks for the ON conditions
// below it.
void TKdbSqlTableReference::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  if (!IsJoin) return;
  Left->Accept(Visitor);
  Right->Accept(Visitor);
  if (On) On->Accept(Visitor);
}

namespace {

// Get is a pointer to one of the name methods, so the three lists below share this loop and its
// order.
template <class TItems, class TGet>
std::string JoinItemNames(const TItems& Items, TGet Get) {
  std::string text;
  for (const auto& item : Items) text.append(text.empty() ? "" : ",").append(((*item).*Get)());
  return text;
}

}  // namespace

std::string TKdbSqlTableReferenceList::GetTableNames() const {
  return JoinItemNames(FItems, &TKdbSqlTableReference::GetTableNames);
}

std::string TKdbSqlTableReferenceList::GetBoundNames() const {
  return JoinItemNames(FItems, &TKdbSqlTableReference::GetBoundNames);
}

std::string TKdbSqlTableReferenceList::GetCorrelationNames() const {
  return JoinItemNames(FItems, &TKdbSqlTableReference::GetCorrelationNames);
}

std::unique_ptr<TKdbSqlTableReferenceList> TKdbSqlTableReferenceList::Clone() const {
  auto copy = std::make_unique<TKdbSqlTableReferenceList>();
  for (const auto& item : FItems) copy->Add(item->CreateCopy());
  return copy;
}

// ---------------------------------------------------------------------------
// Select elements

TKdbSqlSelectElement::TKdbSqlSelectElement(std::string Qualifier_, std::unique_ptr<TKdbExpression> Expression_)
    : Qualifier(std::move(Qualifier_)), Expression(std::move(Expression_)) {}

TKdbSqlSelectElement::~TKdbSqlSelectElement() = default;

std::unique_ptr<TKdbSqlSelectElement> TKdbSqlSelectElement::CreateCopy() const {
  return std::make_unique<TKdbSqlSelectElement>(Qualifier, Expression ? Expression->Clone() : nullptr);
}

std::u16string TKdbSqlSelectElement::GetSqlText() const {
  // An element without an expression is a star, with or without a qualifier: "K.*" or "*".
  if (Expression) return Expression->GetSqlText();
  return HasQualifier() ? AnsiToWide(Qualifier) + u".*" : u"*";
}

void TKdbSqlSelectElement::RenameTable(const std::string& Old, const std::string& New) {
  if (Expression)
    Expression->RenameTable(Old, New);
  else if (Qualifier == Old)
    Qualifier = New;
}

// ---------------------------------------------------------------------------
// Simple primitives

TKdbSqlTableSimplePrimitive::TKdbSqlTableSimplePrimitive(std::string TableName_)
    : TableName(std::move(TableName_)) {}

TKdbSqlTableSimplePrimitive::~TKdbSqlTableSimplePrimitive() = default;

std::string TKdbSqlTableSimplePrimitive::GetTableNames() const {
  // A subquery has no table name and gives an empty text, which AppendName leaves out of the
  // query's list.
  return TableName.empty() ? std::string() : Quoted(TableName);
}

std::string TKdbSqlTableSimplePrimitive::GetCorrelationNames() const { return Quoted(GetAliasOrTable()); }

// Gives one quoted entry even when it is empty, as GetCorrelationNames does, so the two lists stay
// in step.
std::string TKdbSqlTableSimplePrimitive::GetBoundNames() const {
  return Quoted(Name.empty() ? TableName : Name);
}

std::u16string TKdbSqlTableSimplePrimitive::GetSqlText() const {
  // A table name wins over a subquery, so after ReplaceSubqueryByTable the text reads TABLE and
  // the new name.
  if (!TableName.empty() || !Subquery) return u"TABLE " + AnsiToWide(TableName);
  return u"(" + Subquery->GetSqlText() + u") ";
}

std::unique_ptr<TKdbSqlTablePrimitive> TKdbSqlTableSimplePrimitive::Clone() const {
  auto copy = std::make_unique<TKdbSqlTableSimplePrimitive>(TableName);
  copy->Name = Name;
  copy->Alias = Alias;
  if (Subquery) copy->Subquery = Subquery->Clone();
  return copy;
}

void TKdbSqlTableSimplePrimitive::Simplify() {
  if (Subquery) Subquery->Simplify();
}

void TKdbSqlTableSimplePrimitive::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // The visitor sees this node first and may refuse the subquery by returning false.
  if (!Visitor.Visit(this) || !Subquery) return;
  Subquery->ForEachPrimitive([&](TKdbSqlTablePrimitive& p) { p.Accept(Visitor); });
}

void TKdbSqlTableSimplePrimitive::SetSubquery(std::unique_ptr<TKdbSqlTableExpression> Subquery_) {
  Subquery = std::move(Subquery_);
}

// Turns the subquery into a reference to the table Name_ and hands the old tree to the caller, who
// owns it from then on. The member is null afterwards.
std::unique_ptr<TKdbSqlTableExpression> TKdbSqlTableSimplePrimitive::ReplaceSubqueryByTable(
    const std::string& Name_) {
  TableName = Name_;
  return std::move(Subquery);
}

// ---------------------------------------------------------------------------
// Select blocks

TKdbSqlSelectExpression::TKdbSqlSelectExpression(TKdbLocalSession* Session_) : Session(Session_) {}

TKdbSqlSelectExpression::~TKdbSqlSelectExpression() = default;

// Makes deep copies of elements, FROM items and conditions; the session pointer is shared.
// Elements and ColumnNames are copied together because they run in parallel by index.
std::unique_ptr<TKdbSqlSelectExpression> TKdbSqlSelectExpression::CreateCopy(const TKdbSqlSelectExpression& Source) {
  auto copy = std::make_unique<TKdbSqlSelectExpression>(Source.Session);
  copy->Name = Source.Name;
  for (const auto& element : Source.FElements) copy->FElements.push_back(element->CreateCopy());
  copy->ColumnNames = Source.ColumnNames;
  for (int32_t i = 0; i < Source.From.GetCount(); ++i) copy->From.Add(Source.From.GetItem(i)->CreateCopy());
  if (Source.Where) copy->Where = Source.Where->Clone();
  for (const auto& group : Source.FGroupBy) copy->FGroupBy.push_back(group->Clone());
  if (Source.RasterStart) copy->RasterStart = Source.RasterStart->Clone();
  if (Source.RasterEnd) copy->RasterEnd = Source.RasterEnd->Clone();
  if (Source.RasterStep) copy->RasterStep = Source.RasterStep->Clone();
  if (Source.Having) copy->Having = Source.Having->Clone();
  copy->Distinct = Source.Distinct;
  return copy;
}

std::u16string TKdbSqlSelectExpression::GetSqlText() const {
  std::u16string text = u"SELECT ";
  if (Distinct) text += u"DISTINCT ";
  for (size_t i = 0; i < FElements.size(); ++i) {
    if (i) text += u", ";
    text += FElements[i]->GetSqlText();
    // An empty entry in ColumnNames means that the element was given no name of its own.
    if (!ColumnNames[i].empty()) text += u" " + AnsiToWide(ColumnNames[i]);
  }
  text += u" FROM ";
  for (int32_t i = 0; i < From.GetCount(); ++i) text += (i ? u", " : u"") + From.GetItem(i)->GetSqlText();
  if (Where) text += u" WHERE " + Where->GetSqlText();
  for (size_t i = 0; i < FGroupBy.size(); ++i) text += (i ? u", " : u" GROUP BY ") + FGroupBy[i]->GetSqlText();
  if (Having) text += u" HAVING " + Having->GetSqlText();
  return text;
}

void TKdbSqlSelectExpression::Simplify() {
  if (Where) Where->Simplify();
  if (Having) Having->Simplify();
}

// Covers the FROM items, WHERE and HAVING. The select elements and GROUP BY items are not part of
// this walk.
void TKdbSqlSelectExpression::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  if (!Visitor.Visit(this)) return;
  for (int32_t i = 0; i < From.GetCount(); ++i) From.GetItem(i)->Accept(Visitor);
  if (Where) Where->Accept(Visitor);
  if (Having) Having->Accept(Visitor);
}

// Resolves the select elements alone; the conditions are left to Resolve. A star has no expression
// and is passed over.
void TKdbSqlSelectExpression::ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) {
  for (const auto& element : FElements)
    if (element->Expression) element->Expression->Resolve(Context, Flags);
}

void TKdbSqlSelectExpression::Resolve(const TKdbSqlResolve& Resolve) {
  // ON conditions get just the context and flags, while WHERE and HAVING receive the whole Resolve
  // with its lookup function.
  for (int32_t i = 0; i < From.GetCount(); ++i) From.GetItem(i)->Resolve(Resolve.Context, Resolve.Flags);
  if (Where) Where->Resolve(Resolve);
  if (Having) Having->Resolve(Resolve);
}

namespace {

// The leaves of Reference in the order its name lists give them.
void AppendLeavesInNameOrder(const TKdbSqlTableReference& Reference, std::vector<const TKdbSqlTableReference*>& Leaves) {
  // Goes down the left side first, as the name lists do: (A JOIN B) JOIN C gives A, B, C.
  if (!Reference.IsJoin) return Leaves.push_back(&Reference);
  AppendLeavesInNameOrder(*Reference.Left, Leaves);
  AppendLeavesInNameOrder(*Reference.Right, Leaves);
}

// Name comes back as it is from the comma text of its quoted form.
bool QuotesPlainly(const std::string& Name) { return Name.find_first_of(std::string_view("\"\0", 2)) == std::string::npos; }

}  // namespace

void TKdbSqlSelectExpression::BindCorrelationNames() {
  // The leaves' own names, as the comma texts of the name lists give them
  // where no name holds a quote or a NUL.  Renaming never changes them.
  std::vector<const TKdbSqlTableReference*> leaves;
  for (int32_t i = 0; i < From.GetCount(); ++i) AppendLeavesInNameOrder(*From.GetItem(i), leaves);
  const bool plain = std::all_of(leaves.begin(), leaves.end(), [](const TKdbSqlTableReference* Leaf) {
    return QuotesPlainly(Leaf->CorrelationName) && QuotesPlainly(Leaf->GetEffectiveName());
  });
  if (plain) {
    // FROM Kunde K turns K.Name into Kunde.Name throughout the block. A leaf whose two names are
    // equal costs nothing, as RenameCorrelation returns at once.
    for (const TKdbSqlTableReference* leaf : leaves) RenameCorrelation(leaf->CorrelationName, leaf->GetEffectiveName());
    return;
  }
  // With a quote or NUL in some name, the names go through the comma text and back, so the
  // renaming uses them in the form SplitNames returns.
  const std::vector<std::string> bound = SplitNames(GetBoundNames());
  const std::vector<std::string> correlation = SplitNames(GetCorrelationNames());
  // Pairs the lists by index and stops at the shorter one.
  for (size_t i = 0; i < bound.size() && i < correlation.size(); ++i) RenameCorrelation(correlation[i], bound[i]);
}

void TKdbSqlSelectExpression::AddElement(std::unique_ptr<TKdbSqlSelectElement> Element) {
  FElements.push_back(std::move(Element));
  // Each element gets an entry in ColumnNames, empty at first, because GetSqlText reads both by
  // the same index.
  ColumnNames.emplace_back();
}

std::unique_ptr<TKdbSqlSelectElement> TKdbSqlSelectExpression::DetachElement(int32_t Index) {
  // The element is moved out before its slot is erased, and its name goes with it. Index counts
  // from 0 and is not checked.
  std::unique_ptr<TKdbSqlSelectElement> element = std::move(FElements[size_t(Index)]);
  FElements.erase(FElements.begin() + Index);
  ColumnNames.erase(ColumnNames.begin() + Index);
  return element;
}

void TKdbSqlSelectExpression::TakeElements(std::vector<std::unique_ptr<TKdbSqlSelectElement>>& Elements,
                                           std::vector<std::string>& Names) {
  Elements = std::move(FElements);
  Names = std::move(ColumnNames);
  // A moved-from vector has no guaranteed content, so both are cleared to leave the block without
  // elements.
  FElements.clear();
  ColumnNames.clear();
}

void TKdbSqlSelectExpression::SetElements(std::vector<std::unique_ptr<TKdbSqlSelectElement>> Elements,
                                          std::vector<std::string> Names) {
  // Missing names become empty and surplus ones are dropped, which keeps one name for each
  // element.
  Names.resize(Elements.size());
  FElements = std::move(Elements);
  ColumnNames = std::move(Names);
}

bool TKdbSqlSelectExpression::IsGrouped() const {
  // A HAVING is evaluated only for groups, so it makes the block grouped.
  if (!FGroupBy.empty() || Having) return true;
  // Without GROUP BY and HAVING, a single aggregate element is enough to make the block grouped.
  for (const auto& element : FElements)
    if (element->Expression && element->Expression->IsAggregate()) return true;
  return false;
}

// Ownership goes to the caller and the block has no WHERE until SetWhere gives it one.
std::unique_ptr<TKdbSearchCondition> TKdbSqlSelectExpression::TakeWhere() { return std::move(Where); }

std::unique_ptr<TKdbSearchCondition> TKdbSqlSelectExpression::TakeHaving() { return std::move(Having); }

void TKdbSqlSelectExpression::SetWhere(std::unique_ptr<TKdbSearchCondition> Condition) {
  Where = std::move(Condition);
}

void TKdbSqlSelectExpression::SetHaving(std::unique_ptr<TKdbSearchCondition> Condition) {
  Having = std::move(Condition);
}

bool TKdbSqlSelectExpression::RefersToTable(const std::string& Name_) const {
  for (int32_t i = 0; i < From.GetCount(); ++i)
    if (From.GetItem(i)->RefersToTable(Name_)) return true;
  return false;
}

// Reaches every place of the block that can hold a qualified column: ON conditions, elements,
// WHERE, GROUP BY, the raster expressions and HAVING. A new member with expressions has to be
// added here too.
void TKdbSqlSelectExpression::RenameCorrelation(const std::string& Old, const std::string& New) {
  if (Old == New) return;
  for (int32_t i = 0; i < From.GetCount(); ++i) From.GetItem(i)->RenameTable(Old, New);
  for (const auto& element : FElements) element->RenameTable(Old, New);
  if (Where) Where->RenameTable(Old, New);
  for (const auto& group : FGroupBy) group->RenameTable(Old, New);
  // RasterEnd and RasterStep are looked at only when there is a RasterStart.
  if (RasterStart) {
    RasterStart->RenameTable(Old, New);
    if (RasterEnd) RasterEnd->RenameTable(Old, New);
    if (RasterStep) RasterStep->RenameTable(Old, New);
  }
  if (Having) Having->RenameTable(Old, New);
}

// ---------------------------------------------------------------------------
// Terms and table expressions

TKdbSqlTableTerm::TKdbSqlTableTerm(std::unique_ptr<TKdbSqlTablePrimitive> Primitive_)
    : Primitive(std::move(Primitive_)) {}

TKdbSqlTableTerm::~TKdbSqlTableTerm() {
  // Frees the chain by iteration.
  std::unique_ptr<TKdbSqlTableTerm> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

std::unique_ptr<TKdbSqlTableTerm> TKdbSqlTableTerm::Clone() const {
  // The function copies one link without its successor, and CloneSqlChain is told through the Next
  // member how links are joined. Corresponding is owned by its link, so its names are copied into
  // a new vector; null stays null.
  return CloneSqlChain(this, &TKdbSqlTableTerm::Next, [](const TKdbSqlTableTerm& t) {
    auto copy = std::make_unique<TKdbSqlTableTerm>(t.Primitive->Clone());
    copy->All = t.All;
    if (t.Corresponding) copy->Corresponding = std::make_unique<std::vector<std::string>>(*t.Corresponding);
    return copy;
  });
}

std::u16string TKdbSqlTableTerm::GetSqlText() const {
  std::u16string text;
  for (const TKdbSqlTableTerm* t = this; t; t = t->Next.get())
    text += (t == this ? u"" : u" INTERSECT ") + t->Primitive->GetSqlText();
  return text;
}

TKdbSqlTableExpression::TKdbSqlTableExpression(std::unique_ptr<TKdbSqlTableTerm> Term_) : Term(std::move(Term_)) {}

// Detaches each link's successor before the link is freed, so its own destructor finds Next empty.
// A long UNION chain would otherwise go one call deeper for every link.
TKdbSqlTableExpression::~TKdbSqlTableExpression() {
  std::unique_ptr<TKdbSqlTableExpression> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

std::unique_ptr<TKdbSqlTableExpression> TKdbSqlTableExpression::Clone() const {
  // Union and All are copied with their link, because they describe how it joins the following
  // one.
  return CloneSqlChain(this, &TKdbSqlTableExpression::Next, [](const TKdbSqlTableExpression& e) {
    auto copy = std::make_unique<TKdbSqlTableExpression>(e.Term->Clone());
    copy->Union = e.Union;
    copy->All = e.All;
    if (e.Corresponding) copy->Corresponding = std::make_unique<std::vector<std::string>>(*e.Corresponding);
    return copy;
  });
}

bool TKdbSqlTableExpression::IsSingleSelect() const { return SingleSelect() != nullptr; }

bool TKdbSqlTableExpression::IsSingleTable() const { return !Next && !Term->Next && Term->Primitive->IsTable(); }

TKdbSqlSelectExpression* TKdbSqlTableExpression::SingleSelect() const {
  // A set operator on either level, UNION or EXCEPT through Next and INTERSECT through the term's
  // Next, rules out a single block. The cast gives null for a table or a bracketed expression.
  if (Next || Term->Next) return nullptr;
  return dynamic_cast<TKdbSqlSelectExpression*>(Term->Primitive.get());
}

std::u16string TKdbSqlTableExpression::GetSqlText() const {
  std::u16string text;
  for (const TKdbSqlTableExpression* e = this; e; e = e->Next.get()) {
    text += e->Term->GetSqlText();
    // The operator is stored in its left operand: for A EXCEPT B the link of A has Union false.
    // The flag of the last link is not read.
    if (e->Next) text += e->Union ? u" UNION " : u" EXCEPT ";
  }
  return text;
}

// Names selects which list to collect, so the query's three name methods share one walk over the
// primitives.
std::string TKdbSqlTableExpression::JoinNames(std::string (TKdbSqlTablePrimitive::*Names)() const) const {
  std::string text;
  ForEachPrimitive([&](TKdbSqlTablePrimitive& p) { AppendName(text, (p.*Names)()); });
  return text;
}

namespace {

// A SELECT * over one table and nothing else, which is the same as TABLE t.
bool IsPlainTableSelect(const TKdbSqlSelectExpression& Block) {
  // A join counts as one FROM item but lists its names with a comma, which is how it is told from
  // a single table here.
  return Block.Distinct == 0 && Block.Top == 0 && Block.GetElementCount() == 1 && Block.GetElement(0)->IsStar() &&
         Block.From.GetCount() == 1 && Block.From.GetTableNames().find(',') == std::string::npos && !Block.Where &&
         Block.GetGroupByCount() == 0 && !Block.Having;
}

// Takes off the first and last character, so it fits only a text of exactly one quoted name.
std::string Unquoted(const std::string& Text) { return Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : ""; }

}  // namespace

void TKdbSqlTableExpression::Simplify() {
  for (TKdbSqlTableExpression* e = this; e; e = e->Next.get()) {
    // A bracketed expression without set operators loses its brackets.
    for (;;) {
      // Only the last link has no Next, so in A UNION (B) the second operand can lose its
      // brackets, while a bracketed first one keeps them. Repeating the step strips nested
      // brackets: ((B)) takes two rounds.
      if (e->Next || e->Term->Next) break;
      auto* derived = dynamic_cast<TKdbSqlTableSimplePrimitive*>(e->Term->Primitive.get());
      if (!derived || !derived->TableName.empty() || !derived->Subquery || derived->Subquery->Next) break;
      // The inner term is taken out first, because the assignment destroys the primitive that
      // owned it. It may be an INTERSECT chain, and then the next round stops.
      std::unique_ptr<TKdbSqlTableTerm> inner = std::move(derived->Subquery->Term);
      e->Term = std::move(inner);
    }
    for (TKdbSqlTableTerm* t = e->Term.get(); t; t = t->Next.get()) {
      auto* block = dynamic_cast<TKdbSqlSelectExpression*>(t->Primitive.get());
      if (block && IsPlainTableSelect(*block)) {
        // SELECT * FROM Kunde K becomes TABLE Kunde with the alias K. Both names are read before
        // the assignment below destroys the block.
        auto table = std::make_unique<TKdbSqlTableSimplePrimitive>(Unquoted(block->From.GetTableNames()));
        table->Alias = Unquoted(block->From.GetCorrelationNames());
        t->Primitive = std::move(table);
      }
      // Goes down into what is left: the conditions of a block, or the expression inside brackets
      // that had to stay.
      t->Primitive->Simplify();
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

TKdbSqlQuery::TKdbSqlQuery(TKdbLocalSession* Session_, std::unique_ptr<TKdbSqlTableExpression> TableExpression_,
                           TKdbSqlCommand* Enclosing)
    : TKdbSqlCommand(Session_), EnclosingCommand(Enclosing), TableExpression(std::move(TableExpression_)) {}

TKdbSqlQuery::~TKdbSqlQuery() = default;

std::string TKdbSqlQuery::GetTableNames() const {
  return TableExpression->JoinNames(&TKdbSqlTablePrimitive::GetTableNames);
}

std::string TKdbSqlQuery::GetCorrelationNames() const {
  return TableExpression->JoinNames(&TKdbSqlTablePrimitive::GetCorrelationNames);
}

std::string TKdbSqlQuery::GetBoundNames() const {
  return TableExpression->JoinNames(&TKdbSqlTablePrimitive::GetBoundNames);
}

std::u16string TKdbSqlQuery::GetSqlText() const {
  std::u16string text = TableExpression->GetSqlText();
  for (int32_t i = 0; i < SortSpecifications.GetCount(); ++i)
    text += (i ? u", " : u" ORDER BY ") + SortSpecifications.GetItem(i)->GetSqlText();
  return text;
}

bool TKdbSqlQuery::RefersToTable(const std::string& Name) const {
  // Only a query of a single select block can answer true; with set operators or a bare table the
  // result is false.
  const TKdbSqlSelectExpression* block = TableExpression->SingleSelect();
  return block && block->RefersToTable(Name);
}

void TKdbSqlQuery::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // The visitor sees the query before its primitives and can refuse them by returning false.
  if (!Visitor.Visit(this)) return;
  TableExpression->ForEachPrimitive([&](TKdbSqlTablePrimitive& p) { p.Accept(Visitor); });
}

void TKdbSqlQuery::ResolveValues(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  // Binding comes before the sort keys and the values, so that by the time an element is resolved
  // its column references already carry the bound names.
  TableExpression->ForEachPrimitive([](TKdbSqlTablePrimitive& p) { p.BindCorrelationNames(); });
  if (SortSpecifications.GetCount() > 0) {
    // Sort keys belong to the query and not to a block, so they are renamed separately: ORDER BY
    // K.Name follows the block's K to Kunde.
    const std::vector<std::string> bound = SplitNames(GetBoundNames());
    const std::vector<std::string> correlation = SplitNames(GetCorrelationNames());
    for (int32_t i = 0; i < SortSpecifications.GetCount(); ++i)
      for (size_t k = 0; k < bound.size() && k < correlation.size(); ++k)
        SortSpecifications.GetItem(i)->RenameQualifier(correlation[k], bound[k]);
  }
  TableExpression->ForEachPrimitive([&](TKdbSqlTablePrimitive& p) { p.ResolveValues(Context_, Flags); });
}

TKdbSqlCommand* TKdbSqlQuery::Resolve(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  // The context is kept in the query as well, not just passed down.
  Context = Context_;
  // A name of the query's own tree that its context lacks is asked of the
  // enclosing query, as the factor's.
  TKdbSqlResolve resolve{Context_, Flags,
                         [this](TObject*, TKdbSimpleFactor& Factor, const std::string& Name, TKdbSqlVariable*& Variable) {
                           return LookupVariable(&Factor, Factor, Name, Variable);
                         },
                         this};
  // The lookup function captures this query, so it must not be called after the query is gone.
  TableExpression->ForEachPrimitive([&](TKdbSqlTablePrimitive& p) { p.Resolve(resolve); });
  Resolved = true;
  return this;
}

void TKdbSqlQuery::Simplify() { TableExpression->Simplify(); }
