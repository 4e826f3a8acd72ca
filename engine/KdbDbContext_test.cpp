/*
 * Exercises three things: which tables a context holds and in what order, including what a push
 * and a pop restore; how the session resolves a column name within a set of tables; and what a
 * raising calculation leaves behind in an accessor. The tests share a fixture whose session opens
 * three tables with three rows each. Each amount encodes its table and row, so one value tells
 * which record of which table was read. The membership and push tests build their own context and
 * accessors, while the calculation test works on the session's context.
 */
#include "engine/KdbDbContext.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"

namespace {

// The Amount of the accessor's record.
int32_t Amount(TKdbAccessor& Accessor) {
  int32_t value = 0;
  // The value comes from whatever buffer the accessor uses at this moment, so a calculation that
  // lends it another record changes the result.
  Accessor.GetRelation()->GetLongInt(Accessor.GetRecordBuffer(), 3, value);
  return value;
}

class DbContextTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    for (int16_t handle = 1; handle <= 3; ++handle) {
      // Handles 1, 2 and 3 get the names "T", "U" and "V".
      ASSERT_TRUE(AddTable(*FSession, std::string(1, char('S' + handle)), handle));
      // The amount is 10 * handle + id: row 3 of table 1 holds 13, row 1 of table 2 holds 21.
      for (int32_t id = 1; id <= 3; ++id)
        ASSERT_EQ(AppendRow(*SessionTable(*FSession, handle), {id, "N", 10 * handle + id}), id);
    }
  }
  std::unique_ptr<TKdbAccessor> NewAccessor(int32_t Handle) {
    return std::make_unique<TKdbAccessor>(uint16_t(FSession->GetSessionNo()), "Kontext", int16_t(Handle));
  }
  static std::vector<int16_t> Order(const TKdbDbContext& Context) {
    return std::vector<int16_t>(Context.TableOrder().begin(), Context.TableOrder().begin() + Context.TableCount());
  }
  TKdbLocalSession* FSession = nullptr;
};

TEST_F(DbContextTest, TheFirstAccessorAddedIsTheCurrentTableAndStaysSoWhenRemoved) {
  TKdbDbContext context(*FSession, KdbOtherContext);
  context.AddAccessor(NewAccessor(3));
  context.AddAccessor(NewAccessor(1));
  EXPECT_EQ(Order(context), (std::vector<int16_t>{3, 1}));
  EXPECT_EQ(context.CurrentTable(), 3);
  EXPECT_EQ(IndexOfContextTable(context, 1), 1);
  // Table 2 is not in the context, and the answer is the number of tables, one past the last
  // index.
  EXPECT_EQ(IndexOfContextTable(context, 2), 2);
  EXPECT_TRUE(ByteSetEquals(context.GetTableSet(), ByteSetUnion(ByteSetOf(1), ByteSetOf(3))));

  context.RemoveAccessor(3);
  EXPECT_EQ(Order(context), (std::vector<int16_t>{1}));
  EXPECT_EQ(context.TableOrder()[1], 0);
  EXPECT_EQ(context.TableCount(), 1);
  // The current table is a handle of its own: it still says 3 although that accessor has gone,
  // which is why GetCurrentAccessor gives null below.
  EXPECT_EQ(context.CurrentTable(), 3);
  EXPECT_EQ(context.GetAccessor(3), nullptr);
  EXPECT_EQ(context.GetCurrentAccessor(), nullptr);
  EXPECT_EQ(context.GetAccessorAt(0), context.GetAccessor(1));
}

