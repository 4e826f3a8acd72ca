/*
 * Runs the core solver on code assembled byte by byte, and in one case compiled from text, against
 * real tables in a folder database. The main fixture registers a language core, opens the
 * database, creates and opens tables T and Other as numbers 1 and 2, and takes the solver from the
 * session. Single expressions go through Eval or Evaluate, assignment lists through ExecuteInsert
 * and ExecuteUpdate, whose flag is true for a check and false for a run. Results are then compared
 * with the state of the default accessors, which the solver shares with the tests. The last
 * fixture works on the Kunde table instead.
 */
#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "language/values/EasyClasses.h"
#include "language/values/ExceptionObjectClass.h"
#include "language/solver/ExternalCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/core/KdbLanguageCore.h"
#include "language/values/KdbVars.h"
#include "language/values/UserStack.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"

namespace {

using W = TCodeWriter;

// The real language core with the test double's coder, which compiles the
// key definitions of the test tables, until the core coder joins.
class THybridCore : public TKdbLanguageCore {
public:
  // Just the coder is replaced; the solver, variables and external calls still come from the real
  // core, which the first test confirms by their types.
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override {
    return Test.CreateCoder(Services);
  }
  // Public because the fixture adds classes to it and hands it to the environment that creates the
  // tables.
  TTestLanguageCore Test;
};

// Column numbers in StandardColumns, counted from 1. Amount is a whole number, and Ref holds the
// RecordId of a record in another table.
constexpr uint16_t ColName = 2;
constexpr uint16_t ColAmount = 3;
constexpr uint16_t ColRef = 7;

class CoreSolverFieldsTest : public SessionTest {
protected:
  // The order matters: the classes are reset before the exception class is registered, the core is
  // registered before the database is opened, and the tables are created before OpenTable.
  void SetUp() override {
    SessionTest::SetUp();
    ResetEasyObjectClasses();
    const uint16_t exception = RegisterExceptionClass();
    auto core = std::make_unique<THybridCore>();
    // The plain pointer is taken before ownership moves to the registry, so FCore must not be
    // deleted here.
    FCore = core.get();
    // The double is told the number the class got in the real registry, so both know Exception by
    // the same number.
    FCore->Test.AddClass("Exception", exception);
    RegisterLanguageCore(std::move(core));
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    // The second key, ByName, is the one that the test of the ordering index reads by.
    MakeTable("T.dat", 1, {{true, "", "Id"}, {false, "ByName", "Name"}});
    MakeTable("Other.dat", 2);
    // OpenTable returns the table number. The tests write 1 and 2 straight into their code, so the
    // opening order must stay as it is.
    ASSERT_EQ(FSession->OpenTable("T", u"", 15, false, false, false), 1);
    ASSERT_EQ(FSession->OpenTable("Other", u"", OtherFlags(), false, false, false), 2);
    FSolver = dynamic_cast<TKdbCoreSolver*>(FSession->GetSolver());
    ASSERT_TRUE(FSolver);
    FSolver->RunFlag = true;
    FT = SessionTable(*FSession, 1);
    FOther = SessionTable(*FSession, 2);
  }
  void TearDown() override {
    SessionTest::TearDown();
    // Clears the class registry again, so that classes added by one test do not carry over into
    // the next.
    ResetEasyObjectClasses();
  }
  // Needs FCore and an open FSession, because the environment uses the double and the folder of
  // the database.
  void MakeTable(const std::string& Name, int16_t TableNo, const std::vector<TTestKey>& Keys = {{true, "", "Id"}}) {
    TTableEnvironment env(FCore->Test, FSession->Location(), 1);
    ASSERT_EQ(env.Create(Name, 5, StandardColumns(), Keys, "Name", {}, TableNo), 0);
  }
  // Virtual so that a derived fixture can open Other with fewer rights; SetUp already gets the
  // override, as it runs after construction.
  virtual uint16_t OtherFlags() const { return 15; }
  // Evaluates from position 1, where code begins, and passes 0 as there is no object to run for.
  // The tests pass mode 1 for a check, in which assignments write nothing.
  TEvaluation Eval(const TKdbCode& Code, uint8_t Mode = KdbModeExecute) {
    TEvaluation e;
    e.Position = 1;
    e.Error = FSolver->Evaluate(0, Code, e.Position, Mode, e.Value, e.Level);
    return e;
  }
  TKdbAccessor& Default(int16_t Table) { return *FSession->GetAccessor(Table); }
  // Record 1 of T gets Ref := RecordId of Other's record 1.
  void LinkFirstRecords() {
    ASSERT_EQ(AppendRow(*FT, {1, "Nord", 10}), 1);
    ASSERT_EQ(AppendRow(*FT, {2, "Sued", 20}), 2);
    ASSERT_EQ(AppendRow(*FOther, {1, "Ost", 30}), 1);
    TKdbAccessor& t = Default(1);
    ASSERT_EQ(t.GotoRecord(1), 0);
    ASSERT_EQ(t.ModifyRecord(), 0);
    TKdbVariant id;
    // The first record appended to Other has RecordId 1. Record 2 of T is left without a link,
    // which the tests use as the broken case.
    KdbVarSetInt(id, false, 1);
    ASSERT_EQ(t.SetFieldAsVariant(ColRef, id), 0);
    ASSERT_EQ(t.Post(), 0);
  }

