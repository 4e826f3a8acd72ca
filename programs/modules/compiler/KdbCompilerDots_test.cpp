#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/RecordingRenderer.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// A compiler on a session with the real language core; its print-out lays
// out pages on the recording renderer (characters of 10 by 20).
class CompilerDotsTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    if (HasFatalFailure()) return;
    FCompiler->InstallCallbacks();
  }

  // A page of 800 by 400 device units, known to the print-out, printing.
  void LayOutPage() {
    TKdbPrintOut& out = FCompiler->PrintOut();
    WritePageSetting(out.PageSettings(), TKdbPageField::PageWidth, 800);
    WritePageSetting(out.PageSettings(), TKdbPageField::PageHeight, 400);
    out.Layout(0);
    if (out.OutputDepth() == 0) out.BeginPrinting();
  }
  int32_t Apply(const std::string& Line, bool CompileMode) {
    int32_t pos = 1;
    return FCompiler->ApplyDotCommands(nullptr, nullptr, CompileMode, pos, Line);
  }
  int32_t Report(TKdbReportField Field) { return ReadReportSetting(FCompiler->PrintOut().ReportBlock(), Field); }
  int64_t PageVariable() {
    auto* page = dynamic_cast<TKdbSingleVariable*>(Variables().GetGlobalVariable(KdbSysVarPage));
    return page && page->Value() ? page->Value()->VInteger : -1;
  }

  TRecordingRenderer FRenderer;
};

// Each command applied alone while compiling and while running, then read
// back by its code.  Settings stored with the module act in both modes;
// PL and PW and the run-time flags only when the line runs.
TEST_F(CompilerDotsTest, EachCommandActsInItsModesAndReadsBack) {
  struct TCase {
    const char* Line;
    int32_t Compiled;  // GetDotSetting after compile mode
    int32_t Ran;       // after run mode
  } cases[] = {
      {".MT 3", 3, 3},     {".PO 4", 4, 4},     {".MR 5", 5, 5},     {".MB 6", 6, 6},
      {".FF 1", 1, 1},     {".GP 1", 1, 1},     {".HE 1", 1, 1},     {".DE 1", 1, 1},
      {".DE", 0, 0},       {".RW 300", 44, 44}, {".EC 1", 1, 1},     {".AK 1", 1, 1},
      {".SV 1", 1, 1},     {".MM 10", 10, 10},  {".PL 15", 0, 300},  {".PW 70", 0, 700},
      {".GC 0", 1, 0},     {".PS 1", 0, 1},     {".HF 0", 1, 0},     {".FL 0", 1, 0},
      {".NB 1", 0, 1},     {".NB 0", 0, 0},     {".PA", 0, 0},       {".df 3", 0, 0},
      {"  .  mt7", 7, 7},  {".MTop 2", 2, 2},   {".MT 70000", 7000, 7000},
  };
  for (const TCase& c : cases) {
    for (const bool compileMode : {true, false}) {
      FCompiler->ResetRunState(false);
      FSolver->SetReportErrors(false);
      FSolver->SetStrictTyping(false);
      FSession->Services().SetLooseColumnNames(false);
      FSession->SetUserBreakPermitted(true);
      if (!compileMode) LayOutPage();
      EXPECT_EQ(Apply(c.Line, compileMode), 0) << c.Line;
      const std::string word = std::string(c.Line).substr(std::string(c.Line).find('.') + 1);
      EXPECT_EQ(FCompiler->GetDotSetting(c.Line), compileMode ? c.Compiled : c.Ran)
          << c.Line << (compileMode ? " compiled" : " ran");
      EXPECT_EQ(FCompiler->GetDotSetting(word), compileMode ? c.Compiled : c.Ran) << word << " without its dot";
    }
  }
}

TEST_F(CompilerDotsTest, CompileStateCommandsActInBothModesAndRunCommandsOnlyWhenRunning) {
  for (const bool compileMode : {true, false}) {
    SCOPED_TRACE(compileMode ? "compile mode" : "run mode");
    FCompiler->ResetRunState(false);
    LayOutPage();
    FSession->SetUserBreakPermitted(true);
    // Nothing after ST is applied when it runs.
    ASSERT_EQ(Apply(".HT 1, PN 7, NL, NB 1, ST, MT 9", compileMode), 0);
    EXPECT_EQ(FCompiler->GetDotSetting("MT"), compileMode ? 9 : 0);
    EXPECT_EQ(FCompiler->TagConversion(), 1);
    EXPECT_EQ(PageVariable(), 7);
    EXPECT_EQ(Report(TKdbReportField::LineOpen), compileMode ? 1 : 0);
    EXPECT_EQ(FSession->AbortRequested(), !compileMode);
    EXPECT_EQ(FSession->CancelFlag(), !compileMode);
    EXPECT_EQ(FSession->UserBreakPermitted(), compileMode);
  }
}

