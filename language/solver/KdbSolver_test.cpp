/*
 * Exercises the evaluator's object table, its object conversions, its flags and its comparison
 * through a TTestSolver. The fixture tests share the global class registry, which the fixture
 * empties on both sides of a test, and the log GDestroyed, to which a destroyed object adds its
 * handle. Classes that should get a static object must be registered before the solver is created,
 * since its constructor makes those objects. Handles are compared as exact numbers, so the order
 * in which a test registers classes and makes objects matters.
 */
#include "language/solver/KdbSolver.h"

#include <gtest/gtest.h>

#include <vector>

#include "language/solver/tests/support/TestSolver.h"
#include "language/values/tests/support/TestValues.h"

namespace {

// Handles of the objects destroyed, in order.
std::vector<int32_t> GDestroyed;

// Logs the handle at destruction, so that a test can tell both which slots were freed and in what
// order.
class TLoggedObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;
  ~TLoggedObject() override { GDestroyed.push_back(Handle); }
};

class TTestClass : public TEasyObjectClass {
public:
  TTestClass(const char* Name, const char* Parent = "", TMemberAttributesList Members = {})
      : TEasyObjectClass(Name, Members, Parent) {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TLoggedObject>(Session, ClassId);
  }
};

// The single entry has member number 1, the number that EasyMemberCode is given below.
TMemberAttributesList OneMember(const char* Name) {
  TMemberAttributes m;
  m.Name = Name;
  return {m};
}

class KdbSolverTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetEasyObjectClasses();
    // The log outlives a test: a solver that goes at the end of a test body still adds its
    // objects, which must not count for the next test.
    GDestroyed.clear();
  }
  // A solver local to the test body is gone by now, so its objects are destroyed before their
  // classes leave the registry.
  void TearDown() override { ResetEasyObjectClasses(); }
  TKdbServices FServices{7};
};

TEST_F(KdbSolverTest, StaticObjectsOfGlobalFunctionClasses) {
  const uint16_t plain = RegisterEasyClass(std::make_unique<TTestClass>("Kunde"));
  const uint16_t math = RegisterEasyClass(std::make_unique<TTestClass>(":Mathe", "", OneMember("Wurzel")));
  const uint16_t text = RegisterEasyClass(std::make_unique<TTestClass>(":Text", "", OneMember("Links")));
  TTestSolver solver(7, FServices);
  // Three classes are registered but two slots exist: "Kunde" has no leading ":" and takes none,
  // so ":Mathe" gets handle 1 although it was registered second.
  ASSERT_EQ(solver.ObjectSlotCount(), 2);
  EXPECT_EQ(solver.GetObjectClassId(1), math);
  EXPECT_EQ(solver.GetObjectClassId(2), text);
  EXPECT_EQ(solver.GetObject(2)->Handle, 2);
  EXPECT_EQ(solver.GetObject(2)->Session, 7);
  EXPECT_EQ(solver.FindStaticObject(text), 2);
  EXPECT_EQ(solver.FindStaticObject(plain), 0);
  EXPECT_EQ(solver.StaticObjectOf(EasyMemberCode(text, 1)), 2);
  // The class was registered as "Kunde"; the lookup ignores case.
  EXPECT_EQ(solver.FindClass("kunde"), plain);
}

TEST_F(KdbSolverTest, ObjectTable) {
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TTestClass>("Kunde"));
  TTestSolver solver(7, FServices);
  EXPECT_EQ(solver.NewObject(kunde), 1);
  EXPECT_EQ(solver.NewObject(kunde), 2);
  // One past the only class registered here, so no class has this id. The refused calls take no
  // slot: the next object made below gets handle 3.
  EXPECT_EQ(solver.NewObject(kunde + 1), 0);
  EXPECT_EQ(solver.NewObject(EasyObjectClassId), 0);
  EXPECT_EQ(solver.GetObject(2)->Handle, 2);
  solver.FreeObject(1);
  EXPECT_FALSE(solver.IsValidObject(1));
  EXPECT_TRUE(solver.IsValidObject(2));
  EXPECT_FALSE(solver.IsValidObject(3));
  EXPECT_FALSE(solver.IsValidObject(0));
  EXPECT_EQ(solver.GetObjectClassId(1), 0);
  EXPECT_EQ(solver.GetObject(-1), nullptr);
  solver.FreeObject(99);
  // A freed handle is not given again while the table can grow.
  EXPECT_EQ(solver.NewObject(kunde), 3);
  // The solver still lives here, so objects 2 and 3 are not in the log, and freeing handle 99
  // added nothing.
  EXPECT_EQ(GDestroyed, std::vector<int32_t>{1});
}

// Once the table is full, the lowest empty slot is taken, not the one freed last: 500 is freed
// before 20, yet 20 is given first. The slot count stays at the limit throughout.
TEST_F(KdbSolverTest, AFullTableReusesFreedSlots) {
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TTestClass>("Kunde"));
  TTestSolver solver(7, FServices);
  for (int32_t i = 1; i <= KdbMaxObjectSlots; ++i) ASSERT_EQ(solver.NewObject(kunde), i);
  EXPECT_EQ(solver.NewObject(kunde), 0);
  solver.FreeObject(500);
  solver.FreeObject(20);
  EXPECT_EQ(solver.NewObject(kunde), 20);
  EXPECT_EQ(solver.NewObject(kunde), 500);
  EXPECT_EQ(solver.NewObject(kunde), 0);
  EXPECT_EQ(solver.ObjectSlotCount(), KdbMaxObjectSlots);
}

