// The query command: resolving (alias relations, context, "*"), result
// columns, planning the result relations, running them, order keys.
//
// Every table a query reads is read through an alias relation of its own,
// so two references to one table, or a correlated subquery over the table
// of its enclosing query, never move each other's record.  The result is
// always a relation in a session handle:
//   kind 3  a simple result set (tuples of record numbers) over the aliases;
//   kind 4  the block's result set as an intermediate, from which grouping
//           or DISTINCT fills a temporary table;
//   kind 0  a named table: a key-set result set over it, or a virtual
//           relation showing the table itself;
//   1, 2    set operations, whose results are temporary tables.
// A query with ORDER BY whose result is a table gets a key-set result set
// over that table sorted by the ORDER BY items; its handle is the one
// readers get, so every reader sees the rows in that order.
#include "sql/KdbQuery.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/Collation.h"
#include "foundation/KdbServices.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbQueryAccessPaths.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlCalculation.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlFunctions.h"
#include "sql/KdbSqlSubqueries.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

constexpr uint16_t KdbAliasOpenFlags = KdbOpenEverything;
// SetFlags and Open both get this value when a simple result set is created, and FillKeySet uses
// it again when it opens a key-set, so every result set of a query is opened with the same rights.
constexpr uint16_t KdbResultSetOpenFlags = 0xFBFF;
// The level whose rules result columns follow.
constexpr int16_t KdbResultLevel = 5;

const char* const KdbContextAccessorName = "Statement_Context";
// Both the holder of the result relation and the holder of the ordered key-set over it carry this
// name, so the name alone does not tell which of the two relations an accessor keeps.
const char* const KdbResultHolderName = "Statement_ResultSetHolder";
const char* const KdbIntermediateHolderName = "Statement_IntermediateHolder";

// --- Sizes of computed texts -------------------------------------------------

constexpr int32_t KdbUnboundedText = INT32_MAX;
// The text of a number, a date or another scalar value fits in this.
constexpr int32_t KdbScalarTextLength = 40;
// A function's text is at least as long as texts were before they were
// sized from their operands.
constexpr int32_t KdbFunctionTextLength = 80;

// INT32_MAX is the mark for "no bound", so a finite sum must not reach it. The addition is done in
// 64 bits and capped one below the mark: 2147483000 + 1000 gives 2147483646, still a finite
// length, while any unbounded operand makes the sum unbounded.
int32_t AddLengths(int32_t A, int32_t B) {
  if (A == KdbUnboundedText || B == KdbUnboundedText) return KdbUnboundedText;
  return int32_t(std::min<int64_t>(int64_t(A) + B, KdbUnboundedText - 1));
}

// Memos and blobs have no declared length and count as unbounded; types outside the listed text
// and blob types get the fixed scalar length of 40.
int32_t ColumnTextLength(const TKdbColumnDef& Definition) {
  switch (Definition.Type()) {
    case ctChar:
    case ctString:
    case ctWideString:
      return TextColumnLength(Definition);
    case ctMemo:
    case ctWideMemo:
    case ctBlob:
      return KdbUnboundedText;
    default:
      return KdbScalarTextLength;
  }
}

int32_t ExpressionTextLength(const TKdbExpression& Expression);

// Whatever cannot be sized here gives KdbUnboundedText. Guessing too long costs record room, which
// ShareRecordRoom limits later; guessing too short would give a column that cannot hold its
// values.
int32_t FactorTextLength(const TKdbFactor& Factor) {
  const auto* factor = dynamic_cast<const TKdbSimpleFactor*>(&Factor);
  if (!factor) return KdbUnboundedText;
  switch (factor->Kind()) {
    case sfkColumnRef: {
      TKdbRelation* relation = factor->Accessor() ? factor->Accessor()->GetRelation() : nullptr;
      // Column numbers start at 1. The range is tested before GetColumnDef is called, so a factor
      // that is not bound to a column yet counts as unbounded.
      if (!relation || factor->ColumnNo() < 1 || factor->ColumnNo() > relation->GetColumnCount())
        return KdbUnboundedText;
      return ColumnTextLength(relation->GetColumnDef(factor->ColumnNo()));
    }
    case sfkVariable:
      return factor->Variable() && factor->Variable()->ColumnDef ? ColumnTextLength(*factor->Variable()->ColumnDef)
                                                                 : KdbUnboundedText;
    case sfkLiteral:
      // An empty literal still counts as one character, which keeps the sum for a lone '' from
      // being 0.
      return std::max<int32_t>(int32_t(factor->Name().size()), 1);
    case sfkExpression:
      return factor->Expression() ? ExpressionTextLength(*factor->Expression()) : KdbUnboundedText;
    case sfkFunctionCall: {
      const TKdbFunction* function = factor->Function();
      if (!function) return KdbUnboundedText;
      int32_t length = 0;
      for (int32_t i = 0; i < function->GetArgumentCount(); ++i)
        length = AddLengths(length, ExpressionTextLength(*function->GetArgument(i)));
      // The arguments' lengths are summed and raised to the minimum: arguments of 20 and 30 give
      // 50 and so 80, while 60 and 70 give 130. A memo argument makes the sum unbounded, and the
      // maximum leaves it so.
      return std::max(length, KdbFunctionTextLength);
    }
    default:
      return KdbUnboundedText;
  }
}

// The longest text Expression can give: the sum of its concatenated
// operands.
int32_t ExpressionTextLength(const TKdbExpression& Expression) {
  // Concatenation is a chain of expressions linked by Rest. A String(20) column, a one-character
  // literal and a String(30) column add up to 51; an integer column among them would add 40.
  int32_t length = 0;
  for (const TKdbExpression* e = &Expression; e; e = e->Rest.get()) {
    const TKdbTerm* term = e->Term.get();
    // A term that goes on with further factors is not a plain text operand, so its length is not
    // worked out and the whole expression becomes unbounded.
    if (!term || term->Rest || !term->Factor) return KdbUnboundedText;
    length = AddLengths(length, FactorTextLength(*term->Factor));
  }
  return length;
}

// The null byte flag depends on the type and on the result level. ShareRecordRoom builds its
// replacements here too, so a resized text keeps the same flags as the first definition.
std::unique_ptr<TKdbColumnDef> TextColumnDef(uint8_t Type, const std::string& Name, int32_t Length) {
  const int32_t flags =
      KdbColCalculated | KdbColNullable | (NeedsNullByte(Type, KdbResultLevel) ? KdbColNullByte : 0);
  return std::make_unique<TKdbStringColumnDef>(Name, flags, Type, Length);
}

// The definition of a computed column: texts sized to hold their values;
// Unbounded tells that a text's size is the level's longest, which the
// record may have to share.
std::unique_ptr<TKdbColumnDef> ComputedColumnDef(uint8_t Type, const std::string& Name,
                                                 const TKdbExpression& Expression, bool& Unbounded) {
  Unbounded = false;
  if (Type == ctString || Type == ctWideString) {
    const int32_t longest = MaxStringLength(Type, KdbResultLevel);
    const int32_t length = ExpressionTextLength(Expression);
    // A finite sum above the level's longest text counts as unbounded as well. The clamp then
    // gives the longest size for now, and ShareRecordRoom cuts it down once all columns are known.
    // With a longest text of 255, a sum of 51 stays 51 and a sum of 400 becomes 255 with Unbounded
    // set.
    Unbounded = length > longest;
    return TextColumnDef(Type, Name, std::clamp(length, 1, longest));
  }
  std::unique_ptr<TKdbColumnDef> def =
      TKdbColumnDef::CreateColumnDef(Type, Name, KdbColNullable | KdbColCalculated);
  // CreateColumnDef gives null for a type it cannot build; a small integer column then takes its
  // place, so callers can use the result without a test.
  return def ? std::move(def) : TKdbColumnDef::CreateColumnDef(ctSmallInt, Name, KdbColNullable | KdbColCalculated);
}