// PA always asks for a new page when it runs; CP only when fewer lines
// than its number remain.  While compiling neither does anything.
TEST_F(CompilerDotsTest, PageAdvancesGoToThePageBreakHandlerWhenTheLineRuns) {
  int32_t breaks = 0;
  FCompiler->PrintOut().SetPageBreakHandler([&] { ++breaks; });
  LayOutPage();  // 20 lines of 20 units
  TKdbPrintOut& out = FCompiler->PrintOut();
  WriteReportSetting(out.ReportBlock(), TKdbReportField::RepeatCount, 3);
  WriteReportSetting(out.ReportBlock(), TKdbReportField::PageStarted, 1);
  out.GotoLine(17);

  EXPECT_EQ(Apply(".PA, CP 5", true), 0);
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(Report(TKdbReportField::PageStarted), 1);

  EXPECT_EQ(Apply(".PA", false), 0);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(Report(TKdbReportField::PageStarted), 0);
  EXPECT_EQ(Report(TKdbReportField::RepeatCounter), 3);

  EXPECT_EQ(Apply(".CP 2", false), 0);  // lines 17 and 18 fit
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(Apply(".CP 5", false), 0);
  EXPECT_EQ(breaks, 2);
}

TEST_F(CompilerDotsTest, AnUnknownCommandIsRefusedWithItsWordAndEndsTheLine) {
  struct TCase {
    const char* Line;
    const char* Word;
  } cases[] = {{".X 1", "X"}, {".QQ 1", "QQ"}, {".MT 3, QQ 1, PO 4", "QQ"}, {".M", "M"}, {".5", ""}};
  for (const TCase& c : cases) {
    FCompiler->ResetRunState(false);
    FCompiler->ClearError();
    EXPECT_EQ(Apply(c.Line, false), KdbErrorCommandNotAllowed) << c.Line;
    EXPECT_EQ(FCompiler->ErrorCode(), KdbErrorCommandNotAllowed);
    EXPECT_EQ(FCompiler->ErrorText(), c.Word) << c.Line;
    EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorCommandNotAllowed);
  }
  // What came before the unknown word was applied, nothing after it.
  EXPECT_EQ(FCompiler->GetDotSetting("MT"), 0);
  FCompiler->ResetRunState(false);
  Apply(".MT 3, QQ 1, PO 4", true);
  EXPECT_EQ(FCompiler->GetDotSetting("MT"), 3);
  EXPECT_EQ(FCompiler->GetDotSetting("PO"), 0);
  EXPECT_EQ(FCompiler->GetDotSetting("QQ"), 0);
}

// A row of VL commands records rule columns at the last column, each the
// next one a character step and N units further (unit 0: ten device units
// a character); EV draws them.
TEST_F(CompilerDotsTest, VerticalRuleColumnsAreLaidDownInARow) {
  LayOutPage();
  ASSERT_EQ(Apply(".DX 10, DY 8, VL 5, VL 5", false), 0);
  const auto& columns = FCompiler->PrintOut().ColumnPositions();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].X, 5);
  EXPECT_EQ(columns[1].X, 65);
  EXPECT_EQ(FCompiler->PrintOut().LastColumn(), 120);
  EXPECT_EQ(FCompiler->PrintOut().Geometry().X, 0);  // the print position came back
  FRenderer.Clear();
  ASSERT_EQ(Apply(".EV", false), 0);
  EXPECT_EQ(FRenderer.CallsOf("LineTo").size(), 2u);
}

