/*
 * Opens a folder-database session whose language core gives it the real coder and variables but a
 * test solver, so a test can compile text and check the code bytes. SetUp registers the language
 * class and the core first and opens the session after that, because the session takes its coder
 * from the registered core. The coder gets its compile-time answers from the fixture's
 * FCompileTime, which the test fills beforehand and reads afterwards. The accessors fetch the
 * coder, variables and solver from the open session at each call, so they need a successful SetUp.
 */
#include "language/coder/tests/support/CoreCoderFixture.h"

#include <memory>

#include "language/code/ByteCode.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

class TExceptionStandIn : public TEasyObjectClass {
public:
  TExceptionStandIn() : TEasyObjectClass("Exception", {}, "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TEasyObject>(Session, ClassId);
  }
};

// The language core of these tests: the real coder and variables, the
// evaluator-less solver.
class TCoreCoderLanguage : public IKdbLanguageCore {
public:
  explicit TCoreCoderLanguage(TTestCompileTime& CompileTime) : FCompileTime(CompileTime) {}
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override {
    auto coder = std::make_unique<TKdbCoreCoder>(Services);
    coder->SetCompileTimeServices(&FCompileTime);
    return coder;
  }
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override {
    return std::make_unique<TTestSolver>(uint16_t(Services.SessionNo()), Services);
  }
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override {
    return std::make_unique<TKdbVariables>(Stack, Sorter);
  }
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override {
    return std::make_unique<TTestExternalCalls>();
  }

private:
  // Not owned: RegisterLanguage passes the fixture's member, so this core must not create coders
  // once the fixture is gone.
  TTestCompileTime& FCompileTime;
};

}  // namespace

TKdbResult TTestCompileTime::EvaluateAtCompileTime(int32_t, const TKdbCode& Code, TKdbVariant& Result) {
  // Recorded before the outcome is known, so Items also holds the codes of calls that return a
  // Failure.
  Items.push_back(Code);
  KdbVarCopy(Result, Answer);
  return Failure;
}

int32_t TTestCompileTime::FindExternalCall(const std::string& Name) {
  // Numbers are index + 1: with {"Beep", "Tick"}, "tick" gives 2. Of two equal names the first one
  // wins.
  for (size_t i = 0; i < ExternalCalls.size(); ++i)
    if (SameText(ExternalCalls[i], Name)) return int32_t(i + 1);
  return -1;
}

std::string TTestCompileTime::GetExternalCallName(int32_t Number) {
  return Number >= 1 && size_t(Number) <= ExternalCalls.size() ? ExternalCalls[size_t(Number - 1)] : std::string();
}

void CoreCoderTest::RegisterLanguage() {
  RegisterEasyClass(std::make_unique<TExceptionStandIn>());
  RegisterLanguageCore(std::make_unique<TCoreCoderLanguage>(FCompileTime));
}

void CoreCoderTest::SetUp() {
  SessionTest::SetUp();
  RegisterLanguage();
  FSession = OpenFolderDatabase();
  ASSERT_NE(FSession, nullptr);
}

void CoreCoderTest::TearDown() {
  SessionTest::TearDown();
  // The class goes last, so it is still registered while the base class tears down.
  UnregisterEasyClass("Exception");
}

int32_t CoreCoderTest::AddTable(const std::string& Name, const std::vector<TTestNewColumn>& Columns) {
  {
    // The inner scope destroys the creating environment before the session opens the same table.
    TTableEnvironment env(FTableCore, FSession->Location(), 1);
    const TKdbResult created = env.Create(Name + ".dat", 5, Columns, {}, "", {}, 1);
    EXPECT_EQ(created, 0) << env.Services.GetErrorMessage();
  }
  const int32_t handle = FSession->OpenTable(Name, u"", 15, false, false, false);
  EXPECT_GT(handle, 0) << FSession->Services().GetErrorMessage();
  FSession->RebuildLinks(1);
  return handle;
}

void CoreCoderTest::BeginTestModule() {
  int32_t error = 0;
  const int16_t module = Vars().AddModule("Test", "Test.mod", "", "", 0, error);
  // A failed ASSERT leaves only this function; the calling test goes on with no module begun.
  ASSERT_GT(module, 0);
  Vars().BeginModule(module);
}

void CoreCoderTest::AddKundeAndBeginModule() {
  // Handle 1 is expected, so this has to be the first table the test opens; CompileHex compiles
  // for table 1 by default.
  ASSERT_EQ(AddTable("Kunde", {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""},
                               {"Menge", ctLongInt, 0, 0, ""}}),
            1);
  BeginTestModule();
}

// The reference cast throws std::bad_cast when an overridden RegisterLanguage supplies another
// kind of coder.
TKdbCoreCoder& CoreCoderTest::Coder() const { return dynamic_cast<TKdbCoreCoder&>(*FSession->Services().Coder()); }

TKdbVariables& CoreCoderTest::Vars() const { return dynamic_cast<TKdbVariables&>(FSession->Services().Variables()); }

TTestSolver& CoreCoderTest::Solver() const { return dynamic_cast<TTestSolver&>(*FSession->Services().Solver()); }

std::string CoreCoderTest::CompileHex(const std::string& Text, int16_t Table) {
  TKdbByteSet set{};
  TKdbCode code;
  const TKdbResult result = Coder().CompileCondition(0, Table, Utf8ToWide(Text), set, code);
  if (result != 0) return "E" + std::to_string(result);
  return ToHex(code);
}

std::string CoreCoderTest::NestedLists(int32_t Levels) {
  std::string code;
  for (int32_t level = 0; level < Levels; ++level) {
    code += char(ocList);
    // The length counts the headers still to come, each five bytes (opcode and 32-bit length):
    // three levels give 10, 5 and 0. Zero levels give an empty code.
    AppendCodeInt32(code, int32_t(5 * (Levels - level - 1)));
  }
  return code;
}