// --- Select elements ---------------------------------------------------------

// The column when Expression is a lone column reference that gives the
// column's value as it is: a minus sign makes it a computed value.
TKdbSimpleFactor* LoneColumn(const TKdbExpression& Expression) {
  // Callers read Accessor()->Handle() without a test of their own, so a factor that has no
  // accessor must not be returned from here.
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(Expression.LoneFactor());
  return factor && factor->IsColumnRef() && factor->Accessor() && factor->Sign != 1 ? factor : nullptr;
}

// The column argument of MAX, MIN, MAXN, MINN, FIRST, LAST or PICK when
// Expression is one such call of a lone column; null otherwise.
TKdbSimpleFactor* ExtremeOfColumn(const TKdbExpression& Expression) {
  // The value of such a call is one of the column's own values, so BuildColumnList can copy the
  // column's definition instead of sizing a computed one. The argument must itself be a lone
  // column: MAX(A + B) gives null here and is handled as a computed column.
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(Expression.LoneFactor());
  if (!factor || !factor->IsFunctionCall()) return nullptr;
  auto* function = dynamic_cast<TSqlStdFunction*>(factor->Function());
  if (!function || function->GetArgumentCount() < 1) return nullptr;
  // PICK is recognized by its class, the others by their function code, so a new function of this
  // sort needs a place in this test.
  const bool extreme = dynamic_cast<TSqlPickFunction*>(function) || (function->Code >= 1 && function->Code <= 6) ||
                       function->Code == 11;
  return extreme ? LoneColumn(*function->GetArgument(0)) : nullptr;
}

// What a record keeps free of unbounded texts: sort keys over its columns
// add a record number and must stay within a record's size.
constexpr int32_t KdbSortKeyReserve = 64;

// Texts without bound share the room the other columns leave in a record.
void ShareRecordRoom(std::vector<std::unique_ptr<TKdbColumnDef>>& ColumnDefs, const std::vector<size_t>& Unbounded) {
  // Unbounded holds positions in ColumnDefs, so this may run only on the finished list: the room
  // depends on the size of every other column.
  if (Unbounded.empty()) return;
  int32_t used = 0;
  for (size_t i = 0; i < ColumnDefs.size(); ++i)
    if (std::find(Unbounded.begin(), Unbounded.end(), i) == Unbounded.end()) used += ColumnDefs[i]->Size();
  // Each text's share, less its length prefix and null byte; a sort key
  // over all of them keeps room for its record number.
  const int32_t room = KdbMaxRecordSize - KdbSortKeyReserve - used;
  // With 3010 bytes of room and two texts each share is 3010 / 2 - 3 = 1502 bytes. The lower limit
  // of 1 keeps a valid length when the other columns have used up the room and the quotient is
  // zero or negative.
  const int32_t share = std::max<int32_t>(room / int32_t(Unbounded.size()) - 3, 1);
  for (const size_t i : Unbounded) {
    const TKdbColumnDef& def = *ColumnDefs[i];
    const uint8_t type = uint8_t(def.Type());
    // A wide character takes two bytes, so a share of 1502 bytes holds 751 of them. The level's
    // longest text remains the upper limit even when the record has more room.
    const int32_t length =
        std::min(MaxStringLength(type, KdbResultLevel), type == ctWideString ? std::max(share / 2, 1) : share);
    // The replacement takes over the type and the name, which AddColumn may already have made
    // unique. Only computed texts are listed in Unbounded, so no link to a source column is lost.
    ColumnDefs[i] = TextColumnDef(type, def.Name(), length);
  }
}

std::string CutName(const std::string& Name, size_t Length) { return Name.substr(0, std::min(Name.size(), Length)); }

