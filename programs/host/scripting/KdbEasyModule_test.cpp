/*
 * Exercises the scripting host and the module component on real source files and tables, from
 * opening a database through compiling and loading to evaluating and debugging. The tests share
 * the fixture's host and folder; those that need a running program write a source, compile it,
 * load the result and then run or query it. The evaluation and debug tests build on the same
 * fixture and hand a table cursor to their module first. Failures are told apart by exception
 * type, engine error code and message text, and several tests go on after one to show that host
 * and module still work.
 */
#include "programs/host/scripting/KdbEasyModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "access/KdbDataSetErrors.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "programs/modules/printout/PrintSlots.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

using namespace KdbDataSet;

namespace {

using TLines = std::vector<std::string>;

// Converts the wide message to UTF-8, so it can be compared with the literals and the UTF-8 paths
// used here.
std::string MessageOf(const Exception& E) { return WideToUtf8(E.Message()); }

// --- Opening -----------------------------------------------------------------------------

TEST_F(ScriptingTest, OpenNeedsAConnectedDatabaseAndASecondOpenDoesNothing) {
  TKdbEasyScripting host;
  host.SetDatabaseName("Nirgends");
  EXPECT_EQ(Raised([&] { host.Open(); }), "Scripting needs valid database");
  EXPECT_FALSE(host.IsOpen());
  // This database exists but is not connected, which gives the second of the two refusals: the
  // first is for a name that is not found at all.
  Database("Zu");
  host.SetDatabaseName("zu");  // found ignoring case
  try {
    host.Open();
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(MessageOf(e), "Scripting needs connected database");
  }
  EXPECT_FALSE(host.IsOpen());
  // The failed Open must leave the host closed, so a call that needs an open host is still
  // refused.
  EXPECT_EQ(Raised([&] { host.RegisterClass("K", "", {}); }), "EasyScripting not open");

  host.SetDatabaseName("Db");
  host.Open();
  EXPECT_TRUE(host.IsOpen());
  EXPECT_EQ(host.GetSessionHandle(), FDatabase->SessionHandle());
  // The name of an unknown database would make Open fail if it looked again; that nothing is
  // raised shows that an open host skips the lookup.
  host.SetDatabaseName("Nirgends");
  EXPECT_EQ(Raised([&] { host.Open(); }), "");
  // The fixture has a host of its own; the one opened last is the active one.
  EXPECT_EQ(TKdbEasyScripting::ActiveHost(), &host);
}

TEST_F(ScriptingTest, AHostWithoutDatabaseUsesSessionOneAndForgetsADatabaseThatGoesAway) {
  TKdbEasyScripting host;
  EXPECT_EQ(host.GetSessionHandle(), 1);
  // Held by a unique_ptr so that the database can be destroyed while the host that uses it lives
  // on.
  auto database = std::make_unique<TKdbDatabase>();
  database->SetDatabaseName("Zwei");
  database->SetLocation(Folder());
  database->Open();
  host.SetDatabaseName("Zwei");
  host.Open();
  EXPECT_EQ(host.GetSessionHandle(), database->SessionHandle());
  database.reset();
  // The host must fall back to session 1 here instead of asking the destroyed database for its
  // handle.
  EXPECT_EQ(host.GetSessionHandle(), 1);
}

TEST_F(ScriptingTest, OpenHandsTheSearchPathsToTheDatabasesSession) {
  std::filesystem::create_directory(Folder() + "/units");
  WriteFile("units/hilfe.mod", {"module", "procedure Hilfe", "endproc"});
  // The unit it uses lies in the subfolder, so it is found only when that folder is among the
  // search paths.
  WriteFile("haupt.mod", {"module", "uses hilfe", "procedure Haupt", "endproc"});
  // The fixture's host searched the database folder only.
  EXPECT_THROW(Module("haupt.mod").Compile(), EEasyCompiler);
  // If the database itself used session 1, paths handed to the wrong session would go unnoticed.
  ASSERT_NE(FDatabase->SessionHandle(), 1) << "the database must not use session 1";
  TKdbEasyScripting host;
  host.SetDatabaseName("Db");
  // The paths are set before Open, which passes them on to the session of the database.
  host.SetSearchPaths(Folder() + "/units");
  host.Open();
  TKdbEasyModule module;
  module.SetFileName(Folder() + "/haupt.mod");
  module.SetScripting(&host);
  EXPECT_NO_THROW(module.Compile());
}

// --- Module component without the language ----------------------------------------------

TEST_F(ScriptingTest, ModuleTextNeedsAFileNameAndReadsNothingForAMissingFile) {
  TKdbEasyModule module;
  module.SetScripting(FHost.get());
  try {
    // No file name has been set yet, so there is nowhere to save the text and the call must fail.
    module.SetModuleText({"module"});
    ADD_FAILURE() << "no exception";
  } catch (const EEasyModule& e) {
    EXPECT_EQ(MessageOf(e), "You must set a file name before modifying the text.");
  }
  module.SetFileName(Folder() + "/fehlt.mod");
  EXPECT_TRUE(module.ModuleText().empty());
  // Reading the text of a missing file gives no lines and must not create the file as a side
  // effect.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/fehlt.mod"));
}

TEST_F(ScriptingTest, AModuleWithoutHostSaysSoAndHasNoSession) {
  TKdbEasyModule module;
  module.SetFileName(Folder() + "/m.mod");
  // A module without a host answers 0, unlike a host without a database, which answers 1.
  EXPECT_EQ(module.GetSessionHandle(), 0);
  EXPECT_EQ(Raised([&] { module.Compile(); }), "The module has no scripting host.");
  // A host that goes away leaves the module without one.
  auto host = std::make_unique<TKdbEasyScripting>();
  module.SetScripting(host.get());
  // Destroying the host must clear the module's pointer to it; otherwise the module would go on
  // using a freed object.
  host.reset();
  EXPECT_EQ(module.Scripting(), nullptr);
}

}  // namespace

