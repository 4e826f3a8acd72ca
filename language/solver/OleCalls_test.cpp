/*
 * Makes late-bound calls on a TTestObject created through a registered automation class, then
 * checks what the object received and what the caller got back. FValue is the object before a call
 * and its result after it, so a test that calls again usually puts a new object in first. Every
 * creation under the registered name runs the fixture's factory, which points FKeep and FMade at
 * the newest object. The last test needs no object and checks the conversion of engine values
 * alone.
 */
#include "language/solver/OleCalls.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/tests/support/RoutineErrors.h"
#include "language/solver/tests/support/TestAutomationObject.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

class OleCallsTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterAutomationClass("Kdb.TestObject", [this] {
      auto object = std::make_shared<TTestObject>();
      FKeep = object;  // a call gives its object up; the test still looks at it
      // A later creation replaces both FKeep and FMade, so what a test sets or reads through FMade
      // belongs to the object created last.
      FMade = object.get();
      return object;
    });
    // The class is registered as "Kdb.TestObject"; the lower-case name finds it too.
    KdbVarSetOleObject(FValue, CreateAutomationObject("kdb.testobject"), false);
    ASSERT_NE(nullptr, FMade);
  }
  // The factory captured this fixture, so it must not stay registered after the fixture is gone.
  void TearDown() override { UnregisterAutomationClass("Kdb.TestObject"); }

  // Leaves the result in FValue and a failure in FError. FError is not cleared first, so a test
  // that expects no message after an earlier failure must clear it.
  TKdbResult Call(const char* Member, std::vector<TKdbVariant> Args = {}, bool IsPut = false, bool Executing = true) {
    return CallOleMember(FValue, Utf8ToWide(Member), Args, IsPut, Executing, FError);
  }
  static TKdbVariant Int(int64_t N) {
    TKdbVariant v;
    KdbVarSetInt(v, false, N);
    return v;
  }

  TKdbVariant FValue;
  TKdbRoutineError FError;
  std::shared_ptr<TTestObject> FKeep;
  // Does not own the object; it is usable as long as FKeep holds the same one.
  TTestObject* FMade = nullptr;
};

TEST_F(OleCallsTest, UnknownMembersAreNamed) {
  EXPECT_EQ(-KdbErrorMemberNotFound, Call("Missing"));
  EXPECT_EQ("Methode oder Eigenschaft \"Missing\" nicht gefunden", RoutineMessage(FError));
  // The failed lookup has already taken the object out of FValue, which is why a new one is needed
  // for the next name.
  EXPECT_TRUE(KdbVarIsEmpty(FValue));
  KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
  EXPECT_EQ(-KdbErrorMemberNotFound, Call("Ghost"));  // the id 65535 means unknown too
  // A class that was not registered gives no object and no exception.
  EXPECT_EQ(nullptr, CreateAutomationObject("Other.Object"));
}

TEST_F(OleCallsTest, PutsGetsAndMethods) {
  TKdbVariant text;
  KdbVarSetString(text, u"neu", false);
  std::vector<TKdbVariant> args;
  args.push_back(std::move(text));
  // With IsPut the last argument is the new value; here it is the only one, so the object receives
  // one argument, marked as the put value.
  ASSERT_EQ(0, Call("Name", std::move(args), true));
  EXPECT_EQ(DispatchPropertyPut, FMade->LastFlags);
  ASSERT_EQ(1u, FMade->LastArgs.size());
  EXPECT_EQ(std::vector<int32_t>{DispIdPropertyPut}, FMade->LastNamed);
  EXPECT_EQ(u"neu", FMade->Name);

  KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
  // Must follow the creation above: before it, FMade was still the object of the first call.
  FMade->Name = u"gelesen";
  ASSERT_EQ(0, Call("name"));
  // Reading a property is sent as method call and property get together.
  EXPECT_EQ(DispatchMethod | DispatchPropertyGet, FMade->LastFlags);
  EXPECT_TRUE(FMade->LastArgs.empty());
  EXPECT_TRUE(FMade->LastNamed.empty());
  EXPECT_EQ(u"gelesen", FValue.Text);

  KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
  std::vector<TKdbVariant> two;
  two.push_back(Int(5));
  two.push_back(Int(int64_t(1) << 40));
  ASSERT_EQ(0, Call("Add", std::move(two)));
  // Invoke receives the last argument first.
  EXPECT_EQ(varInt64, FMade->LastArgs[0].VType);
  EXPECT_EQ(varInteger, FMade->LastArgs[1].VType);
  EXPECT_EQ(KdbVtInteger, FValue.VType);
  // 2^40 needs 64 bits on the way out, and the sum comes back whole as an Integer.
  EXPECT_EQ((int64_t(1) << 40) + 5, FValue.VInteger);
}