  THybridCore* FCore = nullptr;
  TKdbLocalSession* FSession = nullptr;
  TKdbCoreSolver* FSolver = nullptr;
  TKdbTable* FT = nullptr;
  TKdbTable* FOther = nullptr;
};

TEST_F(CoreSolverFieldsTest, ASessionGetsTheLanguageCoresObjects) {
  TKdbServices& services = FSession->Services();
  auto* variables = dynamic_cast<TKdbVariables*>(&services.Variables());
  ASSERT_TRUE(variables);
  EXPECT_TRUE(dynamic_cast<TExternalCalls*>(&services.ExternalCalls()));
  TKdbVariable* error = variables->GetVariable(8202);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Name(), "Error");
  TKdbVariant value;
  error->GetValue(value);
  // A variant holding an object carries the class number as its type and, in VObject, the handle
  // that GetObject resolves.
  EXPECT_EQ(value.VType, TKdbValueType(EasyObjectClasses().IndexOf("Exception")));
  EXPECT_TRUE(dynamic_cast<TErrorEasyObject*>(FSolver->GetObject(value.VObject)));
  // The services' positioned errors reach the Error object.
  services.SetErrorAt(KdbErrorUnknownName, "abc", true, "x", 1);
  EXPECT_EQ(dynamic_cast<TErrorEasyObject*>(FSolver->GetObject(value.VObject))->Code, KdbErrorUnknownName);
}

TEST_F(CoreSolverFieldsTest, PlainFieldsReadAndWrite) {
  ASSERT_EQ(AppendRow(*FT, {1, "Nord", 10}), 1);
  ASSERT_EQ(Default(1).GotoRecord(1), 0);
  TEvaluation e = Eval(W().Field(1, ColAmount).Op(ocMultiply).Int(2));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 20);
  // The level is the table's index in the context plus one.
  EXPECT_EQ(e.Level, IndexOfContextTable(FSession->Context(), 1) + 1);
  // Writes happen only when executing.
  EXPECT_EQ(Eval(W().Field(1, ColAmount).Op(ocAssign).Int(5), 1).Error, 0);
  EXPECT_EQ(Eval(W().Field(1, ColAmount)).Value.VInteger, 10);
  // A plain assignment writes into an edit that is already open, so the test opens it here and
  // posts it below.
  ASSERT_EQ(Default(1).ModifyRecord(), 0);
  EXPECT_EQ(Eval(W().Field(1, ColAmount).Op(ocAssign).Int(5)).Error, 0);
  EXPECT_EQ(Eval(W().Field(1, ColAmount)).Value.VInteger, 5);
  ASSERT_EQ(Default(1).Post(), 0);
  // A text for a number column.
  e = Eval(W().Field(1, ColAmount).Op(ocAssign).Str(u"x"));
  // No edit is open, yet the result is a type mismatch, because types are compared before anything
  // is written.
  EXPECT_EQ(e.Error, KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> " + AnsiToWide(ColumnTypeName(ctLongInt)));
  // An empty column of a new record reads as the zero value.
  ASSERT_EQ(Default(1).NewRecord(), 0);
  e = Eval(W().Field(1, ColAmount));
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VType, KdbVtInteger);
  EXPECT_EQ(e.Value.VInteger, 0);
  ASSERT_EQ(Default(1).Cancel(), 0);
  // No table is open under 255, so the accessor lookup fails before the column is looked at.
  EXPECT_EQ(Eval(W().Field(255, 1)).Error, KdbErrorInvalidTable);
}

