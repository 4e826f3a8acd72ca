// SQL calculations and conditions.
#include "sql/KdbSqlCalculation.h"

#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbRelation.h"

namespace {

// A parse on a parser of Text started on Context's session; a syntax error
// becomes EKdbEngine with its code and argument.
template <typename TResult, typename TParse>
TResult ParseInContext(const std::u16string& Text, TKdbDbContext& Context, TParse Parse) {
  TSqlParser parser;
  parser.Text = Text;
  try {
    // Start comes before any parse call and stands inside the try, so a syntax error raised there
    // is converted as well.
    parser.Start(&Context.Session());
    TResult result = Parse(parser);
    // Parse stops where the expression or condition ends, so leftover text has to be refused here:
    // "Nr * 2 x" parses as Nr * 2 and then fails on the x.
    parser.ExpectEnd();
    return result;
  } catch (const ESqlParser& e) {
    // Only ESqlParser is translated; an exception of another type passes through unchanged.
    RaiseKdbEngineError(e.ErrorCode, AnsiToWide(e.Argument));
  }
}

// Qualifies every unqualified column reference that names a column of
// Table with Table's name, so that a table's own columns win over those of
// other tables of the context.
class TOwnColumns : public TKdbSyntaxNodeVisitor {
public:
  explicit TOwnColumns(const TKdbRelation& Table) : FTable(Table) {}
  // A name with a dot is already qualified and stays as written. For a table Artikel with a column
  // Price, Price becomes Artikel.Price, while a name the table lacks is left for the context to
  // find.
  bool Visit(TObject* Node) override {
    auto* factor = SyntaxNodeAs<TKdbSimpleFactor>(Node);
    if (factor && factor->IsColumnRef() && factor->Name().find(u'.') == std::u16string::npos &&
        FTable.ColumnNoOf(WideToAnsi(factor->Name())) > 0)
      factor->SetColumnName(AnsiToWide(FTable.Name()), factor->Name());
    return true;
  }

private:
  const TKdbRelation& FTable;
};

template <typename TTree>
void PreferOwnColumns(TTree& Tree, TKdbDbContext& Context, int16_t OwnTable) {
  // OwnTable is 0 when CompileInContext runs outside Prepare; no name is then qualified, and the
  // context alone decides.
  const TKdbRelation* table = OwnTable > 0 ? Context.Session().GetRelation(OwnTable) : nullptr;
  if (!table) return;
  TOwnColumns visitor(*table);
  Tree.Accept(visitor);
}

// Sets Own to TableNo while Prepare runs.
template <typename TPrepare>
void PrepareOwn(int16_t& Own, int16_t TableNo, TPrepare Prepare) {
  // The destructor sets Own back to 0 even when Prepare raises, so a failed compile leaves no
  // table number behind for a later CompileInContext.
  struct TReset {
    int16_t& Own;
    ~TReset() { Own = 0; }
  } reset{Own};
  Own = TableNo;
  Prepare();
}

}  // namespace

// ---------------------------------------------------------------------------
// Calculations

TKdbSqlCalculation::TKdbSqlCalculation(TKdbServices* Services, std::u16string Text, TKdbSqlResolveFlags Flags)
    : TKdbContextCalculation(Services, std::move(Text)), ResolveFlags(Flags) {}

TKdbSqlCalculation::~TKdbSqlCalculation() { TKdbSqlCalculation::Unprepare(); }

void TKdbSqlCalculation::Prepare(int16_t TableNo) {
  // The table number travels through FOwnTable because CompileInContext has no parameter for it.
  PrepareOwn(FOwnTable, TableNo, [&] { TKdbContextCalculation::Prepare(TableNo); });
}

// Drops the tree together with the table set and table number that belong to it, so the object is
// as if never compiled.
void TKdbSqlCalculation::Unprepare() {
  FExpression.reset();
  FTableSet = {};
  FPreparedTable = 0;
}

