/*
 * Builds the session that language tests run in, on a registered core that can switch between the
 * real language objects and a test double's. SetUp registers that core before it opens the
 * database, then takes the solver from the session and sets its modes. AddTable switches to the
 * double just while a table environment is constructed, then creates the file and opens it in the
 * session. MakeKunde builds on AddTable and fills its table through the session's accessor.
 */
#include "language/core/tests/support/LanguageSessionFixture.h"

#include <memory>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/core/EasyClasses.h"
#include "language/core/ExceptionObjectClass.h"
#include "language/core/KdbLanguageCore.h"
#include "storage/KdbDataFileFormat.h"

// The real core.  While Tables is set, it hands out the double's objects
// instead: the services of a table being created have no session whose
// columns the real coder could name.
class TSessionCore : public TKdbLanguageCore {
public:
  // Tables is looked at on each call, so a switch affects only objects made afterwards; a session
  // that already has its coder keeps it. The same holds for the three factories below.
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override {
    return Tables ? Tables->CreateCoder(Services) : TKdbLanguageCore::CreateCoder(Services);
  }
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override {
    return Tables ? Tables->CreateSolver(Services) : TKdbLanguageCore::CreateSolver(Services);
  }
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override {
    return Tables ? Tables->CreateVariables(Stack, Sorter) : TKdbLanguageCore::CreateVariables(Stack, Sorter);
  }
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override {
    return Tables ? Tables->CreateExternalCalls() : TKdbLanguageCore::CreateExternalCalls();
  }
  // Not owned; null selects the real core.
  TTestLanguageCore* Tables = nullptr;
};

void LanguageSessionTest::SetUp() {
  SessionTest::SetUp();
  ResetEasyObjectClasses();
  RegisterExceptionClass();
  auto core = std::make_unique<TSessionCore>();
  // The raw pointer has to be taken before the move hands the core over, since the unique_ptr is
  // empty afterwards.
  FCore = core.get();
  RegisterLanguageCore(std::move(core));
  FSession = OpenFolderDatabase();
  ASSERT_TRUE(FSession);
  // The cast gives null if the session's solver is not the real one, and the assertion then stops
  // the set-up.
  FSolver = dynamic_cast<TKdbCoreSolver*>(FSession->GetSolver());
  ASSERT_TRUE(FSolver);
  FSolver->RunFlag = true;
  FSolver->SetStrictTyping(false);
  FSolver->SetReportErrors(false);
  FSession->Services().SetCollateFlags(1);
}

// Lasts only until the next AddTable, which sets Tables back to null.
void LanguageSessionTest::UseTableCore() { FCore->Tables = &FTableCore; }

void LanguageSessionTest::TearDown() {
  SessionTest::TearDown();
  ResetEasyObjectClasses();
}

// Assertions that return are not possible in a function with a result, so failures are recorded
// with EXPECT and the caller must check the handle.
int32_t LanguageSessionTest::AddTable(const std::string& Name, int16_t Level,
                                      const std::vector<TTestNewColumn>& Columns, const std::vector<TTestKey>& Keys) {
  {
    FCore->Tables = &FTableCore;
    TTableEnvironment env(FTableCore, FSession->Location(), 1);
    FCore->Tables = nullptr;
    const TKdbResult created = env.Create(Name + ".dat", Level, Columns, Keys, "", {}, 1);
    EXPECT_EQ(created, 0) << env.Services.GetErrorMessage();
  }
  const int32_t handle = FSession->OpenTable(Name, u"", 15, false, false, false);
  EXPECT_GT(handle, 0) << FSession->Services().GetErrorMessage();
  return handle;
}

// Has to be the first table opened in the session, because handle 1 is asserted. A failed
// assertion leaves only this function, not the calling test.
void LanguageSessionTest::MakeKunde(const std::vector<TTestKey>& Keys) {
  ASSERT_EQ(AddTable("Kunde", 5,
                     {{"Nr", ctLongInt, 0, 0, ""},
                      {"Name", ctString, 20, 0, ""},
                      {"Ort", ctString, 20, 0, ""},
                      {"Bonus", ctFloat, 0, KdbColNullable, ""}},
                     Keys),
            1);
  FSession->Context().SetCurrentTable(1);
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  struct TRecord {
    int64_t Nr;
    const char16_t* Name;
    const char16_t* Ort;
    double Bonus;
    bool BonusNull;
  };
  // Record 2 has a null Bonus and record 4 a real 0.0, so tests can tell the two apart. By name
  // the records run 3, 1, 2, 4, and Bonn occurs twice.
  const TRecord records[] = {{1, u"Meier", u"Bonn", 10.0, false},
                             {2, u"Schulz", u"K\u00F6ln", 0.0, true},
                             {3, u"Adler", u"Bonn", 5.5, false},
                             {4, u"Zander", u"Aachen", 0.0, false}};
  for (const TRecord& r : records) {
    ASSERT_EQ(accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, r.Nr);
    ASSERT_EQ(accessor.SetFieldAsVariant(1, v), 0);
    KdbVarSetString(v, r.Name, false);
    ASSERT_EQ(accessor.SetFieldAsVariant(2, v), 0);
    KdbVarSetString(v, r.Ort, false);
    ASSERT_EQ(accessor.SetFieldAsVariant(3, v), 0);
    KdbVarSetReal(v, r.BonusNull, r.Bonus);
    ASSERT_EQ(accessor.SetFieldAsVariant(4, v), 0);
    ASSERT_EQ(accessor.Post(), 0) << FSession->Services().GetErrorMessage();
  }
  ASSERT_EQ(accessor.GetRecordCount(), 4);
  ASSERT_EQ(accessor.First(), 0);
  ASSERT_EQ(accessor.RecNo(), 1);
}

// The cast is to a reference, so a coder of another type throws std::bad_cast instead of giving
// null.
TKdbCoreCoder& LanguageSessionTest::Coder() const {
  return dynamic_cast<TKdbCoreCoder&>(*FSession->Services().Coder());
}