namespace {

// --- Compiling and loading -------------------------------------------------------------

TEST_F(ScriptingTest, ACompileErrorRaisesEEasyCompilerWithItsPlaceSourceAndCause) {
  // The error sits at the "x" of the second line: "end " takes four characters, so the column is
  // 5.
  const std::string path = WriteFile("fehler.mod", {"if 1 = 1", "end x"});
  // Shared by both ways of compiling below, the program and the single module, which must report
  // the same error in the same words.
  const auto check = [&](const EEasyCompiler& e) {
    // The exception carries the negative engine code, while the message shows it without the sign,
    // as "(61)".
    EXPECT_EQ(e.ErrorNumber, -61);
    EXPECT_EQ(e.Line, 2);
    EXPECT_EQ(e.Column, 5);
    EXPECT_NE(e.ModuleName.find("fehler.mod"), std::string::npos) << e.ModuleName;
    EXPECT_EQ(MessageOf(e), "Fehler beim Kompilieren (61) beim Übersetzen von " + AnsiToUtf8(e.ModuleName) +
                                " in Zeile 2, Spalte 5\r\nend x\r\nUrsache: Die Zeichenfolge \"x\" ist hier nicht "
                                "erlaubt.");
  };
  FHost->AddModule("", "", path);
  try {
    FHost->CompileProgram(Folder() + "/app.prg");
    ADD_FAILURE() << "no exception";
  } catch (const EEasyCompiler& e) {
    check(e);
  }
  try {
    Module("fehler.mod").Compile();
    ADD_FAILURE() << "no exception";
  } catch (const EEasyCompiler& e) {
    check(e);
  }
}

TEST_F(ScriptingTest, AProgramFileThatCannotBeWrittenRaisesTheEngineError) {
  FHost->AddModule("", "", WriteFile("gut.mod", {"module", "procedure P", "endproc"}));
  // The folder "fehlt" does not exist, so the source compiles but its result cannot be written.
  const std::string target = Folder() + "/fehlt/app.prg";
  try {
    FHost->CompileProgram(target);
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, -54);
    // A match of rfind at position 0 tests for the beginning alone; the reason that follows is
    // left open.
    EXPECT_EQ(MessageOf(e).rfind("Das Programm \"" + target + "\" kann nicht übersetzt werden: ", 0), 0u)
        << MessageOf(e);
  }
  // Starts over with the same module on the same host, to show that the failed attempt does not
  // block a later one.
  FHost->ClearModules();
  FHost->AddModule("", "", Folder() + "/gut.mod");
  FHost->CompileProgram(Folder() + "/app.prg");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/app.prg"));
}