// A failure must leave FValue empty as well as give its code and message. A failing return code
// and an exception thrown by the object end in the same error and differ only in the detail.
TEST_F(OleCallsTest, ResultsByType) {
  struct Case {
    const char* Member;
    TKdbResult Code;
    TKdbValueType Type;
    const char* Message;
  } cases[] = {
      {"Nothing", 0, KdbVtEmpty, ""},
      {"NullResult", -KdbErrorUnknownVariableType, KdbVtEmpty,
       "\"OLE type 1\" ist kein bekannter Typ für Variablen und Parameter"},
      {"Flag", 0, KdbVtInteger, ""},
      {"Price", 0, KdbVtReal, ""},
      {"Fails", -KdbErrorOleCall, KdbVtEmpty, "Fehler bei der Ausführung einer OLE-Funktion: Type mismatch."},
      {"Throws", -KdbErrorOleCall, KdbVtEmpty, "Fehler bei der Ausführung einer OLE-Funktion: kaputt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Member);
    // The call before consumed its object, so each case starts with its own.
    KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
    // Cases that succeed expect an empty message, which the error of the case before would spoil.
    FError.Clear();
    EXPECT_EQ(c.Code, Call(c.Member));
    EXPECT_EQ(c.Type, FValue.VType);
    EXPECT_EQ(c.Message, RoutineMessage(FError));
  }
  KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
  ASSERT_EQ(0, Call("Flag"));
  // The sign is kept: automation's true is -1 and is not turned into 1.
  EXPECT_EQ(-1, FValue.VInteger);
  KdbVarSetOleObject(FValue, CreateAutomationObject("Kdb.TestObject"), false);
  ASSERT_EQ(0, Call("Price"));
  EXPECT_DOUBLE_EQ(1.2345, FValue.VReal);
}

// The object returned by the first call is already in FValue, so the second call runs on it
// without a new creation. This is how a chain of members is evaluated.
TEST_F(OleCallsTest, ObjectsFromPropertiesCanBeCalledAgain) {
  ASSERT_EQ(0, Call("Child"));
  ASSERT_EQ(KdbVtOleObject, FValue.VType);
  ASSERT_EQ(0, Call("Name"));
  EXPECT_EQ(u"start", FValue.Text);
}

TEST_F(OleCallsTest, CheckingPassTouchesNoObject) {
  // An unknown name is no error in a checking pass, because nothing is looked up.
  EXPECT_EQ(0, Call("Missing", {}, false, false));
  EXPECT_EQ(KdbVtOleObject, FValue.VType);
  EXPECT_EQ(nullptr, FValue.Disp);
  // The pass has replaced the object in FValue; FKeep still holds it, so its call count can be
  // read.
  EXPECT_EQ(0, FMade->Calls);
  // Executing on the empty OleObject: no object.
  EXPECT_EQ(-KdbErrorInvalidObject, Call("Name"));
  EXPECT_EQ("Ungültige Objekt-Referenz", RoutineMessage(FError));
}

TEST(OleValuesTest, EngineValuesAsAutomationValues) {
  // One variant serves all cases, so each setter must fully replace the type and value left by the
  // one before.
  TKdbVariant v;
  struct Case {
    std::function<void(TKdbVariant&)> Set;
    uint16_t Type;
    int64_t Int;
    double Real;
  } cases[] = {
      {[](TKdbVariant& x) { KdbVarClear(x); }, varByte, 0, 0},
      {[](TKdbVariant& x) { KdbVarSetNull(x); }, varByte, 1, 0},
      {[](TKdbVariant& x) { KdbVarSetInt(x, false, -7); }, varInteger, -7, 0},
      {[](TKdbVariant& x) { KdbVarSetInt(x, false, int64_t(1) << 31); }, varInt64, int64_t(1) << 31, 0},
      {[](TKdbVariant& x) { KdbVarSetReal(x, false, 2.5); }, varDouble, 0, 2.5},
      {[](TKdbVariant& x) { KdbVarSetTime(x, 6 * KdbTicksPerHour); }, varDate, 0, 0.25},
      {[](TKdbVariant& x) { KdbVarSetDate(x, KdbDateToDayNo(TryEncodeKdbDate(1900, 1, 1))); }, varDate, 0, 2},
      {[](TKdbVariant& x) {
         KdbVarSetDateTime(x, MakeKdbTimeStamp(TryEncodeKdbDate(1899, 12, 31), 12 * 3600000));
       },
       varDate, 0, 1.5},
      {[](TKdbVariant& x) { KdbVarSetBlob(x, "ab", 2, false); }, varEmpty, 0, 0},
  };
  for (const Case& c : cases) {
    c.Set(v);
    const TOleVariant o = KdbVarToOleVariant(v);
    EXPECT_EQ(c.Type, o.VType) << c.Type;
    // The number field that a type does not use is expected to stay 0. Among the dates, 1 January
    // 1900 gives 2, since day 0 is 30 December 1899. The blob has no automation form and gives an
    // empty value.
    EXPECT_EQ(c.Int, o.Int);
    EXPECT_DOUBLE_EQ(c.Real, o.Real);
  }
}

}  // namespace