// At most five digits pass, so the std::stoi calls that follow this test cannot overflow. "12" is
// a number; "", "-1" and "100000" are taken as names.
bool IsNumberText(const std::string& Text) {
  return !Text.empty() && Text.size() < 6 && std::all_of(Text.begin(), Text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The open set holds a bit for every handle in use.
int32_t CountRelations(const TKdbLocalSession& Session) {
  // This works on a copy of the set, so clearing bits does not touch the session. The loop clears
  // bit 0, jumps to KdbMaxTableNo + 1 and clears the rest, which leaves just the handles that can
  // hold relations.
  TKdbByteSet open = Session.GetOpenRelationSet();
  // Only handles 1 to KdbMaxTableNo hold relations.
  for (int32_t bit = 0; bit < int32_t(open.size()) * 8; bit = bit == 0 ? KdbMaxTableNo + 1 : bit + 1)
    open[size_t(bit >> 3)] &= uint8_t(~(1u << (bit & 7)));
  // Counting is done in whole 64-bit words, so the size of the set has to be a multiple of 8 bytes
  // for every handle to be counted. The copy avoids reading the byte array through a pointer of
  // another type.
  uint64_t words[sizeof(open) / sizeof(uint64_t)];
  std::memcpy(words, open.data(), sizeof(words));
  int32_t count = 0;
  for (const uint64_t word : words) count += std::popcount(word);
  return count;
}

// Closes Handle where CloseUnusedRelations(true, false) would close it.
void CloseIfUnusedTemporary(TKdbLocalSession& Session, int32_t Handle) {
  // A handle without a relation and a relation not marked temporary are left alone, so Unprepare
  // can pass in what it remembered without first checking what has been closed meanwhile.
  TKdbRelation* relation = Session.GetRelation(Handle);
  if (!relation || !Session.IsTemporaryRelation(Handle)) return;
  const std::string_view name = relation->Name();
  // Temporary relations whose names start with "sys_" stay open even when nothing uses them.
  if (name.size() >= 4 && SameText(name.substr(0, 4), "sys_")) return;
  if (Session.CanCloseRelation(Handle) == 0) Session.CloseRelation(Handle, true, true);
}

// Closes the temporary relations nothing uses, also those that were used
// only by others closed in the same call.
void CloseUnusedTemporaries(TKdbLocalSession& Session) {
  // Closing one relation can free another that it was reading, so passes repeat until the count
  // stands still. If the first pass takes 5 relations to 4 and the second takes 4 to 3, a third
  // pass that leaves 3 ends the loop. The pass limit is there in case the count keeps changing.
  for (int32_t count = CountRelations(Session), pass = 0; pass < KdbMaxTableNo; ++pass) {
    // Without temporary relations a pass would close nothing.
    if (ByteSetIsEmpty(Session.GetTemporaryRelationSet())) return;
    Session.CloseUnusedRelations(true, false);
    const int32_t left = CountRelations(Session);
    if (left == count) return;
    count = left;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The command

TKdbQuery::TKdbQuery(TKdbLocalSession* Session_, std::unique_ptr<TKdbSqlCommand> SyntaxQuery)
    : TKdbDmlCommand(Session_, std::move(SyntaxQuery)) {
  // The callback keeps a bare pointer to this command, so the syntax query must not call it after
  // the command is gone. The result of Recalculate is dropped here; a failure reaches the caller
  // as an exception.
  GetSyntaxQuery()->RerunCallback = [this] { Recalculate(); };
}

TKdbQuery::~TKdbQuery() {
  // Unprepare reads the syntax query and closes relations in the session, so the session must
  // still exist when the command is destroyed.
  try {
    Unprepare();
  } catch (...) {  // a destructor lets nothing escape
  }
}

// The cast is unchecked. The constructor accepts any TKdbSqlCommand, so whoever creates a
// TKdbQuery has to hand it a TKdbSqlQuery.
TKdbSqlQuery* TKdbQuery::GetSyntaxQuery() const { return static_cast<TKdbSqlQuery*>(SyntaxCommand.get()); }

// Gives 0 before planning and after Unprepare, when there is no final relation.
int16_t TKdbQuery::GetResultHandle() const {
  TKdbRelation* final = GetFinalRelation();
  return final ? final->TableNo() : int16_t(0);
}

// The context changes owner during planning: this object holds it from Resolve on, then it moves
// into the simple result set or the key-set. After that it is found through ResultRelation, or
// through IntermediateRelation for a grouped block, whose ResultRelation is a plain table.
TKdbDbContext* TKdbQuery::GetContext() {
  if (Context) return Context.get();
  if (auto* result = dynamic_cast<TKdbResultSet*>(ResultRelation)) return result->GetContext();
  if (auto* intermediate = dynamic_cast<TKdbResultSet*>(IntermediateRelation)) return intermediate->GetContext();
  return nullptr;
}

TKdbResult TKdbQuery::Split() {
  const TKdbResult result = SplitTableExpression(*GetSyntaxQuery()->TableExpression);
  if (result < 0 || !SubCommands) return result;
  return SubCommands->SplitAll();
}

void TKdbQuery::BindSubResults() {
  // Starting from 0 on each call means that binding the same expression again counts the
  // sub-results in the same way.
  int32_t counter = 0;
  BindSubResultNames(*GetSyntaxQuery()->TableExpression, counter);
}

// The returned accessor marks the relation as in use by this query. Unprepare and
// DropPlannedRelations therefore reset the holders before they ask whether a handle can be closed.
std::unique_ptr<TKdbAccessor> TKdbQuery::MakeHolder(const char* Name, int32_t Handle) const {
  return std::make_unique<TKdbAccessor>(uint16_t(Session->GetSessionNo()), Name, int16_t(Handle));
}

// ---------------------------------------------------------------------------
// Resolving

TKdbResult TKdbQuery::OpenAlias(const std::string& Name) {
  // A relation that is already open under this name serves as the base; otherwise the table is
  // opened. Either way the query does not read the base itself but a virtual relation over it.
  int32_t handle = Session->FindRelationNo(Name);
  if (handle <= 0) {
    handle = Session->FindOrOpenTable(Name, u"", KdbAliasOpenFlags, true, false);
    if (handle <= 0) return handle;
  }
  TKdbRelation& base = *Session->GetRelation(handle);
  // The alias is entered in TableSet, from which Resolve builds the context and Unprepare knows
  // what to close. Without the temporary mark CloseIfUnusedTemporary would leave it open.
  const int32_t alias = Session->OpenVirtualRelation(MakeUniqueRelationName(*Session, "AliasFor" + base.Name()), base);
  if (alias > 0) {
    TableSet.set(size_t(alias));
    Session->MarkTemporary(alias);
  }
  return alias;
}

TKdbResult TKdbQuery::ResolveReference(TKdbSqlSelectExpression& Block, TKdbSqlTableReference& Reference) {
  // A join is a tree: the left side is resolved first, and its failure keeps the right side from
  // being opened.
  if (Reference.IsJoin) {
    const TKdbResult left = ResolveReference(Block, *Reference.Left);
    return left < 0 ? left : ResolveReference(Block, *Reference.Right);
  }
  // The name under which the statement refers to the table has to be read before BoundName is set.
  // For "Orders o" it is "o", for plain "Orders" it is "Orders"; RenameCorrelation then replaces
  // it throughout the block with the name in effect after binding.
  const std::string written = Reference.CorrelationName.empty() ? Reference.TableName : Reference.CorrelationName;
  const TKdbResult alias = OpenAlias(Reference.TableName);
  if (alias > 0) Reference.BoundName = Session->GetRelation(alias)->Name();
  if (alias >= 0) Block.RenameCorrelation(written, Reference.GetEffectiveName());
  return alias;
}

TKdbResult TKdbQuery::Resolve() {
  TKdbSqlTableExpression& expression = *GetSyntaxQuery()->TableExpression;
  TKdbResult result = 0;
  // Every table of every set operand gets its alias before the context is built, so the context
  // covers them all. Aliases opened before a failure stay in TableSet until Unprepare closes them.
  for (TKdbSqlTableExpression* e = &expression; e && result >= 0; e = e->Next.get())
    for (TKdbSqlTableTerm* t = e->Term.get(); t && result >= 0; t = t->Next.get()) {
      TKdbSqlTablePrimitive& primitive = *t->Primitive;
      if (auto* table = dynamic_cast<TKdbSqlTableSimplePrimitive*>(&primitive); table && table->IsTable()) {
        result = OpenAlias(table->TableName);
        if (result > 0) table->SetName(Session->GetRelation(result)->Name());
      } else if (auto* block = dynamic_cast<TKdbSqlSelectExpression*>(&primitive)) {
        for (int32_t i = 0; i < block->From.GetCount() && result >= 0; ++i)
          result = ResolveReference(*block, *block->From.GetItem(i));
      } else {
        // Any other kind of table primitive cannot be resolved and ends the loops with a failure.
        result = -1;
      }
    }
  if (result < 0) return result;
  Context = std::make_unique<TKdbDbContext>(*Session, KdbOtherContext);
  // _Find_next(0) gives the first set bit above 0, so accessors are added in rising handle order.
  // When no bit is left it gives the size of the set, which must lie above KdbMaxTableNo for the
  // loop to end.
  for (size_t handle = TableSet._Find_next(0); handle <= size_t(KdbMaxTableNo); handle = TableSet._Find_next(handle))
    Context->AddAccessor(
        std::make_unique<TKdbAccessor>(uint16_t(Session->GetSessionNo()), KdbContextAccessorName, int16_t(handle)));
  // Expansion reads the table order of the context just built, so it comes last. Positive values
  // left over from OpenAlias are handles and must not reach the caller, who gets 0 for success.
  if (TKdbSqlSelectExpression* block = expression.SingleSelect()) result = ExpandSelectList(*block);
  return result < 0 ? result : 0;
}

TKdbResult TKdbQuery::ExpandSelectList(TKdbSqlSelectExpression& Block) {
  // Nothing to expand: the list stays as it is.
  bool stars = false;
  // An element without an expression stands for "*" or "table.*".
  for (int32_t i = 0; i < Block.GetElementCount() && !stars; ++i) stars = !Block.GetElement(i)->HasExpression();
  if (!stars) return 0;
  std::vector<std::unique_ptr<TKdbSqlSelectElement>> elements;
  std::vector<std::string> names;
  // The block gives up its elements here, so each way out below has to put a list back with
  // SetElements. The names run parallel to the elements, and both lists must grow together.
  Block.TakeElements(elements, names);
  std::vector<std::unique_ptr<TKdbSqlSelectElement>> expanded;
  std::vector<std::string> expandedNames;
  expanded.reserve(elements.size());
  expandedNames.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    std::unique_ptr<TKdbSqlSelectElement>& element = elements[i];
    if (element->HasExpression()) {
      expanded.push_back(std::move(element));
      expandedNames.push_back(std::move(names[i]));
      continue;
    }
    std::vector<int32_t> handles;
    if (element->HasQualifier()) {
      const int32_t handle = Session->FindRelationNo(element->Qualifier);
      if (handle <= 0) {
        Session->Services().SetError(KdbErrorUnknownName, element->Qualifier);
        // The elements not expanded yet follow those that were.
        for (size_t rest = i; rest < elements.size(); ++rest) {
          expanded.push_back(std::move(elements[rest]));
          expandedNames.push_back(std::move(names[rest]));
        }
        Block.SetElements(std::move(expanded), std::move(expandedNames));
        return -KdbErrorUnknownName;
      }
      handles.push_back(handle);
    } else {
      // A plain "*" takes the tables in the order of the context. "SELECT *, A + B" over one table
      // of three columns becomes four elements, the computed one last.
      for (int32_t position = 0; position < Context->TableCount(); ++position)
        handles.push_back(Context->TableOrder()[size_t(position)]);
    }
    for (const int32_t handle : handles) {
      TKdbRelation& relation = *Session->GetRelation(handle);
      const std::u16string qualifier = AnsiToWide(relation.Name());
      expanded.reserve(expanded.size() + size_t(relation.GetColumnCount()) + (elements.size() - i));
      expandedNames.reserve(expanded.capacity());
      for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        auto factor = std::make_unique<TKdbSimpleFactor>();
        // The factor gets only its names here. It is qualified with the alias relation's own name,
        // so equal column names in two tables remain distinct.
        factor->SetColumnName(qualifier, AnsiToWide(relation.GetColumnName(column)));
        auto expression = std::make_unique<TKdbExpression>();
        expression->Term = std::make_unique<TKdbTerm>();
        expression->Term->Factor = std::move(factor);
        expanded.push_back(std::make_unique<TKdbSqlSelectElement>("", std::move(expression)));
        // The empty name makes BuildColumnList take the column's name from the table.
        expandedNames.emplace_back();
      }
    }
  }
  Block.SetElements(std::move(expanded), std::move(expandedNames));
  return 0;
}

// ---------------------------------------------------------------------------
// Result columns

std::unique_ptr<TKdbColumnDef> TKdbQuery::ColumnFromTable(bool SeveralTables, int32_t Handle, int32_t Column,
                                                          const std::string& Alias) {
  TKdbRelation& relation = *Session->GetRelation(Handle);
  const TKdbColumnDef& source = relation.GetColumnDef(Column);
  std::unique_ptr<TKdbColumnDef> def;
  // A record id column has a meaning only in its own table, so the result shows it as a nullable
  // long integer and does not clone its definition.
  if (source.Type() == ctRecordId) {
    def = TKdbColumnDef::CreateColumnDef(ctLongInt, source.Name(), KdbColNullable);
  } else {
    def = source.Clone();
    // The outcome depends on the state of planning: PlanSelect sets ResultKind to grouped before
    // it builds the group table's columns, and from then on each copied column accepts null. A
    // column from one of several tables accepts null whatever the kind.
    if (SeveralTables || (ResultKind != KdbQueryTableResult && ResultKind != KdbQuerySimple))
      def->SetNullable(true, KdbResultLevel);
    else if (source.Type() == ctFloat && relation.GetTableLevel() == 1)
      def->SetSize(def->Size() + 2);  // 6-byte reals become 8-byte floats
  }
  // The source link is set on the new definition in both branches, because a clone would otherwise
  // not name the alias relation and column this query reads.
  def->SetSource(int16_t(Handle), int16_t(Column));
  if (!Alias.empty()) def->SetName(Alias);
  return def;
}

void TKdbQuery::AddColumn(std::vector<std::unique_ptr<TKdbColumnDef>>& ColumnDefs,
                          std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins,
                          std::unique_ptr<TKdbColumnDef> Definition, std::unique_ptr<TKdbColumnOrigin> Origin) {
  // Names are compared by collation, so two names that the collation holds equal clash even if
  // their bytes differ.
  auto taken = [&](std::string_view Name) {
    return std::any_of(ColumnDefs.begin(), ColumnDefs.end(),
                       [&](const auto& Def) { return CollateCompareStr(Def->Name(), Name) == 0; });
  };
  const std::string_view own = Definition->Name();
  const std::string_view cut = own.substr(0, std::min(own.size(), size_t(KdbColumnNameLength)));
  // Most names are short and not taken: they stay as they are.
  if (cut.size() < own.size() || taken(cut)) {
    // The base name is copied because cut is only a view of the name that SetName replaces below.
    const std::string base(cut);
    std::string name = base;
    for (int32_t counter = 1; taken(name); ++counter) {
      const std::string suffix = std::string("_").append(std::to_string(counter));
      // The base is shortened by the length of the suffix, so the numbered name still fits the
      // limit. With "Name" and "Name_1" taken, a further "Name" first tries "Name_1" and then
      // becomes "Name_2".
      name = CutName(base, size_t(KdbColumnNameLength) - suffix.size()) + suffix;
    }
    Definition->SetName(name);
  }
  // Definitions and origins are matched by position, so both lists have to receive an entry for
  // each column.
  ColumnDefs.push_back(std::move(Definition));
  Origins.push_back(std::move(Origin));
}

TKdbResult TKdbQuery::BuildColumnList(TKdbSqlSelectExpression& Block, bool SkipAggregates,
                                      std::vector<std::unique_ptr<TKdbColumnDef>>& ColumnDefs,
                                      std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins) {
  std::vector<size_t> unboundedTexts;
  ColumnDefs.reserve(ColumnDefs.size() + size_t(Block.GetElementCount()));
  Origins.reserve(Origins.size() + size_t(Block.GetElementCount()));
  // Asked once: the answer joins the names of every table read.
  int8_t severalTables = -1;
  for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
    const TKdbExpression* expression = Block.GetElement(i)->Expression.get();
    if (!expression) continue;
    const std::string& alias = Block.ColumnNames[size_t(i)];
    const bool aggregate = expression->IsAggregate();
    // An intermediate leaves out the aggregates, so its columns are numbered over the remaining
    // elements. GroupOrderText counts positions by the same rule and must change together with
    // this line.
    if (aggregate && SkipAggregates) continue;
    // A lone column takes its name from the table: the text of the
    // expression is only built for the other columns.
    auto columnName = [&] { return alias.empty() ? WideToAnsi(expression->GetSqlText()) : alias; };
    auto origin = std::make_unique<TKdbColumnOrigin>();
    std::unique_ptr<TKdbColumnDef> def;
    if (TKdbSimpleFactor* column = LoneColumn(*expression)) {
      if (severalTables < 0) severalTables = Block.From.GetTableNames().find(',') != std::string::npos ? 1 : 0;
      def = ColumnFromTable(severalTables == 1, column->Accessor()->Handle(), column->ColumnNo(), alias);
    } else if (TKdbSimpleFactor* extreme = ExtremeOfColumn(*expression)) {
      const std::string name = columnName();
      const TKdbColumnDef& source =
          Session->GetRelation(extreme->Accessor()->Handle())->GetColumnDef(extreme->ColumnNo());
      // MAX over a String(20) column gives a String(20) column, not one sized as a function's
      // text. The copy is made nullable because an aggregate can have no value.
      def = source.Type() == ctRecordId ? TKdbColumnDef::CreateColumnDef(ctLongInt, name, KdbColNullable)
                                        : source.Clone();
      def->SetNullable(true, KdbResultLevel);
      def->SetName(name);
    } else {
      // Type codes from 128 up are no column types, and such expressions give a small integer
      // column.
      const uint8_t type = expression->ColumnType >= 128 ? uint8_t(ctSmallInt) : expression->ColumnType;
      bool unbounded = false;
      def = ComputedColumnDef(type, columnName(), *expression, unbounded);
      // The current size is the position AddColumn will give this column, so it has to be noted
      // before the column is added.
      if (unbounded) unboundedTexts.push_back(ColumnDefs.size());
      // Only the intermediate or simple result set computes its columns from the tables read. For
      // the group table, built with SkipAggregates false, the origin stays empty because its
      // values are stored.
      if (!aggregate && SkipAggregates) {
        auto calculation =
            std::make_unique<TKdbSqlCalculation>(&Session->Services(), expression->GetSqlText(), sqlPrefixMatch);
        try {
          // Compiling needs Context, so this has to happen while the query still holds it:
          // CreateSimpleResultSet gives it to the result set only after the list is built.
          calculation->CompileInContext(*Context);
        } catch (const EKdbEngine& e) {
          Session->Services().SetError(e.ErrorCode, e.Description);
          return -e.ErrorCode;
        } catch (const ESqlParser& e) {
          Session->Services().SetError(e.ErrorCode, e.Argument);
          return -e.ErrorCode;
        }
        origin = std::make_unique<TKdbColumnOrigin>(std::move(calculation));
      }
    }
    AddColumn(ColumnDefs, Origins, std::move(def), std::move(origin));
  }
  ShareRecordRoom(ColumnDefs, unboundedTexts);
  return 0;
}

TKdbResult TKdbQuery::BuildColumns(TKdbSqlSelectExpression& Block, bool SkipAggregates, TKdbColumnDefs& ColumnDefs,
                                   std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins) {
  std::vector<std::unique_ptr<TKdbColumnDef>> defs;
  // Columns built before a failure are added to ColumnDefs as well, so the caller has to look at
  // the result before using them.
  const TKdbResult result = BuildColumnList(Block, SkipAggregates, defs, Origins);
  for (auto& def : defs) ColumnDefs.Add(std::move(def));
  return result;
}

// ---------------------------------------------------------------------------
// Planning

TKdbResult TKdbQuery::CreateSimpleResultSet(TKdbSqlSelectExpression& Block) {
  auto resultSet = std::make_unique<TKdbResultSet>(*Session, MakeUniqueRelationName(*Session, "SimpleResultSet"));
  resultSet->SetFlags(KdbResultSetOpenFlags);
  TKdbColumnDefList defs;
  TKdbColumnOrigins origins;
  if (const TKdbResult built = BuildColumnList(Block, true, defs, origins); built < 0) return built;
  resultSet->SetColumns(std::move(defs), std::move(origins));
  // From here on Context is empty and GetContext finds it through the result set. If opening
  // fails, the result set is destroyed together with it and no handle has been used.
  resultSet->SetContext(std::move(Context));
  const TKdbResult opened = resultSet->Open(KdbResultSetOpenFlags);
  if (opened < 0) return opened;
  // The session takes ownership; ResultRelation is only a pointer into it and must be cleared
  // before the handle is closed.
  const int32_t handle = Session->AddRelation(std::move(resultSet));
  if (handle < 0) return handle;
  ResultRelation = Session->GetRelation(handle);
  return 0;
}

int32_t TKdbQuery::MakeKeySet(int32_t TableHandle, std::unique_ptr<TKdbDbContext> KeySetContext) {
  // A caller without a context gets one that covers the table alone. PlanNamedTable passes the
  // query's own context on, PlanOrderedResult passes none.
  if (!KeySetContext) {
    KeySetContext = std::make_unique<TKdbDbContext>(*Session, KdbOtherContext);
    KeySetContext->AddAccessor(std::make_unique<TKdbAccessor>(uint16_t(Session->GetSessionNo()),
                                                              KdbContextAccessorName, int16_t(TableHandle)));
  }
  auto keySet = std::make_unique<TKdbResultSet>(*Session, MakeUniqueRelationName(*Session, "KeySetResult"));
  TKdbColumnDefList defs;
  TKdbColumnOrigins origins;
  const TKdbRelation& table = *Session->GetRelation(TableHandle);
  // The key-set repeats the table's columns in the same order, so a column number in a sort key
  // built for the table is valid for the key-set too.
  for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
    defs.push_back(MakeSourceColumnDef(*Session, TableHandle, column));
    origins.push_back(std::make_unique<TKdbColumnOrigin>());
  }
  keySet->SetColumns(std::move(defs), std::move(origins));
  // The plan is built after the context has moved into the key-set, so its address is kept here.
  // The key-set is returned unopened; FillKeySet opens it on the first run.
  TKdbDbContext* context = KeySetContext.get();
  keySet->SetContext(std::move(KeySetContext));
  auto plan = std::make_unique<TKdbQueryExecutionPlan>(Session);
  plan->BuildSingle(context, int16_t(TableHandle));
  keySet->SetPlan(std::move(plan));
  return Session->AddRelation(std::move(keySet));
}