TEST_F(ScriptingTest, LoadProgramTakesTheCompiledFileOfASourceName) {
  WriteFile("Lauf.mod", {"module", "procedure P", "endproc"});
  WriteFile("Liste.job", {"Hallo"});
  Module("Lauf.mod").Compile();
  Module("Liste.job").Compile();
  ASSERT_TRUE(std::filesystem::exists(Folder() + "/Lauf.prg"));
  ASSERT_TRUE(std::filesystem::exists(Folder() + "/Liste.dbj"));
  // A source name leads to its compiled file whatever the case of its extension: "Liste.JOB" loads
  // Liste.dbj and "Lauf.Mod" loads Lauf.prg. Names of compiled files are taken as they are.
  for (const char* name : {"Liste.JOB", "Lauf.Mod", "Lauf.prg", "Liste.dbj"}) {
    // Unloads the program of the round before, so ProgramLoaded speaks for the name tried in this
    // round.
    FHost->EndProgram();
    EXPECT_FALSE(FHost->ProgramLoaded());
    EXPECT_EQ(Raised([&] { FHost->LoadProgram(Folder() + "/" + name); }), "") << name;
    EXPECT_TRUE(FHost->ProgramLoaded()) << name;
  }
  FHost->EndProgram();
  const std::string missing = Folder() + "/Fehlt.mod";
  // The message names the source file that was asked for, not the compiled file the host looked
  // for.
  EXPECT_EQ(Raised([&] { FHost->LoadProgram(missing); }).rfind("Error while reading program " + missing + ": ", 0),
            0u);
  EXPECT_FALSE(FHost->ProgramLoaded());
}

TEST_F(ScriptingTest, EnsureProgramAsksOnlyWhileNoProgramIsLoadedAndNeedsNoHandler) {
  // No handler is set at this point, and a host without a program must accept that quietly.
  EXPECT_EQ(Raised([&] { FHost->EnsureProgram(); }), "");
  int asked = 0;
  FHost->OnProgramNeeded = [&](TObject* Sender, bool& Loaded) {
    EXPECT_EQ(Sender, FHost.get());
    EXPECT_FALSE(Loaded);
    ++asked;
    // Setting Loaded is enough for the host to count a program as loaded, though none was read
    // here. The second call therefore does not ask, and asked stays at 1 until EndProgram.
    Loaded = true;
  };
  FHost->EnsureProgram();
  FHost->EnsureProgram();
  EXPECT_EQ(asked, 1);
  FHost->EndProgram();
  FHost->EnsureProgram();
  EXPECT_EQ(asked, 2);
}

TEST_F(ScriptingTest, WritingTheModuleTextSavesAndCompilesIt) {
  TKdbEasyModule& module = Module("neu.mod");
  module.SetModuleText({"module", "procedure Eins", "endproc"});
  EXPECT_EQ(module.ModuleText(), (TLines{"module", "procedure Eins", "endproc"}));
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/neu.prg"));
  // The text is saved before it is compiled, so after the error the module holds the faulty lines
  // and not the earlier good ones.
  EXPECT_THROW(module.SetModuleText({"if 1 = 1", "end x"}), EEasyCompiler);
  EXPECT_EQ(module.ModuleText(), (TLines{"if 1 = 1", "end x"}));
}

TEST_F(ScriptingTest, CompileUpToCompilesTheTextBeforeThePlace) {
  TKdbEasyModule& module = Module("editor.mod");
  const TLines lines = {"module", "dim s: String", "s := s + \"x\""};
  // Up to the middle of line 2: the text stops inside a statement.
  EXPECT_GE(module.CompileUpTo(lines, 2, 8), 0);
  // The whole text of a line that does not compile before the place.
  const TLines wrong = {"module", "end x", "dim s: String"};
  try {
    module.CompileUpTo(wrong, 2, 3);
    ADD_FAILURE() << "no exception";
  } catch (const EEasyCompiler& e) {
    EXPECT_EQ(e.Line, 2);
  }
}

// --- Procedures, breakpoints, units ----------------------------------------------------------

