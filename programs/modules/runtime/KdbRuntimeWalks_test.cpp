/*
 * Runs modules and jobs that loop over table records with "sub" and checks which records are
 * visited, in what order, and what a walk leaves behind. The fixture builds two linked tables. A
 * test then either compiles and runs a module and reads its variables, or runs a job and compares
 * the text it printed. Both ways share one compiler and one session, so table changes, breakpoints
 * and callbacks carry over from one run to the next within a test. Several tests break a walk off
 * by an error and then check that read locks are back at zero and the engine stack is back at its
 * mark.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbStack.h"
#include "foundation/KdbVariant.h"
#include "programs/modules/compiler/KdbModuleOpcodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// Kunde (Meier/Bonn, Schulz/Köln, Adler/Bonn, Zander/Aachen; index ByName)
// and its orders in Auftrag (Meier 50, 150, 20; Adler 200), linked by
// customer number, walked on the real SQL engine.
class RecordWalkTest : public JobRunTest {
protected:
  // An ASSERT that fails in the base SetUp leaves just that function, so the failure has to be
  // asked for here before FSession is used.
  void SetUp() override {
    JobRunTest::SetUp();
    if (HasFatalFailure()) return;
    MakeKunde({{false, "ByName", "Name"}});
    ASSERT_EQ(AddTable("Auftrag", 5, {{"KNr", ctLongInt, 0, 0, ""}, {"Betrag", ctLongInt, 0, 0, ""}},
                       {{false, "ByKNr", "KNr,Betrag"}}),
              2);
    TKdbAccessor& orders = *FSession->GetAccessor(2);
    // Customers 2 and 4 (Schulz, Zander) get no orders, so their sub-reports must come out empty.
    // Meier's amounts are entered as 50, 150, 20, which is not the 20, 50, 150 order of index
    // ByKNr; the expected output can therefore tell index order from entry order.
    const std::vector<std::pair<int64_t, int64_t>> rows = {{1, 50}, {1, 150}, {3, 200}, {1, 20}};
    for (const auto& [customer, amount] : rows) {
      ASSERT_EQ(orders.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetInt(v, false, customer);
      ASSERT_EQ(orders.SetFieldAsVariant(1, v), 0);
      KdbVarSetInt(v, false, amount);
      ASSERT_EQ(orders.SetFieldAsVariant(2, v), 0);
      ASSERT_EQ(orders.Post(), 0);
    }
    // Without this link a plain ".sub" in a job would have nothing that ties the orders to the
    // customer being printed.
    ASSERT_EQ(FSession->LinkModel().AddLinkItem(u"$Kunde[Nr]=$Auftrag[KNr]", false), 0) << Message();
    FSession->Context().SetCurrentTable(1);
  }
  // Compiles Source as a module: "" or the error.
  std::string CompileModule(const std::vector<std::string>& Source) {
    // The lines are kept in the fixture, so they outlive this call. The empty last argument means
    // that no program file is written; tests that need one pass a path there.
    FSource = Lines(Source);
    if (FCompiler->CompileDirect(FSource, "walk.mod", false, {}, "") == 0) return {};
    return std::to_string(FCompiler->ErrorCode()) + " '" + FCompiler->ErrorText() + "'";
  }
  // Runs the compiled module in a host's context: 0 or the negated error.
  int32_t RunModule() {
    auto context = HostContext(1);
    // The pointer is taken before the move, since the local smart pointer is empty afterwards.
    // FContext only borrows: the compiler owns the context from here on.
    FContext = context.get();
    FCompiler->SetContext(std::move(context));
    TKdbVariant result;
    return FCompiler->RunByteCode(0, 1, result, TKdbByteSet{});
  }
  // An unknown name fails the test but does not stop it: the caller gets an empty variant and no
  // variable number 0 is looked up.
  TKdbVariant Value(const std::string& Name) {
    TKdbVariant value;
    const int32_t number = Variables().FindVariable(Name);
    EXPECT_NE(number, 0) << Name;
    if (number != 0) Variables().GetVariableAt(number)->GetValue(value);
    return value;
  }
  std::string Text(const std::string& Name) { return WideToAnsi(Value(Name).Text); }
  int64_t Int(const std::string& Name) { return Value(Name).VInteger; }

  // The job of Texts over Kunde run into a text file: the file's lines
  // joined by "|", then " -> " and the run's result when it is not 0.
  std::string Job(const std::vector<std::string>& Texts) {
    // Lines are split at CR LF, and a last line without one is still taken: end becomes the text's
    // size, and start = end + 2 then ends the loop. The "|" is added once something has been
    // collected, so empty lines at the start leave no trace, while one in the middle shows as
    // "||".
    int32_t result = 0;
    const std::string text = RunJobToFile(Texts, result);
    std::string lines;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      if (!lines.empty()) lines += "|";
      lines += text.substr(start, end - start);
      start = end + 2;
    }
    if (result != 0) lines += " -> " + std::to_string(result) + " '" + FCompiler->ErrorText() + "'";
    return lines;
  }

  TLineList FSource;
  TKdbDbContext* FContext = nullptr;
};

// The cases run in order on the same tables, and the last three build on each other: "Neu" is
// appended, then gets Ort "Berlin" with the other records, and is still there in the final case. A
// case added or moved near the end changes what the later ones print.
TEST_F(RecordWalkTest, JobsWalkTheRecordsAndTheirLinkedRecords) {
  // Twenty clauses that exclude nobody, then one that excludes Schulz.
  const std::vector<std::string> longSelection = {
      ".report", ".prolog", ".dim s: String", ".dim i: Integer", ".while i < 20",
      ".do s := s + 'Nr <> ' + Str(100 + i) + ' and '", ".do i := i + 1", ".end", ".do s := s + 'Nr <> 2'",
      ".selection _s", ".data", "$Name"};
  // The long selection is 20 clauses of 14 characters ("Nr <> 100 and " up to 119) plus the 7 of
  // "Nr <> 2", 287 in all and so past the 255 a short string can hold. If it were cut there, the
  // clause against Schulz would be lost and he would be printed.
  struct TCase {
    const char* Name;
    std::vector<std::string> Job;
    std::string Output;
  };
  // A condition on a sub-report narrows the link and does not replace it: "> 100" gives 150 under
  // Meier and 200 under Adler. An error in the prolog leaves no output, while one in the data
  // section keeps what was already printed, as in "Meier -> 44".
  const std::vector<TCase> cases = {
      {"nested", {".report", ".data", "$Name", ".sub", "- $(Auftrag.Betrag)", ".endsub"},
       "Meier|- 20|- 50|- 150|Schulz|Adler|- 200|Zander"},
      {"nested with a condition",
       {".report", ".data", "$Name", ".sub Auftrag.Betrag > 100", "- $(Auftrag.Betrag)", ".endsub"},
       "Meier|- 150|Schulz|Adler|- 200|Zander"},
      {"nested with a condition known at run time",
       {".report", ".data", "$Name", ".sub _'Auftrag.Betrag < ' + Str(100)", "- $(Auftrag.Betrag)", ".endsub"},
       "Meier|- 20|- 50|Schulz|Adler|Zander"},
      {"nested and sorted", {".report", ".data", "$Name", ".sub", "- $(Auftrag.Betrag)", ".endsub -Betrag"},
       "Meier|- 150|- 50|- 20|Schulz|Adler|- 200|Zander"},
      {"a selection longer than a short string", longSelection, "Meier|Adler|Zander"},
      {"a selection that is no condition", {".report", ".prolog", ".selection _'Nr +'", ".data", "$Name"},
       " -> 41 'Nr +'"},
      {"an index as the order", {".report", ".prolog", ".setaccess ByName", ".data", "$Name"},
       "Adler|Meier|Schulz|Zander"},
      {"record order again", {".report", ".prolog", ".setaccess ByName", ".setaccess nummer", ".data", "$Name"},
       "Meier|Schulz|Adler|Zander"},
      {"an unknown order", {".report", ".prolog", ".setaccess Nix", ".data", "$Name"}, " -> 36 'Nix'"},
      {"a key range", {".report", ".prolog", ".setaccess ByName", ".filter A/N", ".data", "$Name"}, "Adler|Meier"},
      {"the index of a sort order", {".report", ".prolog", ".sortby Name", ".data", "$Name"},
       "Adler|Meier|Schulz|Zander"},
      {"a sort order without index", {".report", ".prolog", ".sortby Ort", ".data", "$Name"}, " -> 9999 ''"},
      {"a condition that is no text", {".report", ".data", "$Name", ".sub _Auftrag.Betrag", "x", ".endsub"},
       "Meier -> 44 'Integer->String'"},
      {"a record appended", {".report", ".prolog", ".append Kunde(Name := 'Neu')", ".data", "$Name"},
       "Meier|Schulz|Adler|Zander|Neu"},
      {"records replaced", {".report", ".data", ".replace Kunde(Ort := 'Berlin')", "$Name $Ort"},
       "Meier Berlin|Schulz Berlin|Adler Berlin|Zander Berlin|Neu Berlin"},
      {"the replaced records kept", {".report", ".data", "$Ort"}, "Berlin|Berlin|Berlin|Berlin|Berlin"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Job(c.Job), c.Output);
    // Checked after the failing cases too: a walk that ends by an error must give back its read
    // locks just like one that reaches its end.
    for (int16_t t : {1, 2}) EXPECT_EQ(FSession->GetRelation(t)->GetReadLockCount(), 0) << "table " << t;
  }
}

// Modules walk without a print-out: sorted at the top level; a sub-report
// over no table runs nothing; exit in a body leaves the walk, not the
// module.
TEST_F(RecordWalkTest, ModulesWalkSortedAndExitLeavesOnlyTheWalk) {
  ASSERT_EQ(CompileModule({"dim s: String", "dim n: Integer", "sub Kunde.Nr > 1", "s := s + Kunde.Name + ','",
                           "endsub Name", "sub", "n := n + 1", "if n = 2", "exit", "end", "endsub", "sub Kunde.Nr > 0",
                           "n := n + 1", "if n = 2", "exit", "end", "endsub", "s := s + 'Ende'"}),
            "");
  EXPECT_EQ(RunModule(), 0) << FCompiler->ErrorText();
  // The condition Nr > 1 leaves Schulz, Adler and Zander, and "endsub Name" sorts them. In the
  // last walk n reaches 2 at the second record and exit leaves the loop; "Ende" is still appended,
  // which shows that the module itself went on.
  EXPECT_EQ(Text("s"), "Adler,Schulz,Zander,Ende");
  EXPECT_EQ(Int("n"), 2);
  EXPECT_EQ(FCompiler->StopFlag(), 0);
}

// Appending runs only in a run: a dry run, whose solver only checks, leaves
// the table as it was.
TEST_F(RecordWalkTest, AppendsChangeTheTableOnlyInARun) {
  FSource = Lines({".report", ".prolog", ".append Kunde(Name := 'Neu')", ".data", "$Name"});
  ASSERT_EQ(FCompiler->CompileDirect(FSource, "liste.job", true, {}, ""), 0) << FCompiler->ErrorText();
  // The code is entered at the prolog's position, where the append stands, and not at position 1
  // as RunModule does.
  const int32_t prolog = FCompiler->EntryPoint(KdbSectionProlog);
  ASSERT_GT(prolog, 0);
  TKdbAccessor& customers = *FSession->GetAccessor(1);
  const TKdbResult before = customers.GetRecordCount();
  ASSERT_EQ(before, 4);
  // The dry run has to come first. The real run leaves a fifth record behind, so in the other
  // order the dry run would be compared with 4 and find 5.
  for (const bool run : {false, true}) {
    FCompiler->Solver()->RunFlag = run;
    auto context = HostContext(1);
    FCompiler->SetContext(std::move(context));
    TKdbVariant result;
    EXPECT_EQ(FCompiler->RunByteCode(0, prolog, result, TKdbByteSet{}), 0) << FCompiler->ErrorText();
    EXPECT_EQ(customers.GetRecordCount(), run ? before + 1 : before) << run;
  }
}

// Opcode 25 compiles the text register in place as a condition.
TEST_F(RecordWalkTest, TheTextRegisterCompilesAsACondition) {
  // The first pair names its type because the element type of the braced list is deduced from it.
  // "Nix" is no known field, so its condition fails with 50, returned negated.
  for (const auto& [text, expected] : {std::pair<std::string, int32_t>{"Nr > 1", 0}, {"Nix > 1", -50}}) {
    SCOPED_TRACE(text);
    // Clears the code of the round before, so that the bytes emitted next begin at position 1,
    // where RunModule starts.
    FCompiler->FreeCode();
    ASSERT_TRUE(FCompiler->EmitCode(KdbMopText, text) && FCompiler->EmitByte(KdbMopCompileCondition) &&
                FCompiler->EmitByte(KdbMopEnd));
    EXPECT_EQ(RunModule(), expected);
  }
}

// Sub-reports nested without end: 99, every walk gives back its locks and
// positions, and the process lives on.
TEST_F(RecordWalkTest, EndlessNestingEndsWith99AndGivesBackTheLocks) {
  ASSERT_EQ(CompileModule({"procedure R", "sub Kunde.Nr > 0", "R", "endsub", "endproc", "R"}), "");
  TKdbStack& stack = FSession->Services().Stack();
  // The mark is taken before the run and compared afterwards; nested walks that left anything on
  // the engine stack would move it.
  TKdbStackNode* mark = stack.Mark();
  EXPECT_EQ(RunModule(), -99);
  EXPECT_EQ(stack.Mark(), mark);
  for (int16_t t : {1, 2}) EXPECT_EQ(FSession->GetRelation(t)->GetReadLockCount(), 0) << "table " << t;
  // The nested walks all moved through Kunde, so the host's accessor must be put back on its
  // record as they unwind.
  EXPECT_EQ(FContext->GetAccessor(1)->RecNo(), 1);
}

// A program compiled where Auftrag is open runs in a session without it.
TEST_F(RecordWalkTest, ASubReportOverATableOfAnotherSessionGives58) {
  const std::string program = FDir / "auftrag.prg";
  FSource = Lines({"dim n: Integer", "sub Auftrag.Betrag > 0", "n := n + 1", "endsub", "n := 100"});
  ASSERT_EQ(FCompiler->CompileDirect(FSource, "auftrag.mod", false, {}, program), 0) << FCompiler->ErrorText();
  TKdbLocalSession* other = OpenFolderDatabase("zwei");
  ASSERT_TRUE(other);
  // A second compiler bound to the other session loads the file. The table number in the program
  // was valid where it was compiled, but has no open table here, which shows when the walk starts
  // and not at loading.
  TKdbCompiler compiler(other->GetSessionNo());
  ASSERT_EQ(compiler.LoadProgram(program), 0);
  TKdbVariant result;
  EXPECT_EQ(compiler.RunByteCode(0, 1, result, TKdbByteSet{}), -58);
  EXPECT_TRUE(other->CancelFlag());
}

// A record whose end or condition leaves the code, or whose end lies
// before its body, makes the file unreadable; the intact file loads.
TEST_F(RecordWalkTest, ProgramFilesWithABrokenSubReportRecordDoNotLoad) {
  const std::string program = FDir / "sub.prg";
  FSource = Lines({"sub Kunde.Nr > 1", "endsub"});
  ASSERT_EQ(FCompiler->CompileDirect(FSource, "sub.mod", false, {}, program), 0) << FCompiler->ErrorText();
  const std::string code(FCompiler->Code());
  ASSERT_EQ(uint8_t(code[0]), KdbMopSubReport);
  const std::string intact = ReadFile(program);
  // The code forms the last bytes of the program file, and the record follows the one-byte opcode.
  // With a file of 500 bytes and 40 bytes of code, the opcode is at offset 460 and the record at
  // 461.
  const size_t record = intact.size() - code.size() + 1;
  struct TCase {
    const char* Name;
    size_t Offset;
    std::string Bytes;
  };
  // The explicit lengths keep the zero bytes; built from the bare literal, a string would end
  // before the first of them and patch just part of the field.
  const TCase cases[] = {
      {"end behind the code", KdbSubEndPos, std::string("\xff\x7f\x00\x00", 4)},
      {"end before the body", KdbSubEndPos, std::string("\x02\x00\x00\x00", 4)},
      {"condition past the code", KdbSubCondition, std::string("\xff", 1)},
  };
  const std::string broken = FDir / "broken.prg";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = intact;
    // Replaces as many bytes as it removes, so the file keeps its size and the rest of its
    // content, and the patched field alone can be the reason for the refusal.
    bytes.replace(record + c.Offset, c.Bytes.size(), c.Bytes);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before LoadProgram opens it.
    std::ofstream(broken, std::ios::binary) << bytes;
    EXPECT_EQ(FCompiler->LoadProgram(broken), -2);
  }
  ASSERT_EQ(FCompiler->LoadProgram(program), 0);
  FCompiler->UnloadProgram();
}

// An exception inside a walk's body: -123 with its message, the engine
// stack at its mark and every lock given back; the next run prints as
// before.
TEST_F(RecordWalkTest, AnExceptionInAWalkEndsTheJobWith123) {
  // Pauses need the line markers that are compiled in with debug information; without them the
  // breakpoint would never be reached.
  FCompiler->SetDebugInfo(1);
  const std::vector<std::string> job = {".report", ".data", "$Name", ".sub", "- $(Auftrag.Betrag)", ".endsub"};
  ASSERT_EQ(Job(job), "Meier|- 20|- 50|- 150|Schulz|Adler|- 200|Zander");
  ASSERT_EQ(FCompiler->AddBreakpoint("liste.job", 5), 0);
  int32_t pauses = 0;
  FCompiler->SetDebuggerCallback([&](bool Paused) {
    // The first pause, at order 20, is continued and its line printed. The second, at order 50,
    // throws before DebugContinue, so the output ends after "- 20". Calls with Paused false are
    // not counted.
    if (Paused && ++pauses == 2) throw Exception(std::string("Bumm"));
    FCompiler->DebugContinue();
  });
  TKdbStack& stack = FSession->Services().Stack();
  TKdbStackNode* mark = stack.Mark();
  EXPECT_EQ(Job(job), "Meier|- 20 -> -123 'Bumm'");
  EXPECT_EQ(FCompiler->FirstError().Code, 123);
  EXPECT_EQ(stack.Mark(), mark);
  for (int16_t t : {1, 2}) EXPECT_EQ(FSession->GetRelation(t)->GetReadLockCount(), 0) << "table " << t;
  // The callback refers to the local counter, so it must not outlive this test. The breakpoint
  // stays set, but without a callback it does not pause, and the last run goes through.
  FCompiler->SetDebuggerCallback(nullptr);
  EXPECT_EQ(Job(job), "Meier|- 20|- 50|- 150|Schulz|Adler|- 200|Zander");
}

// AbortProgram asked while a walk is paused ends the job with 114 at the
// next opcode.
TEST_F(RecordWalkTest, AbortProgramInAWalkEndsTheJobWith114) {
  FCompiler->SetDebugInfo(1);
  const std::vector<std::string> job = {".report", ".data", "$Name"};
  ASSERT_EQ(Job(job), "Meier|Schulz|Adler|Zander");
  ASSERT_EQ(FCompiler->AddBreakpoint("liste.job", 3), 0);
  int32_t pauses = 0;
  FCompiler->SetDebuggerCallback([&](bool Paused) {
    // DebugContinue still follows the abort, because the run has to leave the pause to reach the
    // opcode where it stops. The second pause is at Schulz, before his name is printed, so the
    // output holds Meier alone.
    if (Paused && ++pauses == 2) FCompiler->AbortProgram();
    FCompiler->DebugContinue();
  });
  // The abort is reported as a positive 114, unlike the exception in the test above, whose code
  // comes back negated as -123.
  EXPECT_EQ(Job(job), "Meier -> 114 ''");
  for (int16_t t : {1, 2}) EXPECT_EQ(FSession->GetRelation(t)->GetReadLockCount(), 0) << "table " << t;
  FCompiler->SetDebuggerCallback(nullptr);
}

}  // namespace
