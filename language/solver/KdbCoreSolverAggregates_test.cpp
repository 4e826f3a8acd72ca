/*
 * Checks the aggregate updates and resets on their own, then the record loops on real tables. The
 * first fixture declares functions whose argument is the variable x, so that setting x and calling
 * ComputeAggregates plays the part of moving to a record. The second compiles conditions from text
 * and runs them through LoopRecords or Evaluate, with a small summing class standing for a user
 * aggregate. The last test covers Choice and ExecMacro, which need the same language session but
 * no loop.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/UserStack.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "storage/KdbRelation.h"

namespace {

using W = TCodeWriter;

// Aggregate declares and Feed updates, both with FSet by default. A test that changes FSet
// therefore redirects both the later declarations and the later updates.
class CoreSolverAggregatesTest : public CoreSolverTest {
protected:
  void SetUp() override {
    CoreSolverTest::SetUp();
    FSolver->RunFlag = true;
    FX = NewVariable("x", KdbVtInteger);
    ByteSetInclude(FSet, 1);
  }
  // A statistic function of Code and group N over Set whose argument is x.
  int32_t Aggregate(uint8_t Code, uint16_t Type, uint8_t N = 0, std::optional<TKdbByteSet> Set = {}) {
    // The three bytes before the variable are what ComputeAggregates skips by starting at position
    // 4; N is the byte that a group reset compares.
    TKdbCode definition = W().Op(ocAggregate).Op(Code).Op(N).Var(uint16_t(FX));
    return FVars->DeclareStatistic(definition, Type, Set ? *Set : FSet);
  }
  TKdbStatisticFunction& Function(int32_t Number) {
    return dynamic_cast<TKdbStatisticFunction&>(*FVars->GetVariable(Number, false));
  }
  // Runs the update once for each value (nullopt: null).
  void Feed(std::initializer_list<std::optional<int64_t>> Values) {
    for (const auto& v : Values) {
      TKdbVariant value;
      // The second argument is the null flag, so a nullopt becomes an integer null, not a zero.
      KdbVarSetInt(value, !v.has_value(), v.value_or(0));
      FVars->SetVariable(FX, value);
      // A failed ASSERT returns from Feed only; the calling test goes on.
      ASSERT_EQ(FSolver->ComputeAggregates(FSet), 0);
    }
  }

  int32_t FX = 0;
  TKdbByteSet FSet{};
};

// Each case declares one function, feeds it and compares the result as a double, so integer and
// real results share one table. The codes are the solver's own numbers, written out because its
// constants are local to its source.
TEST_F(CoreSolverAggregatesTest, UpdatesOfEachCode) {
  struct Case {
    const char* Name;
    uint8_t Code;
    uint16_t Type;
    std::initializer_list<std::optional<int64_t>> Values;
    // For a case without a result this is the initial zero, as in the greatest-N case with two
    // values: both fit the list and none is pushed out.
    double Expected;  // the value as a number
    bool HasValue;
  };
  const std::optional<int64_t> null;
  const Case cases[] = {
      {"Count", 9, KdbVtInteger, {1, null, 2}, 2, true},
      {"First", 1, KdbVtInteger, {null, 5, 7}, 5, true},
      {"Last", 2, KdbVtInteger, {null, 5, 7}, 7, true},
      {"Max", 5, KdbVtInteger, {null, 5, 7}, 7, true},
      {"Min", 6, KdbVtInteger, {null, 5, 7}, 5, true},
      {"MaxN", 7, KdbVtInteger, {5, 3, 9, 4}, 4, true},
      {"MaxN of two", 7, KdbVtInteger, {5, 3}, 0, false},
      {"MinN", 8, KdbVtInteger, {5, 3, 9, 4}, 5, true},
      {"Avg", 10, KdbVtReal, {1, 2, 4}, 2.3333333333333335, true},
      {"Sum", 4, KdbVtInteger, {1, 2, 4}, 7, true},
  };
  for (const Case& c : cases) {
    const int32_t number = Aggregate(c.Code, c.Type);
    Feed(c.Values);
    const TKdbVariant value = ValueOf(number);
    EXPECT_DOUBLE_EQ(double(KdbVarToFloat(value)), c.Expected) << c.Name;
    EXPECT_EQ(Function(number).HasValue(), c.HasValue) << c.Name;
    if (c.Code == 10) {
      EXPECT_EQ(value.VType, KdbVtReal);
    }
    // The next case starts from empty aggregates.
    FVars->GetVariable(number, false)->Clear();
    // The cases share x and FSet, so an active function would go on being updated by the values of
    // later cases.
    Function(number).SetActive(false);
  }
  // MaxN keeps the two greatest in its list.
  const int32_t maxN = Aggregate(7, KdbVtInteger);
  Feed({5, 3, 9, 4});
  ASSERT_EQ(Function(maxN).Values().size(), 2u);
  EXPECT_EQ(Function(maxN).Values()[0].VInteger, 9);
  EXPECT_EQ(Function(maxN).Values()[1].VInteger, 5);
}

// Three resets follow one another, and after each the untouched functions are checked as well as
// the emptied ones.
TEST_F(CoreSolverAggregatesTest, ResetsByGroupSetAndZ) {
  TKdbByteSet all{};
  // Must equal the solver's own all-tables set bit for bit, or the group and Z resets would match
  // nothing.
  for (int32_t t = 1; t <= 254; ++t) ByteSetInclude(all, t);
  const int32_t sum2 = Aggregate(4, KdbVtInteger, 2, all);
  const int32_t count2 = Aggregate(9, KdbVtInteger, 2, all);
  const int32_t first2 = Aggregate(1, KdbVtInteger, 2, all);
  const int32_t sum3 = Aggregate(4, KdbVtInteger, 3, all);
  const int32_t zsum = Aggregate(11, KdbVtInteger, 0, all);
  const int32_t zcount = Aggregate(12, KdbVtInteger, 0, all);
  // Takes the set {1} from FSet, so it has to be declared before FSet is widened below.
  const int32_t sumOfSet = Aggregate(4, KdbVtInteger, 2);
  FSet = all;
  // Reaches the all-tables functions only: the sums become 7, the counts 2 and first 3. The later
  // 10 reaches only sumOfSet.
  Feed({3, 4});
  FSet = {};
  ByteSetInclude(FSet, 1);
  Feed({10});
  FSolver->ResetAggregates(2, FSet, false);
  EXPECT_EQ(ValueOf(sum2).VInteger, 0);
  EXPECT_EQ(ValueOf(count2).VInteger, 0);
  EXPECT_FALSE(Function(sum2).HasValue());
  // First keeps its 3 although group and set match, because its code lies below sum. The next two
  // survive for a different group and a different table set.
  EXPECT_EQ(ValueOf(first2).VInteger, 3);
  EXPECT_EQ(ValueOf(sum3).VInteger, 7);
  EXPECT_EQ(ValueOf(sumOfSet).VInteger, 10);
  FSolver->ResetAggregates(0, FSet, true);
  EXPECT_EQ(ValueOf(zsum).VInteger, 0);
  EXPECT_EQ(ValueOf(zcount).VInteger, 0);
  // An all-tables reset without a group spares the plain sum, whose code is below the Z codes.
  EXPECT_EQ(ValueOf(sum3).VInteger, 7);
  FSolver->ResetAggregates(0, FSet, false);
  EXPECT_EQ(ValueOf(sumOfSet).VInteger, 0);
  EXPECT_EQ(ValueOf(sum3).VInteger, 7);
}

TEST_F(CoreSolverAggregatesTest, NoNestedUpdate) {
  const int32_t count = Aggregate(9, KdbVtInteger);
  // Sets by hand the state that holds while an argument is being evaluated. The update must report
  // success yet change nothing.
  FVars->SetAggregateGuard(1);
  EXPECT_EQ(FSolver->ComputeAggregates(FSet), 0);
  FVars->SetAggregateGuard(0);
  EXPECT_FALSE(Function(count).HasValue());
  Feed({1});
  EXPECT_EQ(ValueOf(count).VInteger, 1);
  // The update made by Feed has to clear the guard again.
  EXPECT_EQ(FVars->AggregateGuard(), 0);
}

class RecordLoopsTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
  }
  TKdbCode Condition(const char16_t* Text) {
    TKdbByteSet tables{};
    TKdbCode code;
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_EQ(Coder().CompileCondition(0, 1, Text, tables, code), 0);
    return code;
  }
};

TEST_F(RecordLoopsTest, LoopsGiveBackWhatTheyTook) {
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  // Record 2 is neither the first nor the last one the loops visit, so a position that was not
  // restored would show below.
  ASSERT_EQ(accessor.GotoRecord(2), 0);
  TKdbVariant result;
  TKdbCode bonn = Condition(u"Ort = 'Bonn'");
  ASSERT_EQ(FSolver->LoopRecords(ocCountRecs, bonn, result), 0);
  EXPECT_EQ(result.VInteger, 2);
  TKdbCode three = Condition(u"Nr = 3");
  ASSERT_EQ(FSolver->LoopRecords(ocExists, three, result), 0);
  EXPECT_EQ(result.VInteger, 1);
  ASSERT_EQ(FSolver->LoopRecords(ocLoopRecs, three, result), 0);
  EXPECT_EQ(result.VType, KdbVtInteger);
  EXPECT_EQ(result.VInteger, 1);
  TKdbVariant nr;
  ASSERT_EQ(accessor.GetFieldAsVariant(1, nr), 0);
  EXPECT_EQ(nr.VInteger, 2);  // the caller's record again
  EXPECT_EQ(accessor.AccessMode(), KdbAccessRecordOrder);

  // A code that fails validation while the caller holds a read lock: the
  // loop never took the lock and does not give it back.
  TKdbRelation& relation = *FSession->GetRelation(1);
  ASSERT_EQ(relation.BeginRead(), 0);
  // Counted with the caller's own lock included. One EndRead too many in the loop would release
  // that lock and lower the count.
  const int32_t held = relation.GetReadLockCount();
  TKdbCode failing = W().Op(ocMinus).Str(u"a");
  EXPECT_EQ(FSolver->LoopRecords(ocCountRecs, failing, result), -KdbErrorOperatorMismatch);
  EXPECT_EQ(relation.GetReadLockCount(), held);
  relation.EndRead();
  EXPECT_EQ(relation.GetReadLockCount(), held - 1);
}

// A user aggregate class: Reset empties the sum, Calculate(x) adds x and
// gives the sum so far.
class TSumObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;
  // Member numbers follow the order in MakeMembers, starting at 1. Slot 0 takes the result and
  // slot 2 holds x.
  int32_t CallMember(int32_t MemberNo, TUserStack& Stack, bool, bool) override {
    if (MemberNo == 1) Sum = 0;
    if (MemberNo == 2) Stack.SetInt64(0, Sum += Stack.Int64(2));
    ++Calls;
    return 0;
  }
  int64_t Sum = 0;
  // Static because the object is made by the class during compilation and the test has no pointer
  // to it.
  static inline int32_t Calls = 0;
};

class TSumClass : public TEasyObjectClass {
public:
  TSumClass() : TEasyObjectClass("Summe", MakeMembers(), "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TSumObject>(Session, ClassId);
  }
  static TMemberAttributesList MakeMembers() {
    TMemberAttributes reset, calculate;
    reset.Name = "Reset";
    // The unnamed first entry describes the result, here of type 0; parameters come after it, as
    // in Calculate.
    reset.Signature = {TEasyMemberParam{"", 0, 0, 0}};
    calculate.Name = "Calculate";
    calculate.RequiredCount = 1;
    calculate.Signature = {TEasyMemberParam{"", KdbVtInteger, 0, 0}, TEasyMemberParam{"x", KdbVtInteger, 0, 0}};
    return {reset, calculate};
  }
};

TEST_F(RecordLoopsTest, UserAggregatesFollowTheLinkLoop) {
  // Has to come before the first compile, which must find the class by its name.
  ASSERT_GT(RegisterEasyClass(std::make_unique<TSumClass>()), 0);
  auto evaluate = [&](const char16_t* Text) {
    TKdbByteSet tables{};
    TKdbCode code;
    int32_t pos = 1;
    EXPECT_EQ(Coder().Compile(0, 1, pos, Text, tables, code, FSession->GetOpenRelationSet()), 0)
        << FSession->Services().GetErrorMessage();
    TKdbVariant value;
    uint16_t level = 0;
    pos = 1;
    EXPECT_EQ(FSolver->Evaluate(0, code, pos, KdbModeExecute, value, level), 0);
    return value;
  };
  // Compiling makes the aggregate and its object; nothing is called yet.
  TSumObject::Calls = 0;
  EXPECT_EQ(evaluate(u"Summe(Nr)").VInteger, 0);
  EXPECT_EQ(TSumObject::Calls, 0);
  // The loop resets it once and steps it for each record it links.
  EXPECT_EQ(evaluate(u"Link(Nr > 1)").VInteger, 1);
  // One reset and three steps, for Nr 2, 3 and 4; their sum is the 9 read next. Reading the
  // aggregate makes no call of its own.
  EXPECT_EQ(TSumObject::Calls, 4);
  EXPECT_EQ(evaluate(u"Summe(Nr)").VInteger, 9);
  EXPECT_EQ(evaluate(u"Link(Nr = 1)").VInteger, 1);
  // The second link reset the sum, so it is 1 and not 9 + 1, and the product is 10.
  EXPECT_EQ(evaluate(u"Summe(Nr) * 10").VInteger, 10);
}

TEST_F(RecordLoopsTest, EmptyTableCountsZero) {
  ASSERT_EQ(AddTable("Leer", 5, {{"Nr", ctLongInt, 0, 0, ""}}), 2);
  // LoopRecords walks the context's current table, so this choice, not the condition, decides what
  // is counted.
  FSession->Context().SetCurrentTable(2);
  TKdbVariant result;
  TKdbCode any = Condition(u"Nr > 0");
  EXPECT_EQ(FSolver->LoopRecords(ocCountRecs, any, result), 0);
  EXPECT_EQ(result.VType, KdbVtInteger);
  EXPECT_EQ(result.VInteger, 0);
  TKdbCode sum = W().Field(2, 1);
  EXPECT_EQ(FSolver->LoopRecords(ocSumRecs, sum, result), 0);
  EXPECT_EQ(result.VInteger, 0);
}

TEST_F(RecordLoopsTest, ChoiceAndExecMacro) {
  // The code is put together by hand: opcode, the offsets text that the scan yields, the
  // arguments, then a zero byte.
  TKdbCode checking = W().Op(ocChoice);
  // Choice(s, 1, 'x') in a checking pass: Integer then String.
  TKdbCode nested = W().Int(1).Op(ocComma).Int(1).Op(ocComma).Str(u"x");
  TKdbCode scan = W().Op(ocChoiceScan).Code(nested);
  TKdbVariant offsets;
  int32_t pos = 1;
  uint16_t level = 0;
  ASSERT_EQ(FSolver->Evaluate(0, scan, pos, 0, offsets, level), 0xFFFF);
  AppendCodeWideString(checking, offsets.Text);
  checking += nested;
  checking += char(0);
  TKdbVariant value;
  pos = 1;
  // Emptied so that the text checked below can only come from this evaluation.
  FSolver->ErrorText.clear();
  EXPECT_EQ(FSolver->Evaluate(0, checking, pos, 0, value, level), KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"Integer->String");

  // ExecMacro of a module the host refuses: 37 naming it.
  std::vector<std::u16string> entered;
  int left = 0;
  // Records each request before answering, so the refused module counts among the two entered.
  FSolver->EnterModule = [&](const std::u16string& Module) {
    entered.push_back(Module);
    return Module == u"Gut";
  };
  FSolver->LeaveModule = [&] { ++left; };
  TKdbCode refused = W().Op(ocExecMacro).Op(ocOpen).Str(u"Fehlt").Op(ocClose);
  // Evaluate moves the position on, so each run has to start again from 1.
  pos = 1;
  EXPECT_EQ(FSolver->Evaluate(0, refused, pos, KdbModeExecute, value, level), KdbErrorFileNotFound);
  EXPECT_EQ(FSolver->ErrorText, u"Fehlt");
  // A refused module was never entered and must not be left; only the accepted one is balanced by
  // a LeaveModule call.
  EXPECT_EQ(left, 0);
  TKdbCode accepted = W().Op(ocExecMacro).Op(ocOpen).Str(u"Gut").Op(ocComma).Int(1).Op(ocClose);
  pos = 1;
  EXPECT_EQ(FSolver->Evaluate(0, accepted, pos, KdbModeExecute, value, level), 0);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(entered.size(), 2u);
  // Both hooks refer to locals of this test, while the solver belongs to the fixture and outlives
  // them.
  FSolver->EnterModule = nullptr;
  FSolver->LeaveModule = nullptr;
}

}  // namespace