std::u16string TKdbQuery::SimpleOrderText(TKdbSqlSelectExpression& Block) {
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  // CreateSimpleResultSet has already moved the context into the result set, so it is fetched
  // through GetContext. The text uses names of result columns: "ORDER BY 2 DESC, Name" with a
  // second column Total gives "-${Total},${Name}".
  TKdbDbContext* context = GetContext();
  std::u16string text;
  for (int32_t i = 0; i < order.GetCount(); ++i) {
    const TKdbSqlSortSpecification& item = *order.GetItem(i);
    std::string name;
    int32_t column = 0, handle = 0;
    // A number is the select item of that position, never a table's column.
    if (IsNumberText(item.Column)) {
      const int32_t number = std::stoi(item.Column);
      // A number out of range leaves the name empty. It then goes through the lookup by name below
      // and ends up in the text as written, for SetOrder to judge.
      if (number >= 1 && number <= ResultRelation->GetColumnCount()) name = ResultRelation->GetColumnName(number);
    } else if (context && context->FindColumn(item.Column, false, column, handle)) {
      for (int32_t e = 0; e < Block.GetElementCount() && name.empty(); ++e) {
        const TKdbExpression* expression = Block.GetElement(e)->Expression.get();
        const TKdbSimpleFactor* lone = expression ? LoneColumn(*expression) : nullptr;
        // A table column is traced to the select item that shows it, so "SELECT Name AS N ...
        // ORDER BY Name" sorts by N. The element's index + 1 is its column number because this
        // runs only for blocks that are not grouped, where no aggregate has been left out.
        if (lone && lone->Accessor()->Handle() == handle && lone->ColumnNo() == column)
          name = ResultRelation->GetColumnName(e + 1);
      }
    }
    if (name.empty()) {
      // Names that match no selected table column may be the alias of a computed column. If that
      // fails too, the written name goes into the text unchanged.
      const int32_t own = ResultRelation->FindColumn(item.Column);
      name = own > 0 ? ResultRelation->GetColumnName(own) : item.Column;
    }
    text.append(i ? u"," : u"").append(item.Ascending ? u"" : u"-");
    text.append(u"${").append(AnsiToWide(name)).append(u"}");
  }
  return text;
}