TEST_F(ScriptingTest, ProcedureNamesAreCutAtEightyCharacters) {
  // Gives a name of 90 characters, ten more than GetProcedureName returns.
  const std::string longName = "P" + std::string(89, 'x');
  WriteFile("proc.mod", {"module", "procedure Kurz", "endproc", "procedure " + longName, "endproc",
                         "procedure MitWert(a: Integer)", "endproc"});
  TKdbEasyModule& module = Module("proc.mod");
  module.Compile();
  FHost->LoadProgram(module.FileName());
  EXPECT_EQ(module.GetProcedureCount(), 2);  // those without parameters
  EXPECT_EQ(module.GetProcedureName(0), "Kurz");
  EXPECT_EQ(module.GetProcedureName(1), longName.substr(0, 80));
  try {
    // With two procedures counted, 2 is the first index past the end.
    module.GetProcedureName(2);
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, -43);
    EXPECT_EQ(MessageOf(e).rfind("Retrieving procedure name: ", 0), 0u) << MessageOf(e);
  }
  EXPECT_EQ(Raised([&] { module.GetProcedureParams(5); }).rfind("Retrieving procedure parameters: ", 0), 0u);

  FHost->UseUnits("proc");
  // The message repeats the whole list as it was passed, not just the unit that is missing.
  EXPECT_EQ(Raised([&] { FHost->UseUnits("proc,fehlt"); }).rfind("Cannot access units \"proc,fehlt\": ", 0), 0u);
}

TEST_F(ScriptingTest, BreakpointsOfTheModuleAreReadIntoItsLines) {
  WriteFile("halt.mod", {"module", "procedure P", "dim a: Integer", "a := 1", "a := 2", "endproc"});
  TKdbEasyModule& module = Module("halt.mod");
  module.Compile();
  FHost->LoadProgram(module.FileName());
  // Set in the order 5, 4. The order in which they are read back is left open, which is why the
  // lines are compared by their sum of 9.
  ASSERT_EQ(FHost->AddBreakpoint("halt.mod", 5), 0);
  ASSERT_EQ(FHost->AddBreakpoint("halt.mod", 4), 0);
  module.LoadBreakpoints();
  ASSERT_EQ(module.GetBreakpointCount(), 2);
  EXPECT_EQ(module.GetBreakpointLine(0) + module.GetBreakpointLine(1), 9);
  EXPECT_THROW(module.GetBreakpointLine(2), EListError);
  ASSERT_EQ(FHost->RemoveBreakpoint("halt.mod", 5), 0);
  // The test loads the breakpoints again after the change on the host, before it looks at the
  // module's count.
  module.LoadBreakpoints();
  EXPECT_EQ(module.GetBreakpointCount(), 1);
  EXPECT_EQ(module.GetBreakpointLine(0), 4);
}

// --- Evaluating -----------------------------------------------------------------------------

class ScriptingEvaluateTest : public ScriptingTest {
protected:
  // Table and module get a common owner, and the module gets the table's cursor, so expressions
  // can use field names.
  void SetUp() override {
    ScriptingTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone; without this check the
    // lines below would work on a half-built fixture.
    if (HasFatalFailure()) return;
    FTable = &Customers(&FOwner);
    FModule = &Module("auswertung.mod", &FOwner);
    FModule->AddTableHandle(FTable->Cursor());
  }
  void TearDown() override {
    // The owner and the components it owns have to go before the base fixture takes down what they
    // depend on.
    FOwnerHolder.reset();
    ScriptingTest::TearDown();
  }
  // Evaluates through the module, so the text sees the cursors that were added to it. Errors pass
  // on to the test.
  TVariant Value(const std::u16string& Text) {
    TVariant value;
    FModule->Evaluate(0, Text, value);
    return value;
  }

  std::unique_ptr<TComponent> FOwnerHolder = std::make_unique<TComponent>(nullptr);
  // Bound to the object in FOwnerHolder, so the holder must be declared before it. The reference
  // is no longer valid once TearDown has reset the holder.
  TComponent& FOwner = *FOwnerHolder;
  KdbDataSet::TKdbTable* FTable = nullptr;
  TKdbEasyModule* FModule = nullptr;
};