// The old tree goes first and the new one is stored only after Resolve succeeds, so a failure at
// any step leaves FExpression null. Own columns must be qualified before Resolve, which works on
// the names it finds in the tree.
void TKdbSqlCalculation::CompileInContext(TKdbDbContext& Context) {
  FExpression.reset();
  auto expression = ParseInContext<std::unique_ptr<TKdbExpression>>(
      FText, Context, [](TSqlParser& Parser) { return Parser.ParseExpression(); });
  PreferOwnColumns(*expression, Context, FOwnTable);
  TKdbSqlResolve resolve;
  resolve.Context = &Context;
  resolve.Flags = ResolveFlags;
  expression->Resolve(resolve);
  FExpression = std::move(expression);
  FTableSet = Context.GetTableSet();
}

// The context parameter is not used: the tree was resolved against its context when it was
// compiled.
void TKdbSqlCalculation::EvaluateInContext(TKdbDbContext&, TKdbVariant& Value) {
  if (!FExpression) RaiseKdbEngineError(KdbErrorNoValue, FText);
  FExpression->EvaluateValue(Value);
}

// ---------------------------------------------------------------------------
// Conditions

TKdbSqlCondition::TKdbSqlCondition(TKdbServices* Services, std::u16string Text)
    : TKdbContextCondition(Services, std::move(Text)) {}

// The copy gets its own clone of the tree, or none when the source was not compiled. FOwnTable is
// not copied and starts at 0.
TKdbSqlCondition::TKdbSqlCondition(const TKdbSqlCondition& Other)
    : TKdbContextCondition(Other), FCondition(Other.FCondition ? Other.FCondition->Clone() : nullptr) {}

TKdbSqlCondition::~TKdbSqlCondition() { TKdbSqlCondition::Unprepare(); }

std::unique_ptr<TKdbCondition> TKdbSqlCondition::Clone() const {
  // The copy constructor is protected, so std::make_unique could not call it.
  return std::unique_ptr<TKdbCondition>(new TKdbSqlCondition(*this));
}

void TKdbSqlCondition::Prepare(int16_t TableNo) {
  PrepareOwn(FOwnTable, TableNo, [&] { TKdbContextCondition::Prepare(TableNo); });
}

void TKdbSqlCondition::Unprepare() {
  FCondition.reset();
  FPreparedTable = 0;
}

// Keeps the same order as the calculation's compile: clear, parse, qualify, resolve and only then
// store. The flags are 0 here, where a calculation passes its ResolveFlags.
void TKdbSqlCondition::CompileInContext(TKdbDbContext& Context) {
  FCondition.reset();
  auto condition = ParseInContext<std::unique_ptr<TKdbSearchCondition>>(
      FText, Context, [](TSqlParser& Parser) { return Parser.ParseCondition(); });
  PreferOwnColumns(*condition, Context, FOwnTable);
  condition->Resolve(&Context, 0);
  FCondition = std::move(condition);
}

bool TKdbSqlCondition::EvaluateInContext(TKdbDbContext&) {
  if (!FCondition) RaiseKdbEngineError(KdbErrorInvalidCondition, FText);
  return FCondition->IsTrue();
}

// ---------------------------------------------------------------------------
// Factories

void RegisterSqlFactories() {
  // The factory passes no flags, so its calculations take the constructor's default,
  // sqlPrefixMatch.
  TKdbCalculation::RegisterCalculationFactory(
      KdbSqlFactorySlot, [](TKdbServices* Services, const std::u16string& Text) -> std::unique_ptr<TKdbCalculation> {
        return std::make_unique<TKdbSqlCalculation>(Services, Text);
      });
  TKdbCondition::RegisterConditionFactory(
      KdbSqlFactorySlot, [](TKdbServices* Services, const std::u16string& Text) -> std::unique_ptr<TKdbCondition> {
        return std::make_unique<TKdbSqlCondition>(Services, Text);
      });
}

void UnregisterSqlFactories() {
  // A null factory empties the slot; MakeCheckDef then yields a definition without a condition.
  TKdbCalculation::RegisterCalculationFactory(KdbSqlFactorySlot, nullptr);
  TKdbCondition::RegisterConditionFactory(KdbSqlFactorySlot, nullptr);
}
