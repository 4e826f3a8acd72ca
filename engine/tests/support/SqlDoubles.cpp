/*
 * Stands in for the SQL engine with parsers, conditions and plans that do simple text and list
 * work. The services object creates them, and each keeps a reference to it for its settings, its
 * records of calls and its live count. They must therefore be freed before the scope removes the
 * services. A parser hands its text to a condition; a plan moves the accessors of a context over a
 * list of rows.
 */
#include "engine/tests/support/SqlDoubles.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"

namespace {

// The double's syntax error: engine message 7 with the text at the error.
constexpr int32_t SyntaxErrorCode = 7;

// Raises the syntax error at the 0-based Offset of Text: its row and column
// (both from 1), the rest of the row as argument, the row as line.
[[noreturn]] void RaiseSyntaxError(const std::u16string& Text, size_t Offset) {
  const std::string text = WideToAnsi(Text);
  // The search starts one before Offset, so a line break at Offset still belongs to its own row.
  // For "a\n;b" and Offset 3, the row starts at 2, giving row 2, column 2, argument "b" and line
  // ";b". Offset 0 is handled apart because subtracting 1 would wrap around.
  const size_t lineStart = Offset == 0 ? 0 : text.rfind('\n', Offset - 1) + 1;  // npos + 1 == 0
  const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
  int32_t row = 1;
  for (size_t i = 0; i < lineStart; ++i) row += text[i] == '\n';
  throw ESqlParser(SyntaxErrorCode, row, int32_t(Offset - lineStart + 1), text.substr(Offset, lineEnd - Offset),
                   text.substr(lineStart, lineEnd - lineStart));
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

class TTestSearchCondition : public IKdbSearchCondition {
public:
  TTestSearchCondition(TTestSqlServices& Services, std::u16string Text) : FServices(Services), FText(std::move(Text)) {
    ++FServices.LiveConditions;
  }
  ~TTestSearchCondition() override { --FServices.LiveConditions; }

  void Simplify() override { ++FServices.Simplified; }

  void Resolve(TKdbDbContext* Context, int32_t Options) override {
    // The options are noted before the column is looked up, so they can be read even when the
    // lookup raises.
    FServices.LastResolveOptions = Options;
    FOptions = Options;
    size_t begin = 0;
    while (begin < FText.size() && IsBlank(FText[begin])) ++begin;
    size_t end = begin;
    // The name ends at the first character that is not a letter, digit, underscore or above 0x7F:
    // "Name = 'x'" gives "Name". The mask keeps the argument within the range isalnum accepts.
    while (end < FText.size() && (std::isalnum(int(FText[end] & 0x7F)) || FText[end] == u'_' || FText[end] > 0x7F))
      ++end;
    const std::string name = WideToAnsi(FText.substr(begin, end - begin));
    int32_t column = 0, handle = 0;
    if (!Context || !Context->FindColumn(name, false, column, handle)) RaiseKdbEngineError(14, AnsiToWide(name));
  }

  void GetKplText(std::u16string& Text) override {
    // The translator receives the options of the last Resolve, or 0 when there was none.
    Text = FServices.Translator ? FServices.Translator(FText, FOptions) : FText;
  }

private:
  TTestSqlServices& FServices;
  std::u16string FText;
  int32_t FOptions = 0;
};

class TTestSqlParser : public IKdbSqlParser {
public:
  TTestSqlParser(TTestSqlServices& Services, std::u16string Text) : FServices(Services), FText(std::move(Text)) {
    ++FServices.LiveParsers;
  }
  ~TTestSqlParser() override { --FServices.LiveParsers; }

  std::unique_ptr<IKdbSearchCondition> ParseSearchCondition(TKdbLocalSession*) override {
    if (FServices.SyntaxCheck) FServices.SyntaxCheck(FText);
    // Without a ";" the whole text is the condition. "A=1; B" sets FEnd to 3 and the condition
    // becomes "A=1".
    FEnd = std::min(FText.find(u';'), FText.size());
    size_t first = 0;
    while (first < FEnd && IsBlank(FText[first])) ++first;
    if (first == FEnd) RaiseSyntaxError(FText, FEnd);
    return std::make_unique<TTestSearchCondition>(FServices, FText.substr(0, FEnd));
  }

  void ExpectEnd() override {
    // Relies on FEnd from ParseSearchCondition, so it must be called after it. In "A=1; B" it
    // steps over the ";" and the blank and raises at offset 5, while "A=1;" passes.
    size_t at = FEnd + (FEnd < FText.size() ? 1 : 0);
    while (at < FText.size() && IsBlank(FText[at])) ++at;
    if (at < FText.size()) RaiseSyntaxError(FText, at);
  }

private:
  TTestSqlServices& FServices;
  std::u16string FText;
  size_t FEnd = 0;
};

class TTestQueryExecutionPlan : public IKdbQueryExecutionPlan {
public:
  explicit TTestQueryExecutionPlan(TTestSqlServices& Services) : FServices(Services) { ++FServices.LivePlans; }
  ~TTestQueryExecutionPlan() override { --FServices.LivePlans; }

  void Build(TKdbAdlModel* LinkModel, TKdbDbContext* Context, const TKdbByteSet& Tables,
             const std::u16string& Filter) override {
    FContext = Context;
    FTables = Tables;
    FServices.LastPlanTables = Tables;
    FServices.LastPlanFilter = Filter;
    FRows = FServices.RowSource ? FServices.RowSource(LinkModel, Context, Tables) : FServices.Rows;
    // Building again drops the fixed records and starts from the first row.
    FFixed.clear();
    FNext = 0;
  }

  TKdbAccessor* GetAccessor(int16_t RelationHandle) override {
    return FContext && ByteSetContains(FTables, RelationHandle) ? FContext->GetAccessor(RelationHandle) : nullptr;
  }

  void SetFixedRecord(int16_t RelationHandle, int32_t RecordNo) override {
    // A later call for the same table replaces the earlier record, while the services' list keeps
    // both. The position stays, so rows already passed are not seen again without Rewind.
    FFixed[RelationHandle] = RecordNo;
    FServices.FixedRecords.emplace_back(RelationHandle, RecordNo);
  }

  void Rewind() override { FNext = 0; }

  bool Next() override {
    while (FNext < FRows.size()) {
      // The position advances before the row is tested, so a skipped row is not met twice. With
      // rows {1:5} and {1:6} and table 1 fixed on 6, the first call stands on the second row and
      // the next returns false.
      const TTestPlanRow& row = FRows[FNext++];
      if (!Matches(row)) continue;
      for (const auto& [handle, recNo] : row)
        if (TKdbAccessor* accessor = GetAccessor(handle))
          if (const TKdbResult result = accessor->GotoRecord(recNo); result < 0) RaiseKdbEngineError(-result);
      return true;
    }
    return false;
  }

private:
  bool Matches(const TTestPlanRow& Row) const {
    for (const auto& [handle, recNo] : FFixed)
      if (const auto entry = Row.find(handle); entry != Row.end() && entry->second != recNo) return false;
    return true;
  }

  TTestSqlServices& FServices;
  TKdbDbContext* FContext = nullptr;
  TKdbByteSet FTables{};
  std::vector<TTestPlanRow> FRows;
  std::map<int16_t, int32_t> FFixed;
  size_t FNext = 0;
};

}  // namespace

std::unique_ptr<IKdbSqlParser> TTestSqlServices::CreateParser(const std::u16string& Text, bool ConditionOnly) {
  LastConditionOnly = ConditionOnly;
  return std::make_unique<TTestSqlParser>(*this, Text);
}

std::unique_ptr<IKdbQueryExecutionPlan> TTestSqlServices::CreateQueryExecutionPlan(TKdbLocalSession*) {
  return std::make_unique<TTestQueryExecutionPlan>(*this);
}

TTestSqlServicesScope::TTestSqlServicesScope() {
  auto services = std::make_unique<TTestSqlServices>();
  // The plain pointer is kept because ownership passes to the registry in the next step.
  FServices = services.get();
  RegisterSqlServices(std::move(services));
}

TTestSqlServicesScope::~TTestSqlServicesScope() { ResetSqlServices(); }