TEST_F(ScriptingEvaluateTest, ValuesComeBackAsVariantsOfTheirType) {
  TVariant v = Value(u"2 + 3");
  // Whole numbers come back as 64-bit values, even small ones such as 5.
  EXPECT_EQ(v.VarType(), varInt64);
  EXPECT_EQ(v.AsInt64(), 5);
  v = Value(u"2.5");
  EXPECT_EQ(v.VarType(), varDouble);
  EXPECT_DOUBLE_EQ(v.AsDouble(), 2.5);
  v = Value(u"\"ab\"");
  EXPECT_EQ(v.VarType(), varOleStr);
  EXPECT_EQ(v.AsWideString(), u"ab");
  v = Value(u"Today");
  EXPECT_EQ(v.VarType(), varDate);
  EXPECT_DOUBLE_EQ(v.AsDateTime(), Date());
  v = Value(u"Now");
  EXPECT_EQ(v.VarType(), varDate);
  EXPECT_GE(v.AsDateTime(), 0.0);
  // A date value counts days, so a time of day without a date lies between 0 and 1; noon is 0.5.
  EXPECT_LT(v.AsDateTime(), 1.0);  // the time alone
  // The table's fields through the module's cursor.
  FTable->First();
  // Moves the module's view to the record the table stands on, before the field is read by name.
  FModule->PostOwnerTables();
  EXPECT_EQ(Value(u"Name").AsWideString(), u"Meier");
  // Without a module there are no cursors.
  TVariant plain;
  // Goes to the host directly, with a null module; an expression that needs no field still works.
  FHost->Evaluate(0, u"7 * 6", plain, nullptr);
  EXPECT_EQ(plain.AsInt64(), 42);
}

// The owner's tables are followed as they come and go: a freed table is
// never touched again, and one that took its place brings its edit along.
TEST_F(ScriptingEvaluateTest, TablesThatLeaveOrJoinTheOwnerAreFollowed) {
  // Lets the module meet the table while it exists, so the calls after the delete would show
  // whether it kept a pointer to it.
  FModule->PostOwnerTables();
  delete FTable;
  // The cursor of the deleted table must leave the module before anything is evaluated again.
  // FTable is no longer valid from here on; the loop works with tables of its own.
  FModule->ClearTableHandles();
  FModule->PostOwnerTables();
  // The second round repeats the change after a table has come and gone, with a different name, so
  // a value kept from the first round would be noticed.
  for (int round = 0; round < 2; ++round) {
    KdbDataSet::TKdbTable& other = Customers(&FOwner);
    FModule->AddTableHandle(other.Cursor());
    other.First();
    other.Edit();
    const std::string name = "Neu" + std::to_string(round);
    // The edit stays open: the test does not post it and cancels it below. The expression must
    // still see the new name after PostOwnerTables.
    other.FieldByName("Name")->SetAsString(name);
    FModule->PostOwnerTables();
    EXPECT_EQ(WideToUtf8(Value(u"Name").AsWideString()), name);
    other.Cancel();
    delete &other;
    FModule->ClearTableHandles();
  }
}

TEST_F(ScriptingEvaluateTest, ATextThatDoesNotCompileAndAValueThatFailsRaiseTheirErrors) {
  // Texts that do not compile: one the check refuses, one the coder does.
  for (const char16_t* text : {u"1 +", u"((("}) {
    try {
      Value(text);
      // Caught ahead of the general engine error, so an expression error cannot pass for the plain
      // one expected here.
      ADD_FAILURE() << "no exception";
    } catch (const EKestrelDBExpressionError&) {
      ADD_FAILURE() << "an expression error";
    } catch (const EKestrelDBError& e) {
      EXPECT_EQ(e.ErrorCode, -7);
      EXPECT_EQ(MessageOf(e).rfind("Ausdruck \"" + WideToUtf8(text) + "\" auswerten: ", 0), 0u) << MessageOf(e);
    }
  }
  try {
    // This text compiles and fails when it is evaluated, which is what the expression error stands
    // for in Evaluate.
    Value(u"7 Div 0");
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBExpressionError& e) {
    EXPECT_EQ(e.Expression, u"7 Div 0");
    const std::string message = MessageOf(e);
    // Four line breaks make a message of five lines; the expression has to stand on a line of its
    // own among them.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4) << message;
    EXPECT_NE(message.find("\r\n7 Div 0\r\nHinter\r\n"), std::string::npos) << message;
    EXPECT_FALSE(e.EngineMessage.empty());
  }
}