TEST_F(CoreSolverFieldsTest, FieldPathsFollowLinks) {
  LinkFirstRecords();
  const TKdbCode path = [] {
    TKdbCode code;
    AppendCodeColumnRefs(code, {{1, ColRef}, {2, ColName}});
    return code;
  }();
  TKdbAccessor& other = Default(2);
  // Puts Other somewhere the path would not leave it: following the link moves to record 1, so
  // finding -1 again proves that the position was restored.
  ASSERT_EQ(other.GotoRecord(-1), 0);
  ASSERT_EQ(Default(1).GotoRecord(1), 0);
  TEvaluation e = Eval(path);
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.Text, u"Ost");
  // The level comes from the table where the path starts, not from the linked one.
  EXPECT_EQ(e.Level, IndexOfContextTable(FSession->Context(), 1) + 1);
  EXPECT_EQ(other.RecNo(), -1) << "the position is given back";
  // A path marks its expression volatile even in a check, because its value hangs on records
  // outside the expression.
  EXPECT_EQ(Eval(path, 1).Error, KdbEvaluateVolatile);
  // Record 2 has no link: the zero value, or null under strict typing.
  ASSERT_EQ(Default(1).GotoRecord(2), 0);
  e = Eval(path);
  ASSERT_EQ(e.Error, 0);
  // Although no record was reached, the type is that of Name, since the last step is still
  // reported when a link is missing.
  EXPECT_EQ(e.Value.VType, KdbVtString);
  EXPECT_EQ(e.Value.Text, u"");
  FSolver->SetStrictTyping(true);
  EXPECT_EQ(Eval(path).Value.VType, KdbVtNull);
  FSolver->SetStrictTyping(false);
  // A write through the path changes the linked record at once.
  ASSERT_EQ(Default(1).GotoRecord(1), 0);
  // No ModifyRecord is needed on Other, unlike for a plain field: the write through a path opens
  // and posts its own edit.
  ASSERT_EQ(Eval(W().Code(path).Op(ocAssign).Str(u"West")).Error, 0);
  EXPECT_EQ(Eval(path).Value.Text, u"West");
  EXPECT_EQ(other.RecNo(), -1);
}

TEST_F(CoreSolverFieldsTest, PathsReachTheirRecordWhateverTheAccessorReadsBy) {
  LinkFirstRecords();
  TKdbCode path;
  AppendCodeColumnRefs(path, {{1, ColRef}, {2, ColName}});
  // Other reads its (empty) mark list: the linked record is reached all
  // the same, and the mark list is Other's path again afterwards.
  TKdbAccessor& other = Default(2);
  ASSERT_EQ(other.SetAccessPath(KdbAccessMarkList, 0), 0);
  ASSERT_EQ(Default(1).GotoRecord(1), 0);
  TEvaluation e = Eval(path);
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.Text, u"Ost");
  // The saved position includes the access path, not just the record.
  EXPECT_EQ(other.AccessMode(), KdbAccessMarkList);
  // A path without a link step reaches no table: 58 when read, 52 as the
  // target of a running update, no error in a check.
  TKdbCode stepless;
  AppendCodeColumnRefs(stepless, {{1, ColRef}});
  // With a single reference there are no link steps, so the table stays 0 and no accessor is found
  // for it.
  EXPECT_EQ(Eval(stepless).Error, KdbErrorInvalidTable);
  const TKdbCode list = W().Code(stepless).Op(ocAssign).Str(u"x");
  int32_t error = -1;
  FSolver->ExecuteUpdate(list, true, error, nullptr);
  EXPECT_EQ(error, 0);
  FSolver->ExecuteUpdate(list, false, error, nullptr);
  EXPECT_EQ(error, KdbErrorUnknown);
  EXPECT_EQ(Eval(W().Field(1, ColName)).Value.Text, u"Nord");
}

// A method Length(s String) giving the length of the text it was passed.
class TLengthObject : public TEasyObject {
public:
  using TEasyObject::TEasyObject;
  // The class has a single method, so the member number is ignored. The result goes to stack place
  // 0, and the text is read from place 2.
  int32_t CallMember(int32_t, TUserStack& Stack, bool, bool) override {
    Stack.SetInt64(0, int64_t(Stack.Text(2).size()));
    return 0;
  }
};

