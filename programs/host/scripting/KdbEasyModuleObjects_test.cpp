/*
 * Runs a scripting host against a real session to check how its classes and objects reach the
 * language and leave it again. The fixture registers a class with one property and one method, and
 * the tests attach handlers that log each call, so a script's effect is read from the log and the
 * value written. Some tests call the host's dispatch directly with a stack built by hand, to show
 * that an object given back or a closed host reaches no handler. The last test repeats the
 * teardown in several orders and then registers the same class again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "access/KdbDataSetErrors.h"
#include "access/KdbDatabase.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"

using namespace KdbDataSet;

namespace {

// The definition starts zeroed and each copy leaves out the last byte, so a text too long for its
// field is cut but still terminated.
TMemberDefinition ObjectMember(uint16_t Number, const char* Name, uint16_t Flags, const char* Params,
                               const char* Result, const char* Description) {
  TMemberDefinition member{};
  member.Number = Number;
  std::strncpy(member.Name, Name, sizeof member.Name - 1);
  std::strncpy(member.Params, Params, sizeof member.Params - 1);
  member.Flags = Flags;
  std::strncpy(member.ResultType, Result, sizeof member.ResultType - 1);
  std::strncpy(member.Description, Description, sizeof member.Description - 1);
  return member;
}

class ScriptingObjectsTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // lines below would go on with a host that may not be set up.
    if (HasFatalFailure()) return;
    // A property and a method with one parameter, so that reads, writes and calls with an argument
    // can be tried. FMembers is kept in the fixture because other tests register the same
    // definitions again.
    FMembers = {ObjectMember(1, "Betrag", EasyMemberProperty, "", "Integer", "Der Betrag"),
                ObjectMember(2, "Buche", 0, "Wert: Integer", "", "")};
    FClassId = FHost->RegisterClass("Kasse", "", FMembers);
    FModule = &Module("kasse.mod");
    FModule->AddTableHandle(Customers().Cursor());
  }

  struct TCall {
    int16_t Group, Command;
    bool Ext;
    int64_t Object;
  };
  // A handler that records its calls and answers reads with 42.
  TEasyCallEvent Recorder() {
    return [this](int16_t Group, int16_t Command, bool Ext, TUserStack& Stack, int16_t& Error) {
      FCalls.push_back({Group, Command, Ext, Stack.Int64(1)});
      // Group 233 is a read and expects its result in slot 0, with the kind set as well as the
      // value. In other calls slot 2 holds the value or argument, and slot 1 holds the object.
      if (Group == 233) {
        Stack.SetKind(0, UskInteger);
        Stack.SetInt64(0, 42);
      } else if (Stack.Kind(2) == UskInteger || Stack.Kind(2) == UskInt64) {
        FWritten = Stack.Int64(2);
      }
      Error = 0;
    };
  }

  std::vector<TMemberDefinition> FMembers;
  int32_t FClassId = 0;
  TKdbEasyModule* FModule = nullptr;
  std::vector<TCall> FCalls;
  int64_t FWritten = 0;
};

TEST_F(ScriptingObjectsTest, AProgramReadsAndWritesAHostObjectThroughItsHandler) {
  EXPECT_GE(FClassId, 1000);
  const int16_t object = FHost->RegisterObject("Kasse", Recorder());
  ASSERT_GT(object, 0);
  TVariant value;
  FModule->Evaluate(object, u"Betrag", value);
  EXPECT_EQ(value.AsInt64(), 42);
  EXPECT_EQ(FModule->Execute(object, u"Betrag := 7"), 0);
  // One call for the read and one for the assignment, in that order; the checks below rely on it.
  ASSERT_EQ(FCalls.size(), 2u);
  EXPECT_EQ(FCalls[0].Group, 233);
  EXPECT_EQ(FCalls[0].Command, 1);
  EXPECT_EQ(FCalls[0].Object, object);
  EXPECT_EQ(FCalls[1].Group, 235);
  EXPECT_EQ(FCalls[1].Command, 1);
  EXPECT_EQ(FCalls[1].Object, object);
  EXPECT_TRUE(FCalls[1].Ext);
  EXPECT_EQ(FWritten, 7);

  // An object given back reaches no handler any more.
  FHost->UnregisterObject(object);
  FCalls.clear();
  // The stack is filled by hand with the handle in slot 1, where CallHostObject looks for it. This
  // tests the host's own lookup without the language in between.
  TUserStack stack;
  stack.SetInt64(1, object);
  EXPECT_EQ(FHost->CallHostObject(FHost->GetSessionHandle(), 233, 1, 0, stack), 0);
  EXPECT_TRUE(FCalls.empty());
}

TEST_F(ScriptingObjectsTest, RegistrationFailuresNameTheClass) {
  // Registering a taken name returns 0 and does not throw; only negative results become
  // exceptions.
  EXPECT_EQ(FHost->RegisterClass("Kasse", "", FMembers), 0);  // taken
  try {
    FHost->RegisterObject("Integer", Recorder());
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, -43);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the engine's own wording after it open.
    EXPECT_EQ(WideToUtf8(e.Message()).rfind("Registering easy object for class Integer: ", 0), 0u);
  }
  // The parameter type is unknown to the language, which makes the registration of the class fail.
  std::vector<TMemberDefinition> bad = {ObjectMember(1, "X", 0, "a: Unbekannt", "", "")};
  try {
    FHost->RegisterClass("Schlecht", "", bad);
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, -43);
    EXPECT_EQ(WideToUtf8(e.Message()).rfind("Registering easy class Schlecht: ", 0), 0u);
  }
  // The class from SetUp has survived the failed registrations and can still be taken away.
  EXPECT_EQ(FHost->UnregisterClass("Kasse"), 0);
}

TEST_F(ScriptingObjectsTest, SymbolsListTheMembersOfAClassWithTheirHelp) {
  // The id returned by RegisterClass serves as the category, so the list holds the members of that
  // class.
  FModule->ListSymbols(FClassId);
  ASSERT_GE(FModule->GetSymbolCount(), 2);
  std::vector<std::string> names;
  for (int32_t i = 0; i < FModule->GetSymbolCount(); ++i) names.push_back(FModule->GetSymbolName(i));
  EXPECT_NE(std::find(names.begin(), names.end(), "Betrag"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Buche"), names.end());
  // The lower case spelling must find the member "Buche", as the lookup ignores case.
  EXPECT_NE(FModule->GetSymbolHelp("buche"), "");
  EXPECT_EQ(FModule->GetSymbolHelp("Fehlt"), Utf8ToAnsi("Keine Hilfe verfügbar"));
}

TEST_F(ScriptingObjectsTest, CloseFreesTheObjectsAndTheCompiler) {
  const int16_t object = FHost->RegisterObject("Kasse", Recorder());
  FHost->Close();
  EXPECT_FALSE(FHost->IsOpen());
  TUserStack stack;
  stack.SetInt64(1, object);
  // The handle is still the old number, but closing has emptied the host's object table, so the
  // call ends with 0 and no handler runs.
  EXPECT_EQ(FHost->CallHostObject(FHost->GetSessionHandle(), 233, 1, 0, stack), 0);
  EXPECT_TRUE(FCalls.empty());
}

// A statement that aborts the program (EndProg of the application does so
// through KdbAbortProgram) is the last one of the text that runs, without a
// failure; the next text runs again.
TEST_F(ScriptingObjectsTest, StatementsAfterAnAbortDoNotRun) {
  const int16_t object = FHost->RegisterObject("Kasse", [this](int16_t Group, int16_t Command, bool Ext,
                                                               TUserStack& Stack, int16_t& Error) {
    FCalls.push_back({Group, Command, Ext, Stack.Int64(2)});  // the argument in place of the object
    // The abort comes from inside the handler, after the call was logged. That is why the log
    // holds exactly one entry, with argument 1, and the statements with 2 and 3 are missing.
    if (Stack.Int64(2) == 1) KdbAbortProgram(FHost->GetSessionHandle());
    Error = 0;
  });
  EXPECT_EQ(FModule->Execute(object, u"Buche(1); Buche(2); Buche(3)"), 0);
  ASSERT_EQ(FCalls.size(), 1u);
  EXPECT_EQ(FCalls[0].Object, 1);
  FCalls.clear();
  EXPECT_EQ(FModule->Execute(object, u"Buche(2); Buche(3)"), 0);
  // Two entries show that the abort ended with its own text and did not stay set for the next one.
  EXPECT_EQ(FCalls.size(), 2u);
}

// What an open host leaves in the language when it goes: the session's
// compiler and its classes, as closing takes them away.  A new host on the
// same session, or on a new session of that number, starts without them.
TEST_F(ScriptingObjectsTest, AHostDestroyedWhileOpenLeavesNothingBehind) {
  const struct {
    const char* Name;
    bool CloseFirst;
    bool DatabaseFirst;  // the database component goes before the host
    bool NewSession;
  } cases[] = {{"closed", true, false, true},
               {"destroyed open", false, false, true},
               {"destroyed open, the session stays", false, false, false},
               {"destroyed after its database", false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto database = std::make_unique<TKdbDatabase>();
    database->SetDatabaseName("Lager");
    database->SetLocation(Folder());
    database->Open();
    // The number is kept on its own because the database component may be gone by the time it is
    // checked.
    const TKdbSessionHandle session = database->SessionHandle();
    auto host = std::make_unique<TKdbEasyScripting>();
    host->SetDatabaseName("Lager");
    host->Open();
    ASSERT_GE(host->RegisterClass("Lager", "", FMembers), 1000);
    host->RegisterObject("Lager", Recorder());

    if (c.CloseFirst) host->Close();
    // Here the host is destroyed after its session's database component, so its cleanup must cope
    // with that order.
    if (c.DatabaseFirst) database.reset();
    host.reset();
    if (c.NewSession) {
      // The old database must go before the new one opens, so that the session number can be given
      // out again. The assertion below makes sure it was; otherwise the checks would look at a
      // different session.
      database.reset();
      database = std::make_unique<TKdbDatabase>();
      database->SetDatabaseName("Lager");
      database->SetLocation(Folder());
      database->Open();
      ASSERT_EQ(database->SessionHandle(), session);
    }
    // The error is the expected answer even where the session stays open, since it shows that no
    // compiler remains for that number.
    EXPECT_EQ(KdbFreeCompiler(session), KdbErrInvalidSession);  // none left
    host = std::make_unique<TKdbEasyScripting>();
    host->SetDatabaseName("Lager");
    host->Open();
    // A class left over from the first host would make this return 0 for a taken name, so a new id
    // proves that it is gone.
    EXPECT_GE(host->RegisterClass("Lager", "", FMembers), 1000);
    host->Close();
  }
}

}  // namespace