// Code compiled once gives on every record what Evaluate gives, and a text
// that does not compile or a value that fails raise as there.
TEST_F(ScriptingEvaluateTest, CompiledCodeEvaluatesLikeTheTextOnEveryRecord) {
  // Compiled once, before the loop moves the table, so the code must read the field afresh on each
  // record: it gives 2 for Nr 1 and 4 for Nr 2.
  const std::vector<uint8_t> code = FModule->CompileExpression(0, u"Nr * 2");
  int32_t records = 0;
  for (FTable->First(); !FTable->Eof(); FTable->Next(), ++records) {
    // Needed after each move, before the module evaluates, so that compiled code and text both
    // work on the current record.
    FModule->PostOwnerTables();
    TVariant compiled;
    // The text goes along with the code; the failing case below checks that the error names it.
    FModule->EvaluateCompiled(0, code, u"Nr * 2", compiled);
    EXPECT_EQ(compiled.AsInt64(), Value(u"Nr * 2").AsInt64());
    EXPECT_EQ(compiled.AsInt64(), 2 * FTable->FieldByName("Nr")->AsInteger());
  }
  // With a single record the loop could not show that the code follows the table.
  EXPECT_GT(records, 1);
  EXPECT_THROW(FModule->CompileExpression(0, u"1 +"), EKestrelDBError);
  // Compiling the division succeeds; the error belongs to the evaluation, not to this line.
  const std::vector<uint8_t> failing = FModule->CompileExpression(0, u"7 Div 0");
  TVariant value;
  try {
    FModule->EvaluateCompiled(0, failing, u"7 Div 0", value);
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBExpressionError& e) {
    EXPECT_EQ(e.Expression, u"7 Div 0");
  }
}

TEST_F(ScriptingEvaluateTest, ConditionsSeeTheOwnersEditedRecord) {
  FTable->First();
  // No PostOwnerTables is called by this test: the condition has to follow the owner's table by
  // itself, after the move and after the open edit below.
  EXPECT_TRUE(FModule->EvaluateCondition(0, u"Nr = 1"));
  EXPECT_FALSE(FModule->EvaluateCondition(0, u"Nr = 2"));
  FTable->Next();
  FTable->Edit();
  FTable->FieldByName("Name")->SetAsString("Neu");
  EXPECT_TRUE(FModule->EvaluateCondition(0, u"Name = \"Neu\" and Nr = 2"));
  FTable->Cancel();
  // A condition that does not compile raises the expression error here, whereas Evaluate raises
  // the plain engine error with code -7 for such a text.
  EXPECT_THROW(FModule->EvaluateCondition(0, u"Nr ="), EKestrelDBExpressionError);
  try {
    // The unclosed brackets give the plain error with code -44, while the unfinished "Nr +" below
    // gives an expression error; callers of the checks must expect both.
    FModule->CheckCondition(0, u"(((");
    ADD_FAILURE() << "no exception";
  } catch (const EKestrelDBError& e) {
    EXPECT_EQ(e.ErrorCode, -44);
    EXPECT_EQ(MessageOf(e).rfind("Prüfen der Bedingung: ", 0), 0u) << MessageOf(e);
  }
  EXPECT_NO_THROW(FModule->CheckCondition(0, u"Nr > 1"));
  EXPECT_NO_THROW(FModule->CheckExpression(0, u"Nr + 1"));
  EXPECT_THROW(FModule->CheckExpression(0, u"Nr +"), EKestrelDBExpressionError);
}

TEST_F(ScriptingEvaluateTest, ExecuteRunsStatementsAndRaisesByKindOfFailure) {
  EXPECT_EQ(FModule->Execute(0, u"Today; Now"), 0);
  // Texts that do not compile or that the check refuses, then a failing run.
  EXPECT_THROW(FModule->Execute(0, u"((("), EEasyCompiler);
  EXPECT_THROW(FModule->Execute(0, u"1 +"), EEasyCompiler);
  EXPECT_THROW(FModule->Execute(0, u"7 Div 0"), EEasyRuntime);
}

}  // namespace

namespace {

// --- Debugging through the host's events -----------------------------------------------------

class ScriptingDebugTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    if (HasFatalFailure()) return;
    FHost->AddModule("", "", WriteFile("test.mod", {"module", "procedure Doppelt(x: Integer): Integer",
                                                    "return x * 2", "endproc", "procedure Start", "dim a: Integer",
                                                    "a := Doppelt(3)", "if Doppelt(a) > 10", "a := 0", "end",
                                                    "endproc", "Start"}));
    FHost->CompileProgram(Folder() + "/app.prg");
    FHost->LoadProgram(Folder() + "/app.prg");
    FHost->UseUnits("test");
    FModule = &Module("test.mod");
    FModule->AddTableHandle(Customers().Cursor());
  }

  // Copies the place and state at the time of the pause, since the host's own values change as the
  // run goes on.
  struct TPause {
    std::string Module;
    int32_t Line;
    TEasyDebugState State;
  };
  TKdbEasyModule* FModule = nullptr;
  std::vector<TPause> FPauses;
  int FLoops = 0;
};