TKdbResult TKdbQuery::PlanSelect(TKdbSqlSelectExpression& Block) {
  // Asked once: every answer walks the select list.
  const bool groupedBlock = Block.IsGrouped();
  // Each select item that is no aggregate must repeat a GROUP BY item as text. "SELECT City,
  // SUM(X) ... GROUP BY City" passes, but adding Name fails, and so does A + B against GROUP BY B
  // + A because the texts differ.
  if (groupedBlock) {
    for (int32_t i = 0; i < Block.GetElementCount(); ++i) {
      const TKdbExpression* expression = Block.GetElement(i)->Expression.get();
      if (!expression || expression->IsAggregate()) continue;
      const std::u16string text = expression->GetSqlText();
      bool grouped = false;
      for (int32_t g = 0; g < Block.GetGroupByCount() && !grouped; ++g)
        grouped = CollateCompareW(text, Block.GetGroupBy(g)->GetSqlText()) == 0;
      if (!grouped) {
        Session->Services().SetError(KdbErrorGroupBy, text);
        return -KdbErrorGroupBy;
      }
    }
  }
  TKdbResult result = CreateSimpleResultSet(Block);
  if (result < 0) return result;
  auto& resultSet = static_cast<TKdbResultSet&>(*ResultRelation);
  std::u16string order;
  // Without GROUP BY a block still needs a table when it has aggregates or DISTINCT. Only the
  // simple kind sorts here by ORDER BY; the others get their order in PlanOrderedResult.
  if (Block.GetGroupByCount() == 0) {
    if (groupedBlock || Block.Distinct) {
      ResultKind = KdbQueryGrouped;
    } else {
      ResultKind = KdbQuerySimple;
      order = SimpleOrderText(Block);
    }
  } else {
    ResultKind = KdbQueryGrouped;
    // IntermediateRelation is lent to GroupOrderText so that it can write column names. It is
    // cleared again before the error return, since DropPlannedRelations would otherwise find the
    // same relation under two pointers.
    IntermediateRelation = ResultRelation;
    result = GroupOrderText(Block, true, order);
    IntermediateRelation = nullptr;
    if (result < 0) return result;
  }
  // For a block with GROUP BY this order puts the rows of one group next to each other in the
  // intermediate.
  if (!order.empty() && resultSet.SetOrder(order) < 0) {
    Session->Services().SetError(KdbErrorOrderBy, "");
    return -KdbErrorOrderBy;
  }
  if (ResultKind == KdbQuerySimple) {
    resultSet.SetTopCount(Block.Top);
    return 0;
  }
  // The simple result set changes its role and becomes the intermediate; the table created below
  // takes its place as the result.
  IntermediateRelation = ResultRelation;
  ResultRelation = nullptr;
  IntermediateHolder = MakeHolder(KdbIntermediateHolderName, IntermediateRelation->TableNo());
  TKdbColumnDefList defs;
  TKdbColumnOrigins origins;
  // The list is built a second time, now with the aggregates. Context is gone by this point, which
  // works because calculations are compiled only when aggregates are skipped.
  result = BuildColumnList(Block, false, defs, origins);
  if (result < 0) return result;
  TKdbFieldSpecList fields(defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    ColumnDefToInfo(int16_t(i + 1), *defs[i], fields[i], KdbResultLevel);
    // The group table stores the values; nothing of it is computed.
    fields[i].Bytes[TKdbFieldSpec::FlagsOffset] &= uint8_t(~KdbColCalculated);
  }
  const int32_t handle = Session->CreateTempTable("GroupResultSet", fields);
  if (handle < 0) return handle;
  ResultRelation = Session->GetRelation(handle);
  return 0;
}