TEST_F(CompilerDotsTest, TagsBecomePrintFunctions) {
  struct TCase {
    const char* Line;
    const char* Converted;
  } cases[] = {
      {"<b>x</b>", "$(bold(1))x$(bold(0))"},
      {"<i>y</i> z", "$(italic(1))y$(italic(0)) z"},
      {"<h1>Titel</h1>", "$(@h1)Titel$(@n1)"},
      {"<B>", "$(@B)"},
      {"a < b und c <> d", "a < b und c <> d"},
      {"a <<b>", "a <$(bold(1))"},
      {"<abcdefghijklmnopqrstu>", "<abcdefghijklmnopqrstu>"},  // 21 characters: no tag
      {"<abcdefghijklmnopqrst>", "$(@abcdefghijklmnopqrst)"},
      {"offen <b", "offen <b"},
  };
  for (const TCase& c : cases) {
    std::string line = c.Line;
    EXPECT_EQ(FCompiler->ConvertTags(line), 0) << c.Line;
    EXPECT_EQ(line, c.Converted);
  }
  // A closing tag goes back to the current style.
  FCompiler->PrintOut().SelectStyle(u"f2", false);
  std::string line = "</h1>";
  EXPECT_EQ(FCompiler->ConvertTags(line), 0);
  EXPECT_EQ(line, "$(@f2)");
}

TEST_F(CompilerDotsTest, ALineThatTagsMakeLongerThan255CharactersIsRefused) {
  // 250 characters with five bold tags grow by 35 characters.
  std::string line;
  for (int i = 0; i < 5; ++i) line += "<b>" + std::string(47, 'x');
  ASSERT_EQ(line.size(), 250u);
  const std::string before = line;
  EXPECT_EQ(FCompiler->ConvertTags(line), KdbErrorTextTooLong);
  EXPECT_EQ(line, before);
  // Exactly 255 after conversion passes.
  line = "<b>" + std::string(245, 'x');
  EXPECT_EQ(FCompiler->ConvertTags(line), 0);
  EXPECT_EQ(line.size(), 255u);
}

class CompilerRelationsTest : public CompilerDotsTest {
protected:
  void SetUp() override {
    CompilerDotsTest::SetUp();
    MakeKunde();
    ASSERT_EQ(AddTable("Auftrag", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"KdNr", ctLongInt, 0, 0, ""}}), 2);
  }
  TKdbByteSet Active() const { return FSession->LinkModel().ActiveTables(); }
  static TKdbByteSet Set(std::initializer_list<int32_t> Handles) {
    TKdbByteSet set{};
    for (const int32_t h : Handles) ByteSetInclude(set, h);
    return set;
  }
};

TEST_F(CompilerRelationsTest, TableNamesBecomeTheActiveTables) {
  EXPECT_EQ(FCompiler->SetRelations("Kunde", false), 0);
  EXPECT_EQ(Active(), Set({1}));
  EXPECT_EQ(FCompiler->SetRelations(" Kunde ,Auftrag ", true), 0);
  EXPECT_EQ(Active(), Set({1, 2}));
  EXPECT_EQ(FCompiler->SetRelations("", true), 0);
  EXPECT_EQ(Active(), Set({}));
}

// An alias opens a virtual relation over the table, known to the
// compiler's context; the next links close it again.
TEST_F(CompilerRelationsTest, AnAliasOpensAVirtualRelationUntilTheNextLinks) {
  EXPECT_EQ(FCompiler->SetRelations("Kunde, K2=Kunde", false), 0);
  const int32_t alias = FSession->FindRelationNo("K2");
  ASSERT_GT(alias, 2);
  EXPECT_EQ(Active(), Set({1, alias}));
  ASSERT_NE(FCompiler->DbContext(), nullptr);
  EXPECT_NE(FCompiler->DbContext()->GetAccessor(alias), nullptr);
  EXPECT_EQ(FCompiler->SetRelations("Auftrag", false), 0);
  EXPECT_EQ(FSession->FindRelationNo("K2"), 0);
  EXPECT_EQ(FCompiler->DbContext()->GetAccessor(alias), nullptr);
}

TEST_F(CompilerRelationsTest, BadItemsAreReportedWithTheTextAndPosition) {
  struct TCase {
    const char* Text;
    int32_t Error;
    int32_t Position;
  } cases[] = {
      {"Kunde, Nirgends", KdbErrorInvalidTable, 16},
      {"K=Nirgends", KdbErrorInvalidTable, 11},
      {",Kunde", KdbErrorIncomplete, 1},
      {"Kunde;Auftrag", KdbErrorIncomplete, 6},
      {"Kunde,", KdbErrorIncomplete, 7},
      {"Kunde, ,Auftrag", KdbErrorIncomplete, 8},
  };
  for (const TCase& c : cases) {
    FSession->Services().ClearError();
    EXPECT_EQ(FCompiler->SetRelations(c.Text, true), -c.Error) << c.Text;
    EXPECT_EQ(FSession->Services().ErrorCode(), -c.Error) << c.Text;
    EXPECT_EQ(FSession->Services().ErrorSource(), c.Text);
    EXPECT_EQ(FSession->Services().ErrorPos(), c.Position) << c.Text;
  }
}