TEST_F(ScriptingDebugTest, PausesReachTheHandlersWithTheirPlaceAndTheRequestsSteer) {
  ASSERT_EQ(FHost->AddBreakpoint("test.mod", 7), 0);
  const std::string answers = "cooc";
  FHost->OnDebugPaused = [&] {
    FPauses.push_back({FHost->CurrentModuleName(), FHost->CurrentLineNo(), FHost->DebugState()});
    // A second debug run cannot start while this one is paused.
    EXPECT_EQ(Raised([&] { FHost->ExecuteText(0, u"Start", *FModule); }), "Debug mode already active");
    EXPECT_EQ(Raised([&] { FHost->RunProgram(nullptr, false, FModule->FileName()); }), "Debug mode already active");
    // A pause beyond the planned ones is answered with continue, so an unexpected stop shows up in
    // the list of lines instead of reading past the end of the string.
    const char answer = FPauses.size() <= answers.size() ? answers[FPauses.size() - 1] : 'c';
    if (answer == 'o') {
      FHost->DebugStepOver();
    } else {
      FHost->DebugContinue();
    }
  };
  FHost->OnDebugMessageLoop = [&] {
    // The state stays paused here although the handler before has already chosen how to go on.
    EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsPaused);
    ++FLoops;
  };
  FHost->ExecuteText(0, u"Start", *FModule);
  std::vector<int32_t> lines;
  for (const TPause& pause : FPauses) {
    lines.push_back(pause.Line);
    EXPECT_NE(pause.Module.find("test"), std::string::npos) << pause.Module;
    EXPECT_EQ(pause.State, TEasyDebugState::edsPaused);
  }
  EXPECT_EQ(lines, (std::vector<int32_t>{6, 7, 8, 3}));
  EXPECT_EQ(FLoops, 4);  // each pause was answered at once
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
}

TEST_F(ScriptingDebugTest, TheMessageLoopAloneCanAnswerAndUnsetEventsAreSkipped) {
  // No OnDebugPaused: the loop event sees every call, the waiting ones too.
  FHost->OnDebugMessageLoop = [&] {
    if (++FLoops == 3) FHost->DebugContinue();
  };
  FHost->ExecuteText(0, u"Start", *FModule);
  EXPECT_EQ(FLoops, 3);
  // The line of the last pause can still be read after the run has ended.
  EXPECT_EQ(FHost->CurrentLineNo(), 6);
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
  // A failing debug run also leaves the host at rest.
  EXPECT_THROW(FHost->ExecuteText(0, u"Fehlt()", *FModule), EEasyCompiler);
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
}

TEST_F(ScriptingDebugTest, RunToEndPassesLaterBreakpointsAndDoesNothingOutsideARun) {
  FHost->DebugRunToEnd();  // no debug run: nothing happens
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
  ASSERT_EQ(FHost->AddBreakpoint("test.mod", 7), 0);
  ASSERT_EQ(FHost->AddBreakpoint("test.mod", 8), 0);
  FHost->OnDebugPaused = [&] {
    FPauses.push_back({FHost->CurrentModuleName(), FHost->CurrentLineNo(), FHost->DebugState()});
    FHost->DebugRunToEnd();
  };
  FHost->ExecuteText(0, u"Start", *FModule);
  // Ends the test if the count is wrong, because the next line reads the first entry.
  ASSERT_EQ(FPauses.size(), 1u);
  EXPECT_EQ(FPauses[0].Line, 6);
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
  // The next debug run pauses again.
  FPauses.clear();
  FHost->OnDebugPaused = [&] {
    FPauses.push_back({FHost->CurrentModuleName(), FHost->CurrentLineNo(), FHost->DebugState()});
    FHost->DebugContinue();
  };
  FHost->ExecuteText(0, u"Start", *FModule);
  EXPECT_GE(FPauses.size(), 2u);
}

TEST_F(ScriptingDebugTest, VariablesOfThePausedProgramAreReadFromTheNewest) {
  ASSERT_EQ(FHost->AddBreakpoint("test.mod", 8), 0);
  std::string name, value;
  // Both start with values the checks reject, so a handler that is not called makes the test fail.
  TKdbResult count = -1, missing = 0;
  FHost->OnDebugPaused = [&] {
    count = FHost->GetVariableCount();
    FHost->GetVariable(0, name, value);
    // The count itself is the first index past the last variable.
    missing = FHost->GetVariable(count, name, value);
    // Reads the first variable again, because the failing call was given the same two strings.
    FHost->GetVariable(0, name, value);
    FHost->DebugContinue();
  };
  FHost->ExecuteText(0, u"Start", *FModule);
  EXPECT_GE(count, 1);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, "6");
  EXPECT_EQ(missing, -43);
}