TKdbResult TKdbQuery::PlanNamedTable(TKdbSqlTablePrimitive& Primitive) {
  // Resolve has replaced the table's name by that of its alias, so this finds the query's own
  // alias relation and not the base.
  const int32_t table = Session->FindRelationNo(Primitive.GetName());
  if (table <= 0) return -KdbErrorInvalidTable;
  ResultKind = KdbQueryTableResult;
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  // A key-set result gives the rows in ORDER BY order to every reader.
  if (ResultMode == 1 || ResultMode == 3 || order.GetCount() > 0) {
    TKdbIndexDef key{};
    if (order.GetCount() > 0) {
      // The key is built before the key-set, so an unknown ORDER BY name fails without a relation
      // to take back.
      const TKdbResult built = BuildSortKey(*Session->GetRelation(table), order, key);
      if (built < 0) return built;
    }
    const int32_t handle = MakeKeySet(table, std::move(Context));
    if (handle < 0) return handle;
    ResultRelation = Session->GetRelation(handle);
    static_cast<TKdbResultSet*>(ResultRelation)->SetSortKey(key);
    return 0;
  }
  const int32_t handle = Session->OpenVirtualRelation(MakeUniqueRelationName(*Session, "TableResultSet"),
                                                      *Session->GetRelation(table));
  if (handle < 0) return handle;
  ResultRelation = Session->GetRelation(handle);
  return 0;
}

TKdbResult TKdbQuery::PlanOrderedResult() {
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  // A simple result set has been sorted by SetOrder in PlanSelect, so only results that are tables
  // go on from here.
  if (order.GetCount() == 0 || !ResultRelation || ResultKind == KdbQuerySimple) return 0;
  // A key-set over a named table is ordered already.
  if (ResultKind == KdbQueryTableResult && dynamic_cast<TKdbResultSet*>(ResultRelation)) return 0;
  TKdbIndexDef key{};
  const TKdbResult built = BuildSortKey(*ResultRelation, order, key);
  if (built < 0) return built;
  const int32_t handle = MakeKeySet(ResultRelation->TableNo(), nullptr);
  if (handle < 0) return handle;
  auto* keySet = static_cast<TKdbResultSet*>(Session->GetRelation(handle));
  keySet->SetSortKey(key);
  // TOP must count rows in ORDER BY order, so it is set on the key-set. With TOP 3 and ten groups
  // the table receives all ten rows and the key-set shows the first three in order.
  if (TKdbSqlSelectExpression* block = GetSyntaxQuery()->TableExpression->SingleSelect())
    keySet->SetTopCount(block->Top);
  OrderedRelation = keySet;
  Session->MarkTemporary(handle);
  OrderedHolder = MakeHolder(KdbResultHolderName, handle);
  return 0;
}

