/*
 * Runs program text through the real coder and solver against tables that a test makes in a folder
 * database. SetUp fills the global registries (classes, language core, built-in routines) before
 * it opens the session, then sets the solver's flags; TearDown empties the class and routine
 * registries after the base class is done. AddTable switches the registered core to the test
 * double just while a table's creating environment is set up. RunText joins the parts: it
 * compiles, evaluates and turns the value or the error into a string that a test can compare.
 */
#include "language/coder/tests/support/LanguageSessionFixture.h"

#include <memory>
#include <sstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "language/values/ExceptionObjectClass.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/core/KdbLanguageCore.h"
#include "language/routines/KdbMarkRoutines.h"
#include "language/routines/KdbMemoRoutines.h"
#include "language/routines/KdbProgramRoutines.h"
#include "language/routines/KdbTableRoutines.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "language/coder/tests/support/SessionCore.h"
#include "storage/KdbDataFileFormat.h"

void LanguageSessionTest::SetUp() {
  SessionTest::SetUp();
  // Clears what an earlier test may have left registered; it has to come before
  // RegisterExceptionClass, or that class would be lost too.
  ResetEasyObjectClasses();
  RegisterExceptionClass();
  auto core = std::make_unique<TSessionCore>();
  // The plain pointer is taken before the move hands over ownership. It lets the fixture switch
  // Tables later and is valid as long as the core stays registered.
  FCore = core.get();
  RegisterLanguageCore(std::move(core));
  RegisterTableRoutines();
  RegisterMarkRoutines();
  RegisterMemoRoutines();
  RegisterProgramRoutines();
  FSession = OpenFolderDatabase();
  ASSERT_TRUE(FSession);
  // The cast gives null for any other solver class, which the next line turns into a test failure.
  FSolver = dynamic_cast<TKdbCoreSolver*>(FSession->GetSolver());
  ASSERT_TRUE(FSolver);
  FSolver->RunFlag = true;
  FSolver->SetStrictTyping(false);
  FSolver->SetReportErrors(false);
  FSession->Services().SetCollateFlags(1);
}

// The core looks at Tables at each Create call, so objects already handed out stay what they are.
void LanguageSessionTest::UseTableCore(bool On) { FCore->Tables = On ? &FTableCore : nullptr; }

void LanguageSessionTest::TearDown() {
  SessionTest::TearDown();
  ResetBuiltinRoutines();
  ResetEasyObjectClasses();
}

int32_t LanguageSessionTest::AddTable(const std::string& Name, int16_t Level,
                                      const std::vector<TTestNewColumn>& Columns, const std::vector<TTestKey>& Keys) {
  {
    // The double is in place only while the environment is constructed. Tables is null afterwards
    // whatever it was before, so a test that called UseTableCore must call it again after adding a
    // table.
    FCore->Tables = &FTableCore;
    TTableEnvironment env(FTableCore, FSession->Location(), 1);
    FCore->Tables = nullptr;
    // A name with a dot is kept as it is: "Kunde" becomes "Kunde.dat", "Kunde.tab" stays.
    const std::string file = Name.find('.') == std::string::npos ? Name + ".dat" : Name;
    const TKdbResult created = env.Create(file, Level, Columns, Keys, "", {}, 1);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. After a failure the
    // code runs on, and the caller sees the handle that OpenTable gave.
    EXPECT_EQ(created, 0) << env.Services.GetErrorMessage();
  }
  const int32_t handle = FSession->OpenTable(Name, u"", 15, false, false, false);
  EXPECT_GT(handle, 0) << FSession->Services().GetErrorMessage();
  return handle;
}