TEST_F(CompilerRelationsTest, ADollarItemIsACountedLinkItem) {
  TKdbAdlModel& model = FSession->LinkModel();
  const int32_t before = model.GetLinkItemCount(true);
  EXPECT_EQ(FCompiler->SetRelations("$Kunde[Nr]=$Auftrag[KdNr], Auftrag", true), 0);
  EXPECT_EQ(model.GetLinkItemCount(true), before + 1);
  EXPECT_EQ(Active(), Set({2}));
}

TEST_F(CompilerDotsTest, TheRunStateIsResetAndComesBack) {
  FCompiler->SetTagConversion(1);
  FSolver->SetStrictTyping(true);
  FSession->SetCancelFlag(true);
  ASSERT_EQ(Apply(".PN 4, GP 1", true), 0);
  FCompiler->ResetRunState(true);
  EXPECT_EQ(FCompiler->TagConversion(), 0);
  EXPECT_FALSE(FSolver->IsStrictTyping());
  EXPECT_FALSE(FSession->CancelFlag());
  EXPECT_EQ(PageVariable(), 0);
  EXPECT_EQ(FCompiler->GetDotSetting("GP"), 0);
  EXPECT_EQ(FCompiler->GetDotSetting("GC"), 1);
  EXPECT_EQ(FCompiler->PrintOut().Styles().size(), 6u);
  FCompiler->EndRunState(true);
  EXPECT_EQ(FCompiler->TagConversion(), 1);
  EXPECT_TRUE(FSolver->IsStrictTyping());
}

}  // namespace

namespace {

// Jobs compiled whole by CompileDirect.
class DotLineTest : public CompilerDotsTest {
protected:
  int32_t CompileJob(const std::vector<std::string>& Source) {
    FSource = Lines(Source);
    return FCompiler->CompileDirect(FSource, "test.job", true, {}, "");
  }
  std::string FirstError() const {
    const TKdbFirstError& first = FCompiler->FirstError();
    return std::to_string(first.Code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(first.Line) + ":" +
           std::to_string(first.Column);
  }

  TLineList FSource;
};

// A dot line is applied while compiling and kept to run again: opcode 9
// with the line and 19, led by 27 when it switched line mode on.
TEST_F(DotLineTest, ADotLineIsAppliedAndKeptForItsRun) {
  ASSERT_EQ(CompileJob({".AB 1", ".AB 0, MT 3", ".PL 60"}), 0) << FirstError();
  EXPECT_EQ(Listing(), "9 '.AB 1', 19, 27, 9 '.AB 0, MT 3', 19, 9 '.PL 60', 19, 2");
  // The module keeps what the page layout holds after compiling.
  const TKdbEasyUnit& module = *Variables().GetModule(1);
  EXPECT_EQ(ReadPageSetting(module.PageSettings, TKdbPageField::TopMargin), 3);
  EXPECT_EQ(ReadPageSetting(module.PageSettings, TKdbPageField::PageHeight), 0);
}

TEST_F(DotLineTest, AnUnknownCommandStopsTheCompileAtItsLine) {
  EXPECT_EQ(CompileJob({"Text", ".X 1"}), KdbErrorCommandNotAllowed);
  EXPECT_EQ(FirstError(), "82 'X' 2:5");
  EXPECT_EQ(CompileJob({".MT 2,QQ 1"}), KdbErrorCommandNotAllowed);
  EXPECT_EQ(FirstError(), "82 'QQ' 1:11");
}

// With tag conversion a line is converted before it compiles; one that
// conversion makes longer than 255 characters is refused at its line,
// while the same line without conversion prints whole.
TEST_F(DotLineTest, TagConversionRefusesALineItMakesTooLong) {
  std::string line;
  for (int i = 0; i < 5; ++i) line += "<b>" + std::string(47, 'x');
  EXPECT_EQ(CompileJob({".HT 1", "<b>fett</b> <h1>gro\xDF</h1>", line}), KdbErrorTextTooLong);
  EXPECT_EQ(FirstError(), "75 '' 3:251");

  ASSERT_EQ(CompileJob({line}), 0) << FirstError();
  std::u16string wide = AnsiToWide(line);
  const std::string code(FCompiler->Code());
  const std::string units(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  EXPECT_NE(code.find(units), std::string::npos);
}

}  // namespace