TKdbResult TKdbQuery::Plan() {
  TKdbResult result = 0;
  try {
    TKdbSqlTableExpression& expression = *GetSyntaxQuery()->TableExpression;
    // Run repeats these tests in the same order, so a new form of table expression has to be added
    // in both places.
    if (expression.Next) {
      result = expression.Union ? PlanUnion() : PlanExcept();
    } else if (expression.Term->Next) {
      ResultKind = KdbQueryIntersect;
      result = PlanIntersect();
    } else if (TKdbSqlSelectExpression* block = expression.SingleSelect()) {
      result = PlanSelect(*block);
    } else {
      result = PlanNamedTable(*expression.Term->Primitive);
    }
    if (result >= 0) result = PlanOrderedResult();
  } catch (const EKdbEngine& e) {
    Session->Services().SetError(e.ErrorCode, e.Description);
    result = -e.ErrorCode;
  }
  if (result < 0) {
    // Whatever was created before the failure is taken back here, so the planning methods can
    // return at once on an error.
    DropPlannedRelations();
    return result;
  }
  if (!ResultRelation) return result;
  Session->MarkTemporary(ResultRelation->TableNo());
  // The syntax query is given the final relation, which is the ordered key-set where there is one,
  // while ResultHolder keeps the table underneath it in use.
  GetSyntaxQuery()->SetResultRelation(GetFinalRelation());
  ResultHolder = MakeHolder(KdbResultHolderName, ResultRelation->TableNo());
  return result;
}

void TKdbQuery::DropPlannedRelations() {
  // The holders go first, since a relation they still refer to might not be closable. The loop
  // then starts with the ordered key-set, which reads the result relation.
  IntermediateHolder.reset();
  ResultHolder.reset();
  OrderedHolder.reset();
  for (TKdbRelation** relation : {&OrderedRelation, &ResultRelation, &IntermediateRelation}) {
    if (!*relation) continue;
    const int32_t handle = (*relation)->TableNo();
    *relation = nullptr;
    // A failure can come before Plan has marked the result temporary; such a relation is removed
    // from the session directly.
    if (Session->IsTemporaryRelation(handle) && Session->CanCloseRelation(handle) == 0)
      Session->CloseRelation(handle, true, true);
    else
      Session->RemoveRelation(handle);
  }
}

TKdbResult TKdbQuery::GroupOrderText(TKdbSqlSelectExpression& Block, bool DollarPrefix, std::u16string& Text) {
  Text.clear();
  for (int32_t g = 0; g < Block.GetGroupByCount(); ++g) {
    const std::u16string item = Block.GetGroupBy(g)->GetSqlText();
    int32_t position = 0, found = 0;
    for (int32_t i = 0; i < Block.GetElementCount() && found == 0; ++i) {
      const TKdbExpression* expression = Block.GetElement(i)->Expression.get();
      if (!expression || expression->IsAggregate()) continue;
      // Positions count only the elements that are no aggregates, which matches the intermediate's
      // columns. For "SELECT SUM(X), City, Year ... GROUP BY Year, City", Year is at 2 and City at
      // 1: the text is "2, 1", or "${Year}, ${City}" with the prefix and the intermediate at hand.
      ++position;
      if (CollateCompareW(expression->GetSqlText(), item) == 0) found = position;
    }
    // A GROUP BY item that is not in the select list has no column in the intermediate to sort by
    // and is reported as an error.
    if (found == 0) {
      Session->Services().SetError(KdbErrorGroupBy, item);
      return -KdbErrorGroupBy;
    }
    // The coder reads columns by name: with the intermediate at hand, the
    // prefixed position is written as its column's name.
    const std::u16string column =
        DollarPrefix && IntermediateRelation && found <= IntermediateRelation->GetColumnCount()
            ? std::u16string(u"{").append(AnsiToWide(IntermediateRelation->GetColumnName(found))).append(u"}")
            : AnsiToWide(std::to_string(found));
    Text.append(g ? u", " : u"").append(DollarPrefix ? u"$" : u"").append(column);
  }
  return 0;
}