TEST_F(DbContextTest, AQualifiedNameOutsideTheTableSetIsNotFoundButNamesItsTable) {
  struct Case {
    std::string Text;
    TKdbByteSet Set;
    bool Found;
    int32_t Handle;
    int32_t Column;
  };
  const Case cases[] = {
      {"U.Amount", ByteSetOf(1), false, 2, 0},  {"T.Amount", ByteSetOf(1), true, 1, 3},
      {"Amount", ByteSetOf(2), true, 2, 3},     {"X.Amount", ByteSetOf(1), false, 0, 0},
      {"T.Nichts", ByteSetOf(1), false, 1, 0},  {"Nichts", ByteSetOf(1), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting at -1 shows that the search writes both results even when it finds nothing.
    int32_t handle = -1, column = -1;
    EXPECT_EQ(FSession->FindColumnByName(c.Text, c.Set, handle, column), c.Found);
    EXPECT_EQ(handle, c.Handle);
    EXPECT_EQ(column, c.Column);
  }
}

TEST_F(DbContextTest, AnUnqualifiedNameIsFoundInTheLowestHandleOfTheSetThatHoldsARelation) {
  // Tables in other bytes of the set than the first, views of T between
  // them; 200 stays empty.
  for (int32_t handle = 4; handle <= 17; ++handle) {
    // A table is added under a given handle, while a view reports the one it received; the loop
    // leaves no gaps so that both agree with the counter.
    if (handle == 9 || handle == 17)
      ASSERT_TRUE(AddTable(*FSession, "T" + std::to_string(handle), int16_t(handle)));
    else
      ASSERT_EQ(FSession->OpenVirtualRelation("V" + std::to_string(handle), *FSession->GetRelation(1)), handle);
  }
  struct Case {
    TKdbByteSet Set;
    bool Found;
    int32_t Handle;
  };
  const Case cases[] = {
      {ByteSetOf(9), true, 9},
      {ByteSetUnion(ByteSetOf(17), ByteSetOf(2)), true, 2},
      {ByteSetUnion(ByteSetOf(200), ByteSetOf(17)), true, 17},
      {ByteSetUnion(ByteSetOf(12), ByteSetOf(200)), true, 12},
      {ByteSetOf(200), false, 0},
      {TKdbByteSet{}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Handle);
    int32_t handle = -1, column = -1;
    EXPECT_EQ(FSession->FindColumnByName("Amount", c.Set, handle, column), c.Found);
    EXPECT_EQ(handle, c.Handle);
    EXPECT_EQ(column, c.Found ? 3 : 0);
  }
}

TEST_F(DbContextTest, APopRestoresWhatWasPushedWhateverAccessorsCameOrWent) {
  TKdbStack& stack = FSession->Services().Stack();
  TKdbDbContext context(*FSession, KdbOtherContext);
  context.AddAccessor(NewAccessor(1));
  context.AddAccessor(NewAccessor(3));
  ASSERT_EQ(context.GetAccessor(1)->Last(), 0);
  ASSERT_EQ(context.GetAccessor(3)->First(), 0);
  PushDbContext(context, stack);

  // An accessor comes, one goes, the others move.
  context.AddAccessor(NewAccessor(2));
  ASSERT_EQ(context.GetAccessor(2)->Last(), 0);
  context.RemoveAccessor(3);
  ASSERT_EQ(context.GetAccessor(1)->First(), 0);
  context.SetCurrentTable(2);

  PopDbContext(context, stack);
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(Order(context), (std::vector<int16_t>{1, 3}));
  // The push happened while table 1 was current, so the later SetCurrentTable(2) is undone.
  EXPECT_EQ(context.CurrentTable(), 1);
  EXPECT_EQ(context.GetAccessor(1)->RecNo(), 3);
  // Record 3 of table 1 holds 10 * 1 + 3; the First after the push had moved the accessor to
  // record 1.
  EXPECT_EQ(Amount(*context.GetAccessor(1)), 13);
  // The pop takes table 2 out of the order, yet its accessor can still be reached and stands where
  // Last put it.
  EXPECT_EQ(context.GetAccessor(2)->RecNo(), 3);
}

// A calculation whose evaluation raises after it saw the record.
class TFailingCalculation : public TKdbContextCalculation {
public:
  using TKdbContextCalculation::TKdbContextCalculation;
  bool IsSql() const override { return false; }
  void Unprepare() override { FPreparedTable = 0; }
  int32_t Seen = 0;
  int16_t CompiledFor = 0;

protected:
  void CompileInContext(TKdbDbContext& Context) override { CompiledFor = Context.CurrentTable(); }
  void EvaluateInContext(TKdbDbContext& Context, TKdbVariant&) override {
    // Reads through the context's accessor and not from a record pointer, so Seen proves which
    // buffer the accessor had during the evaluation.
    Seen = Amount(*Context.GetAccessor(2));
    RaiseKdbEngineError(KdbErrorDivisionByZero);
  }
};

TEST_F(DbContextTest, AnExceptionInAContextCalculationLeavesTheAccessorItsOwnBuffer) {
  FLanguage.Core().CurrentContext = &FSession->Context();
  TKdbAccessor& accessor = *FSession->GetAccessor(2);
  ASSERT_EQ(accessor.First(), 0);
  ASSERT_EQ(Amount(accessor), 21);
  TFailingCalculation calculation(&FSession->Services(), u"Amount / 0");
  calculation.Prepare(2);
  EXPECT_EQ(calculation.CompiledFor, 2);
  // Table 2 was current only while compiling; afterwards the context has its former current table
  // again.
  EXPECT_EQ(FSession->Context().CurrentTable(), 1);
  EXPECT_EQ(calculation.PreparedTable(), 2);

  TKdbBlobDataList items;
  std::vector<uint8_t> record = RowRecord(*SessionTable(*FSession, 2), {9, "Neun", 99}, items);
  TKdbVariant value;
  EXPECT_THROW(calculation.Calculate(2, record.data(), value), EKdbEngine);
  // 99 comes from the lent record, 21 from the accessor's own: the buffer was put back although
  // the evaluation raised.
  EXPECT_EQ(calculation.Seen, 99);
  EXPECT_EQ(Amount(accessor), 21);
  EXPECT_EQ(accessor.RecNo(), 1);
}

}  // namespace