void LanguageSessionTest::MakeKunde(const std::vector<TTestKey>& Keys) {
  // The lines below use relation 1, so Kunde has to be the first table the test opens.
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
  // Record 2 has a null Bonus and record 4 a real 0.0, so tests can tell null from zero. Ort holds
  // "Bonn" twice, and the names are not in alphabetical order.
  const TRecord records[] = {{1, u"Meier", u"Bonn", 10.0, false},
                             {2, u"Schulz", u"K\u00F6ln", 0.0, true},
                             {3, u"Adler", u"Bonn", 5.5, false},
                             {4, u"Zander", u"Aachen", 0.0, false}};
  for (const TRecord& r : records) {
    ASSERT_EQ(accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, r.Nr);
    // Fields are numbered from 1 in the order of the columns above.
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
  // Posting leaves the accessor where the last record was added, so it is moved back to the first
  // one for the tests.
  ASSERT_EQ(accessor.First(), 0);
  ASSERT_EQ(accessor.RecNo(), 1);
}

void LanguageSessionTest::LinkToCurrentRecord(int32_t Handle, int32_t Column, TKdbAccessor& Target) {
  int32_t id = 0;
  // The id is read before NewRecord: if Target is also the accessor that gets the new record,
  // NewRecord would take it off the record to be linked.
  ASSERT_EQ(Target.GetRecordId(id), 0);
  TKdbAccessor& from = *FSession->GetAccessor(Handle);
  ASSERT_EQ(from.NewRecord(), 0);
  TKdbVariant value;
  KdbVarSetInt(value, false, id);
  ASSERT_EQ(from.SetFieldAsVariant(Column, value), 0);
  ASSERT_EQ(from.Post(), 0) << FSession->Services().GetErrorMessage();
}

TKdbCoreCoder& LanguageSessionTest::Coder() const {
  return dynamic_cast<TKdbCoreCoder&>(*FSession->Services().Coder());
}

TKdbVariables& LanguageSessionTest::Variables() const {
  return dynamic_cast<TKdbVariables&>(FSession->Services().Variables());
}

int32_t LanguageSessionTest::DeclareArray(const std::string& Name, uint16_t ElementType,
                                          const std::vector<int32_t>& Bounds) {
  TKdbVariables& variables = Variables();
  // A module is begun only when none is current, so several arrays declared in a row share one
  // module.
  if (variables.CurrentModule() == 0) {
    int32_t error = 0;
    const int16_t module = variables.AddModule("Test", "Test.mod", "", "", 0, error);
    EXPECT_GT(module, 0);
    variables.BeginModule(module);
  }
  // Starts zeroed, so dimensions beyond those given stay 0. Bounds must not have more entries than
  // TKdbArrayBounds holds, as each one is copied.
  TKdbArrayBounds bounds{};
  for (size_t i = 0; i < Bounds.size(); ++i) bounds[i] = Bounds[i];
  TKdbArrayDescriptor descriptor;
  EXPECT_EQ(MakeArrayDescriptor(ElementType, int32_t(Bounds.size()), bounds, descriptor), 0);
  return variables.DeclareArrayVariable(Name, false, descriptor, ElementType);
}

std::string LanguageSessionTest::RunText(const std::string& Text, uint8_t Mode) {
  TKdbCode code;
  TKdbByteSet tables{};
  const TKdbByteSet open = FSession->GetOpenRelationSet();
  int32_t pos = 1;
  const TKdbResult compiled = Coder().Compile(0, 1, pos, Utf8ToWide(Text), tables, code, open);
  // Only negative results are failures; the sign is dropped for the text, so -60 reads "compile
  // 60" and then the message.
  if (compiled < 0) return "compile " + std::to_string(-compiled) + " " + Message();
  TKdbVariant value;
  // Back to the start: pos was the place in the text for Compile and is now the place in the code
  // for Evaluate, both counted from 1.
  pos = 1;
  uint16_t level = 0;
  const uint16_t error = FSolver->Evaluate(0, code, pos, Mode, value, level);
  // A checking pass marks a value it could not work out as volatile.
  if (error != 0 && !(error == KdbEvaluateVolatile && Mode != KdbModeExecute)) return Failure(error);
  return FormatValue(value);
}

std::string LanguageSessionTest::Message() const {
  // The message is kept in the ANSI code page, so it goes through wide text to become UTF-8.
  return WideToUtf8(AnsiToWide(FSession->Services().GetErrorMessage()));
}

std::string LanguageSessionTest::Failure(int32_t Error) const { return "error " + std::to_string(Error) + " " + Message(); }

std::string LanguageSessionTest::FormatValue(const TKdbVariant& Value) {
  std::ostringstream out;
  switch (Value.VType) {
    case KdbVtInteger:
      out << "I " << Value.VInteger;
      break;
    case KdbVtReal:
      // 17 significant digits identify any double exactly; 0.5 still prints as 0.5, but 0.1 as
      // 0.10000000000000001.
      out.precision(17);
      out << "R " << Value.VReal;
      break;
    case KdbVtString:
      out << "S " << WideToUtf8(Value.Text);
      break;
    case KdbVtNull:
      out << "null";
      break;
    case KdbVtDate:
      out << "D " << Value.VDayNo;
      break;
    case KdbVtTime:
      out << "T " << Value.VTicks;
      break;
    case KdbVtDateTime:
      out << "DT " << Value.VTimeStamp.Date << " " << Value.VTimeStamp.Time;
      break;
    default:
      out << "type " << Value.VType;
  }
  return out.str();
}