TKdbResult TKdbQuery::BuildSortKey(TKdbRelation& Relation, const TKdbSqlSortSpecificationList& OrderList,
                                   TKdbIndexDef& KeyParts) {
  KeyParts = TKdbIndexDef{};
  for (int32_t i = 0; i < OrderList.GetCount(); ++i) {
    const TKdbSqlSortSpecification& item = *OrderList.GetItem(i);
    std::string name = item.Column;
    // A key takes at most KdbIndexDefEntries - 1 items. The next one is refused with the same
    // error as an unknown name.
    bool known = i < KdbIndexDefEntries - 1;
    if (const size_t dot = name.find('.'); dot != std::string::npos) {
      // The result's own name, or a table the query read (its columns are
      // the result's).
      const std::string prefix = name.substr(0, dot);
      const int32_t read = Session->FindRelationNo(prefix);
      known = known && (CollateCompareStr(prefix, Relation.Name()) == 0 || (read > 0 && TableSet.test(size_t(read))));
      name = name.substr(dot + 1);
    }
    // A number is the position of a column in Relation. "ORDER BY 2 DESC" gives entry 0 the value
    // 2 combined with KdbIndexDescending; a name that is not found fails the range test below.
    const int32_t column = IsNumberText(name) ? std::stoi(name) : Relation.FindColumn(name);
    if (!known || column < 1 || column > Relation.GetColumnCount()) {
      Session->Services().SetError(KdbErrorUnknownName, item.Column);
      return -KdbErrorUnknownName;
    }
    const TKdbColumnDef& def = Relation.GetColumnDef(column);
    SetIndexDefField(KeyParts, i, uint16_t(column | (item.Ascending ? 0 : KdbIndexDescending)), def.Size(),
                     uint8_t(def.Type()));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Preparing, running, unpreparing

bool TKdbQuery::IsCorrelated() {
  // The answer is kept until the next Prepare or Unprepare; -1 means it has not been asked yet.
  if (FCorrelated < 0) FCorrelated = GetSyntaxQuery()->IsCorrelated() ? 1 : 0;
  return FCorrelated == 1;
}

TKdbResult TKdbQuery::Prepare() {
  FCorrelated = -1;
  // The relations and ResultKind must exist before access paths can be built, so the inherited
  // step runs first. Set operations and named tables return right after it.
  const TKdbResult result = TKdbCommand::Prepare();
  if (result < 0 || (ResultKind != KdbQuerySimple && ResultKind != KdbQueryGrouped)) return result;
  // The result set that reads the tables is the result itself for a simple query and the
  // intermediate for a grouped one; the access paths belong to that one.
  auto* resultSet = dynamic_cast<TKdbResultSet*>(ResultKind == KdbQuerySimple ? ResultRelation : IntermediateRelation);
  TKdbSqlSelectExpression* block = GetSyntaxQuery()->TableExpression->SingleSelect();
  if (!resultSet || !block) return result;
  try {
    TKdbSqlQuery* query = GetSyntaxQuery();
    TKdbSqlResolve resolve{resultSet->GetContext(), 0,
                           [query](TObject*, TKdbSimpleFactor& Factor, const std::string& Name,
                                   TKdbSqlVariable*& Variable) {
                             return query->LookupVariable(&Factor, Factor, Name, Variable);
                           },
                           query};
    TKdbQueryAccessPaths paths(*block, query, resolve);
    return paths.BuildAccessPaths(*resultSet);
  } catch (const EKdbEngine& e) {
    Session->Services().SetError(e.ErrorCode, e.Description);
    return -e.ErrorCode;
  }
}

TKdbResult TKdbQuery::Execute() {
  const TKdbResult result = TKdbCommand::Execute();
  if (result < 0) return result;
  const TKdbResult run = Run();
  // Positive results, such as counts, are turned into 0, so callers can only tell success from
  // failure.
  return run < 0 ? run : 0;
}

TKdbResult TKdbQuery::Recalculate() {
  const TKdbResult result = Execute();
  // The failing step has recorded its message.
  if (result < 0) RaiseSqlCommandError(KdbErrorAlreadyReported, "");
  return result;
}

TKdbResult TKdbQuery::FillKeySet(TKdbRelation& KeySet) {
  auto& resultSet = static_cast<TKdbResultSet&>(KeySet);
  // The key-set stays open between runs and is only executed again. After a failed run it is
  // closed, so the next run opens it anew.
  if (!resultSet.IsOpen()) {
    const TKdbResult opened = resultSet.Open(KdbResultSetOpenFlags);
    if (opened < 0) return opened;
  }
  const TKdbResult filled = resultSet.Execute();
  if (filled < 0) resultSet.Close();
  return filled;
}

TKdbResult TKdbQuery::RunResultSet(TKdbRelation& Relation) {
  TKdbSqlSelectExpression* block = GetSyntaxQuery()->TableExpression->SingleSelect();
  if (block && block->Where) {
    try {
      TKdbFulltextVisitor visitor;
      // Full-text searches are run before the rows are read, because each predicate tests rows
      // against the result its search has stored. They run again at each execution.
      block->Where->Accept(visitor);
    } catch (const EKdbEngine& e) {
      Session->Services().SetError(e.ErrorCode, e.Description);
      return -e.ErrorCode;
    } catch (const Exception&) {
      Session->Services().SetError(KdbErrorUnknown, "");
      return -KdbErrorUnknown;
    }
  }
  const TKdbResult result = static_cast<TKdbResultSet&>(Relation).Execute();
  if (result < 0) Relation.Close();
  return result;
}

TKdbResult TKdbQuery::Run() {
  TKdbSqlTableExpression& expression = *GetSyntaxQuery()->TableExpression;
  TKdbResult result = 0;
  if (expression.Next) {
    result = expression.Union ? RunUnion() : RunExcept();
  } else if (expression.Term->Next) {
    result = RunIntersect();
  } else if (TKdbSqlSelectExpression* block = expression.SingleSelect()) {
    if (ResultKind == KdbQueryGrouped) {
      // With ORDER BY the ordered key-set keeps the first TOP rows in that
      // order, so grouping and DISTINCT keep them all.
      const int32_t top = block->Top;
      if (OrderedRelation) block->Top = 0;
      // The block outlives this run, so its TOP has to come back on every way out, exceptions
      // included. Otherwise the next run would find 0 and lose the limit.
      struct TTopBack {
        TKdbSqlSelectExpression& Block;
        int32_t Top;
        ~TTopBack() { Block.Top = Top; }
      } topBack{*block, top};
      if (block->IsGrouped()) {
        result = RunGrouped(*block, static_cast<TKdbResultSet&>(*IntermediateRelation));
      } else {
        // DISTINCT without grouping first runs the intermediate and then copies from it into the
        // result table.
        result = RunResultSet(*IntermediateRelation);
        if (result >= 0) result = FillDistinct(*block, *IntermediateRelation);
      }
    } else {
      result = RunResultSet(*ResultRelation);
    }
  } else if (dynamic_cast<TKdbResultSet*>(ResultRelation)) {
    result = FillKeySet(*ResultRelation);
  }
  // The ordered key-set reads the result table, so it is filled after it; the other way round it
  // would sort the rows of the previous run.
  if (result >= 0 && OrderedRelation) result = FillKeySet(*OrderedRelation);
  // Links are rebuilt for the handle readers use, also after a failure.
  Session->RebuildLinks(GetResultHandle());
  return result < 0 ? result : 0;
}

void TKdbQuery::Unprepare() {
  FCorrelated = -1;
  // This is worked out before the fields are cleared. A second call, such as the one from the
  // destructor, finds nothing planned and skips the sweep over the session's relations.
  const bool planned = ResultRelation || IntermediateRelation || OrderedRelation || TableSet.any();
  IntermediateHolder.reset();
  if (IntermediateRelation) {
    const int32_t handle = IntermediateRelation->TableNo();
    IntermediateRelation = nullptr;
    if (Session->CanCloseRelation(handle) == 0) Session->CloseRelation(handle, true, true);
  }
  // Only the handles are kept, because the pointers must be cleared before the relations are
  // closed at the end.
  const int32_t ordered = OrderedRelation ? OrderedRelation->TableNo() : 0;
  const int32_t result = ResultRelation ? ResultRelation->TableNo() : 0;
  ResultRelation = nullptr;
  OrderedRelation = nullptr;
  OrderedHolder.reset();
  ResultHolder.reset();
  // The syntax query must not keep a pointer to a relation that is about to be closed.
  GetSyntaxQuery()->SetResultRelation(nullptr);
  ResultKind = 0;
  TKdbCommand::Unprepare();
  // The aliases are copied before the set is cleared, since they are closed only after the
  // relations that read them.
  const std::bitset<256> aliases = TableSet;
  TableSet.reset();
  if (!planned) return;
  // The query's own relations first, each before those it reads, so that
  // the sweep over every temporary relation mostly finds none left.
  CloseIfUnusedTemporary(*Session, ordered);
  CloseIfUnusedTemporary(*Session, result);
  for (size_t handle = aliases._Find_next(0); handle <= size_t(KdbMaxTableNo); handle = aliases._Find_next(handle))
    CloseIfUnusedTemporary(*Session, int32_t(handle));
  CloseUnusedTemporaries(*Session);
}

// ---------------------------------------------------------------------------
// Full-text predicates

bool TKdbFulltextVisitor::Visit(TObject* Node) {
  // The search fills the result object that belongs to the predicate, so by the time the result
  // set evaluates its rows the matches are in place. A predicate without a relation or a result
  // object cannot be searched and ends the walk with an exception, which RunResultSet turns into
  // an error code.
  if (auto* predicate = SyntaxNodeAs<TKdbSqlFulltextPredicate>(Node)) {
    TKdbRelation* relation = predicate->Accessor ? predicate->Accessor->GetRelation() : nullptr;
    TKdbFulltextResult* result = predicate->GetResult();
    if (!relation || !result) RaiseSqlCommandError(KdbErrorAlreadyReported, "");
    // The relation records the real error of a failing search.
    if (relation->SearchFulltext(predicate->GetIndexName(), predicate->GetSearchText(), 1, *result) < 0)
      RaiseSqlCommandError(KdbErrorAlreadyReported, "");
  } else if (auto* function = SyntaxNodeAs<TSqlStdFunction>(Node); function && function->Code == sqlFnFulltextRank) {
    RaiseSqlCommandError(KdbErrorUnknown, "Not yet implemented");
  }
  return true;
}