// GetVariables reads in one call what GetVariable reads one by one, at
// every step through two procedures and a recursion: names, order and
// texts (quoted Strings, texts cut at 255 bytes and at a zero byte, empty
// and null values, Reals, Dates, arrays); the rows it is given again keep
// their room and shrink and grow with the frame.
TEST_F(ScriptingTest, AllVariablesReadAtOnceAreThoseReadOneByOne) {
  // Start declares seven variables and Tief has two, its parameter and t. Tief(3) calls itself
  // with 2 and then 1, so frames of both sizes alternate as the program is stepped through.
  FHost->AddModule("", "", WriteFile("viele.mod", {"module", "procedure Tief(k: Integer): Integer", "dim t: String",
                                                   "t := NTimes('x', 300)", "if k < 2", "return k", "end",
                                                   "return Tief(k - 1) + 1", "endproc", "procedure Start",
                                                   "dim a: Integer", "dim r: Real", "dim s: String", "dim z: String",
                                                   "dim n: Integer", "dim d: Date", "dim f: Integer[3]", "a := 7",
                                                   "r := 2.5", "s := 'eins' + Chr(0) + 'zwei'", "z := ''",
                                                   "n := NULL", "f[1] := 4", "a := Tief(3)",
                                                   "s := NTimes('y', 254) + 'ab'", "endproc", "Start"}));
  FHost->CompileProgram(Folder() + "/app.prg");
  FHost->LoadProgram(Folder() + "/app.prg");
  FHost->UseUnits("viele");
  TKdbEasyModule& module = Module("viele.mod");
  module.AddTableHandle(Customers().Cursor());
  // Kept outside the handler on purpose: each pause refills the same rows, which have to fit a
  // frame larger or smaller than the last.
  std::vector<TEasyVariable> rows;
  std::vector<size_t> counts;
  std::vector<std::string> mismatches;
  bool cut = false, zero = false;
  FHost->OnDebugPaused = [&] {
    std::vector<std::string> single;
    for (int32_t i = 0; i < FHost->GetVariableCount(); ++i) {
      std::string name, value;
      // A failing read ends the list early, and the comparison with the count from GetVariables
      // then shows the difference.
      if (FHost->GetVariable(i, name, value) < 0) break;
      single.push_back(name + "=" + value);
    }
    EXPECT_EQ(FHost->GetVariables(rows), TKdbResult(single.size()));
    std::vector<std::string> together;
    for (const TEasyVariable& row : rows) together.push_back(row.Name + "=" + row.Value);
    // Collected instead of checked on the spot, so one run shows all the steps at which the two
    // readings differ.
    if (together != single) mismatches.push_back(testing::PrintToString(together) + " != " + testing::PrintToString(single));
    counts.push_back(rows.size());
    for (const std::string& row : single) {
      // Two characters for "s=" and 255 for the value. The 254 y's and "ab" exceed that with their
      // quotes; t is cut as well, so the first letter makes sure that it was s.
      cut |= row.size() == 2 + 255 && row[0] == 's';
      // The text ends at its zero byte, so the closing quote is missing too.
      zero |= row == "s=\"eins";
    }
    // Stepping into calls, not over them, is what brings the frames of Tief before the handler.
    FHost->DebugStepInto();
  };
  FHost->ExecuteText(0, u"Start", module);
  EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
  // The paths that matter were seen: the long and the zero-cut text, the
  // recursion's frames of two rows between Start's of seven.
  EXPECT_TRUE(cut);
  EXPECT_TRUE(zero);
  // Guards against a run that ends after a few pauses and would pass the comparison without having
  // seen much.
  ASSERT_GT(counts.size(), 10u);
  EXPECT_NE(std::find(counts.begin(), counts.end(), 7u), counts.end()) << testing::PrintToString(counts);
  EXPECT_NE(std::find(counts.begin(), counts.end(), 2u), counts.end()) << testing::PrintToString(counts);
  EXPECT_EQ(FHost->DebugState(), TEasyDebugState::edsNone);
}

}  // namespace