class TLengthClass : public TEasyObjectClass {
public:
  TLengthClass() : TEasyObjectClass("Laenge", Members(), "") {}
  std::unique_ptr<TEasyObject> CreateObject(uint16_t Session, uint16_t ClassId) override {
    return std::make_unique<TLengthObject>(Session, ClassId);
  }
  static TMemberAttributesList Members() {
    TMemberAttributes length;
    length.Name = "Length";
    length.RequiredCount = 1;
    // The first entry describes the result and the following ones the parameters, so RequiredCount
    // is 1 although there are two entries.
    length.Signature = {TEasyMemberParam{"", KdbVtInteger, 0, 0}, TEasyMemberParam{"s", KdbVtString, 0, 0}};
    return {length};
  }
};

TEST_F(CoreSolverFieldsTest, AMemoPassedByValueArrivesWhole) {
  constexpr uint16_t ColNote = 4;
  const uint16_t cls = RegisterEasyClass(std::make_unique<TLengthClass>());
  ASSERT_GT(cls, 0);
  ASSERT_EQ(AppendRow(*FT, {1, "Nord", 10}), 1);
  TKdbAccessor& t = Default(1);
  ASSERT_EQ(t.GotoRecord(1), 0);
  ASSERT_EQ(t.ModifyRecord(), 0);
  // Longer than 65535, so a length cut to 16 bits would show up as 4464 instead of 70000.
  const std::string note(70000, 'm');
  ASSERT_EQ(t.SetMemo(ColNote, note), 0);
  ASSERT_EQ(t.Post(), 0);
  ASSERT_EQ(t.GotoRecord(1), 0);
  // Length(Note), run for an object of the class.
  const TKdbCode call = W().Op(ocMethod).Op(1).Op(0).Op(ocOpen).Field(1, ColNote).Op(ocClose);
  const int32_t self = FSolver->NewObject(cls);
  TEvaluation e;
  e.Position = 1;
  // Calls Evaluate directly because the object must be passed as the first argument, where Eval
  // passes 0.
  e.Error = FSolver->Evaluate(int16_t(self), call, e.Position, KdbModeExecute, e.Value, e.Level);
  ASSERT_EQ(e.Error, 0);
  EXPECT_EQ(e.Value.VInteger, 70000);
}

TEST_F(CoreSolverFieldsTest, EvaluateOnRecordLeavesTheBufferAsItWas) {
  ASSERT_EQ(AppendRow(*FT, {1, "Nord", 10}), 1);
  TKdbAccessor& t = Default(1);
  ASSERT_EQ(t.GotoRecord(1), 0);
  // A copy, since the buffer itself is what the evaluation might change.
  const std::vector<uint8_t> before(t.GetRecordBuffer().begin(), t.GetRecordBuffer().end());
  TKdbBlobDataList items;
  // Amount is 77 here and 10 in the table, so the result shows which record was read.
  std::vector<uint8_t> other = RowRecord(*FT, {2, "Sued", 77}, items);
  TKdbVariant result;
  uint16_t level = 0;
  EXPECT_EQ(FSolver->EvaluateOnRecord(1, other.data(), result, W().Field(1, ColAmount), level), 0);
  EXPECT_EQ(result.VInteger, 77);
  EXPECT_EQ(std::vector<uint8_t>(t.GetRecordBuffer().begin(), t.GetRecordBuffer().end()), before);
  // The division by zero ends the evaluation early; the buffer has to be restored on that way out
  // as well.
  EXPECT_EQ(FSolver->EvaluateOnRecord(1, other.data(), result,
                                      W().Field(1, ColAmount).Op(ocDiv).Int(0), level),
            KdbErrorDivisionByZero);
  EXPECT_EQ(std::vector<uint8_t>(t.GetRecordBuffer().begin(), t.GetRecordBuffer().end()), before);
  EXPECT_EQ(t.RecNo(), 1);
}

// Assignment lists.  The list Kunde(Name := 'Ost', Amount := 5) as the
// coder writes it: "E", the table, "(", the items, ")".
TKdbCode InsertList(uint8_t Table, const TKdbCode& Items) {
  return W().Op(ocTableNo).Op(Table).Op(ocOpen).Code(Items).Op(ocClose);
}