TEST_F(KdbSolverTest, ObjectsAreFreedFromTheLastSlot) {
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TTestClass>("Kunde"));
  {
    // The inner block ends the solver's life before the log is read.
    TTestSolver solver(7, FServices);
    solver.NewObject(kunde);
    solver.NewObject(kunde);
    solver.NewObject(kunde);
    solver.FreeObject(2);
  }
  // FreeObject logs 2 at once; the destructor then goes down from slot 3, passes the empty slot 2
  // and ends with 1.
  EXPECT_EQ(GDestroyed, (std::vector<int32_t>{2, 3, 1}));
}

// A conversion to a class follows the object's real class, while the error text names the type the
// value was tagged with: a Kunde tagged KdbVtObject fails as "Object->Artikel". The general object
// type accepts even the unknown handle 99, and handle 0, no object, converts to a class without a
// check of ancestry.
TEST_F(KdbSolverTest, ObjectsConvertToTheirClassAndItsAncestors) {
  const uint16_t person = RegisterEasyClass(std::make_unique<TTestClass>("Person"));
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TTestClass>("Kunde", "Person"));
  const uint16_t artikel = RegisterEasyClass(std::make_unique<TTestClass>("Artikel"));
  TTestSolver solver(7, FServices);
  const int32_t k = solver.NewObject(kunde);
  const int32_t p = solver.NewObject(person);
  struct Case {
    int32_t Handle;
    TKdbValueType Tag;
    uint16_t Target;
    TKdbResult Code;
    std::u16string ErrorText;
  } cases[] = {
      {k, KdbVtObject, person, 0, u""},
      {k, static_cast<TKdbValueType>(kunde), person, 0, u""},
      {k, KdbVtObject, kunde, 0, u""},
      {k, KdbVtObject, KdbVtObject, 0, u""},
      {p, static_cast<TKdbValueType>(person), kunde, -44, u"Person->Kunde"},
      {k, KdbVtObject, artikel, -44, u"Object->Artikel"},
      // A freed or unknown handle belongs to no class.
      {99, KdbVtObject, person, -44, u"Object->Person"},
      {99, KdbVtObject, KdbVtObject, 0, u""},
      {0, KdbVtObject, artikel, 0, u""},
  };
  for (const Case& c : cases) {
    TKdbVariant v = Make(VObject(c.Handle, c.Tag));
    // Successful cases expect an empty text, so the text of an earlier failure must not remain.
    solver.ErrorText.clear();
    // Source and destination are the same variant, so the conversion must also work in place.
    EXPECT_EQ(solver.CastValue(v, v, false, c.Target), c.Code) << c.Handle << " to " << c.Target;
    EXPECT_EQ(solver.ErrorText, c.ErrorText);
    if (c.Code == 0) {
      // A conversion changes the type tag to the target class and leaves the handle as it was.
      EXPECT_EQ(static_cast<uint16_t>(v.VType), c.Target);
      EXPECT_EQ(v.VObject, c.Handle);
    } else {
      EXPECT_TRUE(KdbVarIsNull(v));
    }
  }
}

TEST_F(KdbSolverTest, Flags) {
  TTestSolver solver(7, FServices);
  EXPECT_FALSE(solver.StrictTyping);
  EXPECT_FALSE(solver.SetStrictTyping(true));
  EXPECT_TRUE(solver.SetStrictTyping(false));
  TKdbVariant result;
  solver.SetStrictTyping(true);
  // Strict typing refuses the Real operand 7.6 with -44; without it the same division is accepted.
  EXPECT_EQ(solver.IntDivide(Make(VReal(7.6)), Make(VInt(2)), result), -44);
  solver.SetStrictTyping(false);
  EXPECT_EQ(solver.IntDivide(Make(VReal(7.6)), Make(VInt(2)), result), 0);
  solver.SetIndexSelection(true);
  solver.SetReportErrors(true);
  EXPECT_TRUE(solver.IndexSelection);
  EXPECT_TRUE(solver.ReportErrors);
}

TEST(KdbSolverCompareTest, ComparesIntoItsErrorText) {
  TKdbServices services(1);
  TTestSolver solver(1, services);
  // Types that do not compare give a negative code, which a caller must tell apart from the
  // answers 0 to 3.
  EXPECT_EQ(solver.CompareVariants(Make(VTime(1, 0)), Make(VDate(3)), 0), -44);
  EXPECT_EQ(solver.ErrorText, u"Time<->Date");
  // Integer and Real compare as numbers: 2 is less than 2.5, hence 1.
  EXPECT_EQ(solver.CompareVariants(Make(VInt(2)), Make(VReal(2.5)), 0), 1);
}

}  // namespace