TEST_F(CoreSolverFieldsTest, InsertionListsAppendOneRecord) {
  const TKdbCode items =
      W().Field(1, ColName).Op(ocAssign).Str(u"Ost").Op(ocComma).Field(1, ColAmount).Op(ocAssign).Int(5);
  TKdbByteSet tables{};
  int32_t error = -1;
  FSolver->ExecuteInsert(InsertList(1, items), true, error, tables, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(FT->GetRecordCount(), 0) << "a check creates nothing";
  // A check must not leave an insertion open on the accessor either.
  EXPECT_EQ(Default(1).State(), KdbStateBrowse);
  // The target table is entered in the set even by a check.
  EXPECT_TRUE(ByteSetContains(tables, 1));
  FSolver->ExecuteInsert(InsertList(1, items), false, error, tables, nullptr);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(FT->GetRecordCount(), 1);
  ASSERT_EQ(Default(1).GotoRecord(1), 0);
  EXPECT_EQ(Eval(W().Field(1, ColName)).Value.Text, u"Ost");
  EXPECT_EQ(Eval(W().Field(1, ColAmount)).Value.VInteger, 5);

  // An empty Detail means that the error text is not compared.
  struct Case {
    TKdbCode Items;
    int32_t Error;
    std::u16string Detail;
  };
  // In turn: no assignment sign, no comma between two items, a text for a number column, and a
  // field of table 2 in a list for table 1.
  const Case cases[] = {
      {W().Field(1, ColName).Str(u"x"), KdbErrorEqualsMissing, u""},
      {W().Field(1, ColName).Op(ocAssign).Str(u"x").Field(1, ColAmount).Op(ocAssign).Int(1), KdbErrorExpected,
       u","},
      {W().Field(1, ColAmount).Op(ocAssign).Str(u"x"), KdbErrorTypeMismatch,
       u"String -> " + AnsiToWide(ColumnTypeName(ctLongInt))},
      {W().Field(2, ColAmount).Op(ocAssign).Int(1), KdbErrorSyntax, u""},
  };
  for (const Case& c : cases) {
    // Cleared so that a detail left by the previous case cannot satisfy this one.
    FSolver->ErrorText.clear();
    FSolver->ExecuteInsert(InsertList(1, c.Items), true, error, tables, nullptr);
    EXPECT_EQ(error, c.Error);
    if (!c.Detail.empty()) {
      EXPECT_EQ(FSolver->ErrorText, c.Detail);
    }
  }
  EXPECT_EQ(FT->GetRecordCount(), 1);
}

TEST_F(CoreSolverFieldsTest, UpdatesOfTheOrderingIndexAreRefused) {
  ASSERT_EQ(AppendRow(*FT, {1, "Nord", 10}), 1);
  TKdbAccessor& t = Default(1);
  const TKdbResult slot = FT->GetIndexNo("ByName");
  ASSERT_GE(slot, 0);
  // T is now read in the order of ByName, so a change of Name could move the current record within
  // the very order being read.
  ASSERT_EQ(t.SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  ASSERT_EQ(t.First(), 0);
  FSolver->RunFlag = true;
  int32_t error = -1;
  FSolver->ExecuteUpdate(W().Field(1, ColName).Op(ocAssign).Str(u"Zed"), false, error, nullptr);
  EXPECT_EQ(error, KdbErrorAccessInvalid);
  // The error text names the index concerned.
  EXPECT_NE(FSolver->ErrorText.find(u"ByName"), std::u16string::npos);
  EXPECT_EQ(Eval(W().Field(1, ColName)).Value.Text, u"Nord");
  // The refusal must not leave the record in an edit.
  EXPECT_EQ(t.State(), KdbStateBrowse);
  // Another column of the same record may change.
  FSolver->ExecuteUpdate(W().Field(1, ColAmount).Op(ocAssign).Int(11), false, error, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Eval(W().Field(1, ColAmount)).Value.VInteger, 11);
  // A link chain that reaches no record is no error in a check; running,
  // it is.
  TKdbCode chain;
  AppendCodeColumnRefs(chain, {{1, ColRef}, {2, ColName}});
  // The first item succeeds and the second fails, as Ref of this record was never set. Amount must
  // therefore still be 11 and not 12 after the run.
  const TKdbCode list = W().Field(1, ColAmount).Op(ocAssign).Int(12).Op(ocComma).Code(chain).Op(ocAssign).Str(u"x");
  FSolver->ExecuteUpdate(list, true, error, nullptr);
  EXPECT_EQ(error, 0);
  FSolver->ExecuteUpdate(list, false, error, nullptr);
  EXPECT_EQ(error, KdbErrorUnknown);
  EXPECT_EQ(Eval(W().Field(1, ColAmount)).Value.VInteger, 11) << "the failed update is cancelled";
}

class CoreSolverReadOnlyTest : public CoreSolverFieldsTest {
protected:
  // Takes away the right to modify and keeps the others, so the test can still append its record.
  uint16_t OtherFlags() const override { return 15 & ~KdbOpenModify; }
};

TEST_F(CoreSolverReadOnlyTest, UpdatesWithoutTheModifyRightAreRefused) {
  ASSERT_EQ(AppendRow(*FOther, {1, "Ost", 10}), 1);
  ASSERT_EQ(Default(2).GotoRecord(1), 0);
  int32_t error = -1;
  FSolver->RunFlag = true;
  FSolver->ExecuteUpdate(W().Field(2, ColAmount).Op(ocAssign).Int(11), false, error, nullptr);
  EXPECT_EQ(error, KdbErrorNoTableWriteRight);
  // The same list passes as a check, so the missing right is reported by a run alone.
  FSolver->ExecuteUpdate(W().Field(2, ColAmount).Op(ocAssign).Int(11), true, error, nullptr);
  EXPECT_EQ(error, 0) << "a check does not lock";
}

// Assignment lists as the coder writes them, on the Kunde table of the
// language's own tests.
class AssignmentListsFromTextTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    // Leaves four records in Kunde, which is why the inserted one is expected as record 5.
    MakeKunde();
  }
};

TEST_F(AssignmentListsFromTextTest, ACompiledInsertionListAppendsOneRecord) {
  TKdbByteSet tables{};
  TKdbCode code;
  int32_t pos = 1;
  // The text names Name before Nr, the reverse of their column order, so the values have to be
  // matched by name and not by place.
  ASSERT_EQ(Coder().Compile(0, 1, pos, u"Kunde(Name := 'Ost', Nr := 5)", tables, code, FSession->GetOpenRelationSet()),
            0);
  // In ASCII, 45 is the letter E and 28 the opening bracket, with table number 1 between them.
  ASSERT_EQ(ToHex(code.substr(0, 3)), "45 01 28");
  ASSERT_EQ(uint8_t(code.back()), ocClose);
  int32_t error = -1;
  TKdbByteSet target{};
  FSolver->ExecuteInsert(code, false, error, target, nullptr);
  ASSERT_EQ(error, 0) << FSession->Services().GetErrorMessage();
  TKdbAccessor& kunde = *FSession->GetAccessor(1);
  ASSERT_EQ(kunde.GetRecordCount(), 5);
  ASSERT_EQ(kunde.GotoRecord(5), 0);
  TKdbVariant value;
  ASSERT_EQ(kunde.GetFieldAsVariant(2, value), 0);
  EXPECT_EQ(value.Text, u"Ost");
  ASSERT_EQ(kunde.GetFieldAsVariant(1, value), 0);
  EXPECT_EQ(value.VInteger, 5);
}

TEST_F(AssignmentListsFromTextTest, ATextForADateColumnIsATypeMismatch) {
  // Termin gets table number 2, which the code below uses directly.
  ASSERT_EQ(AddTable("Termin", 5, {{"Tag", ctDate, 0, 0, ""}}), 2);
  // A field assignment, and the same as an item of an insertion list.
  TEvaluation e;
  e.Position = 1;
  // Termin has no record at this point; the mismatch is found before one would be needed.
  e.Error = FSolver->Evaluate(0, W().Field(2, 1).Op(ocAssign).Str(u"x"), e.Position, KdbModeExecute, e.Value, e.Level);
  EXPECT_EQ(e.Error, KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> Date");
  int32_t error = -1;
  TKdbByteSet target{};
  // Cleared so that the second comparison cannot pass on the text left by the first.
  FSolver->ErrorText.clear();
  FSolver->ExecuteInsert(InsertList(2, W().Field(2, 1).Op(ocAssign).Str(u"x")), true, error, target, nullptr);
  EXPECT_EQ(error, KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> Date");
  // The message joins the general text of the error with the detail. It is kept in the ANSI code
  // page, so the expected literal with its umlaut is converted before comparing.
  EXPECT_EQ(FSession->Services().GetErrorMessage(), Utf8ToAnsi("Typen stimmen nicht überein: String -> Date"));
}

}  // namespace
