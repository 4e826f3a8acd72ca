#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "programs/modules/compiler/KdbModuleOpcodes.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/RecordingRenderer.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

class ReportRunTest : public JobRunTest {
protected:
  TKdbPrintOut& Out() const { return FCompiler->PrintOut(); }
  TKdbReportBlock& Block() const { return Out().ReportBlock(); }
  // The print-out as a report run leaves it before the first page: the
  // page-break handler installed, output to OutputFile (the host when
  // empty).
  void PrepareRun(const std::string& OutputFile = {}) {
    ResetReportBlock(Block());
    Out().SetPageBreakHandler([this] { FCompiler->NewPage(); });
    int32_t position = 1;
    ASSERT_EQ(FCompiler->ApplyDotCommands(nullptr, nullptr, false, position, ".PN 1"), 0);
    if (!OutputFile.empty()) {
      ASSERT_EQ(Out().OpenOutput(0, Utf8ToWide(OutputFile)), 0);
    }
  }
  // The table Kunden (Name, Ort): Anna/Berlin, Bert/Berlin, Carl/Hamburg;
  // the context's current table.
  void MakeKunden() {
    ASSERT_EQ(AddTable("Kunden", 5, {{"Name", ctString, 20, 0, ""}, {"Ort", ctString, 20, 0, ""}}), 1);
    FSession->Context().SetCurrentTable(1);
    TKdbAccessor& accessor = *FSession->GetAccessor(1);
    for (const auto& [name, ort] : {std::pair{u"Anna", u"Berlin"}, {u"Bert", u"Berlin"}, {u"Carl", u"Hamburg"}}) {
      ASSERT_EQ(accessor.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetString(v, name, false);
      ASSERT_EQ(accessor.SetFieldAsVariant(1, v), 0);
      KdbVarSetString(v, ort, false);
      ASSERT_EQ(accessor.SetFieldAsVariant(2, v), 0);
      ASSERT_EQ(accessor.Post(), 0) << FSession->Services().GetErrorMessage();
    }
    ASSERT_EQ(accessor.First(), 0);
  }
  // The job of Texts run into a text file: the file's bytes.
  std::string RunJobText(const std::vector<std::string>& Texts) {
    int32_t result = 0;
    std::string text = RunJobToFile(Texts, result);
    EXPECT_EQ(result, 0) << FCompiler->ErrorText();
    return text;
  }
  int64_t PageVariable() const {
    TKdbVariant value;
    TKdbVariable* page = Variables().GetGlobalVariable(KdbSysVarPage);
    if (page == nullptr) return -1;
    page->GetValue(value);
    return value.VInteger;
  }
};

TEST_F(ReportRunTest, PageAdvanceAndConditionalBreakActOnlyWhileRunning) {
  TRecordingRenderer renderer;
  renderer.PageHeight = 80;  // four lines: five never fit
  PrepareRun();
  FCompiler->StartPage();
  renderer.Clear();
  for (const bool compileMode : {true, false}) {
    SCOPED_TRACE(compileMode ? "compile mode" : "run mode");
    int32_t position = 1;
    ASSERT_EQ(FCompiler->ApplyDotCommands(nullptr, nullptr, compileMode, position, ".PA,CP 5"), 0);
  }
  // Only the run: the advance, then the break for five lines.
  EXPECT_EQ(renderer.Output(), (std::vector<std::string>{"EndPage 0", "BeginPage", "EndPage 0", "BeginPage"}));
  EXPECT_EQ(PageVariable(), 3);
}

TEST_F(ReportRunTest, NegativeEndPageAnswerCancelsTheRun) {
  TRecordingRenderer renderer;
  PrepareRun();
  FCompiler->StartPage();
  renderer.EndPageAnswer = -1;
  FCompiler->NewPage();
  EXPECT_TRUE(FSession->CancelFlag());
  EXPECT_EQ(renderer.CallsOf("BeginPage").size(), 1u);  // no page follows
  EXPECT_EQ(Out().OutputDepth(), 0);
  // An answer of 0 or more clears the flag again.
  FSession->SetCancelFlag(false);
  FCompiler->StartPage();
  renderer.EndPageAnswer = 0;
  FCompiler->FinishPage(true, false);
  EXPECT_FALSE(FSession->CancelFlag());
  EXPECT_EQ(renderer.CallsOf("EndPage").back(), "EndPage 1");  // forced: the last page
}

TEST_F(ReportRunTest, FormFeedStartsEachNewPageOfATextFile) {
  const std::string path = FDir / "seiten.txt";
  for (const bool formFeed : {false, true}) {
    SCOPED_TRACE(formFeed ? "FF on" : "FF off");
    PrepareRun(path);
    WriteReportSetting(Block(), TKdbReportField::FormFeed, formFeed);
    FCompiler->StartPage();
    Out().PrintText(u"Eins");
    FCompiler->EndPrintLine();
    FCompiler->NewPage();
    Out().PrintText(u"Zwei");
    FCompiler->EndPrintLine();
    FCompiler->FinishPage(true, false);
    Out().CloseOutput();
    EXPECT_EQ(ReadFile(path), formFeed ? "Eins\r\n\fZwei\r\n" : "Eins\r\nZwei\r\n");
  }
}

// A job run into a plain text file, compared byte for byte.
TEST_F(ReportRunTest, LoopJobPrintsIntoATextFile) {
  EXPECT_EQ(RunJobText({".dim n: Integer", ".do n := 3", ".while n > 0", "Zeile $n", ".do n := n - 1", ".end", "Ende"}),
            "Zeile 3\r\nZeile 2\r\nZeile 1\r\nEnde\r\n");
}

// Jobs over Kunden run into a plain text file.
TEST_F(ReportRunTest, RecordJobsPrintIntoATextFile) {
  MakeKunden();
  struct TCase {
    const char* Name;
    std::vector<std::string> Job;
    std::string File;
  };
  const std::vector<TCase> cases = {
      {"groups with GP",
       {".report", ".GP 1", ".prolog", "Kundenliste", ".group $Ort", "Ort: $Ort", ".data", "$Name", ".epilog", "Ende"},
       "Kundenliste\r\nOrt: Berlin\r\nAnna\r\nBert\r\nOrt: Hamburg\r\nCarl\r\nEnde\r\n"},
      // Without GP the header prints at each change and once more after the
      // last record; its $Ort reads the record the finished walk left
      // current (Carl's).
      {"groups without GP",
       {".report", ".prolog", "Kundenliste", ".group $Ort", "Ort: $Ort", ".data", "$Name", ".epilog", "Ende"},
       "Kundenliste\r\nAnna\r\nBert\r\nOrt: Hamburg\r\nCarl\r\nOrt: Hamburg\r\nEnde\r\n"},
      {"records", {"$Name"}, "Anna\r\nBert\r\nCarl\r\n"},
      {"procedure",
       {".report", ".procedure Gross(s: String): String", ".return Upper(s)", ".endproc", "$(Gross($Name))"},
       "ANNA\r\nBERT\r\nCARL\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RunJobText(c.Job), c.File);
  }
}

// A NewPage asked from inside the footer of the first starts no second
// page.
TEST_F(ReportRunTest, PageBreakInsideTheFooterStartsNoSecondPage) {
  TRecordingRenderer renderer;
  const std::string job = FDir / "fuss.job";
  ASSERT_EQ(FCompiler->CompileDirect(Lines({".report", ".prolog", "Kopf", ".PA", ".FL 0", ".footer", "Fuss", ".PA",
                                            ".epilog", "Ende"}),
                                     job, true, {}, ""),
            0)
      << Message();
  ASSERT_EQ(FCompiler->RunPrintJob(job, "", 0), 0) << Message();
  // The page of the prolog and the one its PA starts; the footer's PA
  // inside that advance starts none, and the last page has no footer.
  EXPECT_EQ(renderer.CallsOf("BeginPage").size(), 2u);
  EXPECT_EQ(renderer.CallsOf("EndPage").size(), 2u);
}

// On the host the sections of a job print one below the other, as in a
// text file: the header at the top of each page, the prolog, the data
// lines and the epilog under it, the footer at the page's foot; a page
// ends when the next line no longer fits above the footer.
TEST_F(ReportRunTest, SectionsPrintOneBelowTheOtherOnTheHost) {
  MakeKunden();
  TRecordingRenderer renderer;
  renderer.PageHeight = 300;  // room for ten lines above the footer
  const std::string job = FDir / "liste.job";
  ASSERT_EQ(FCompiler->CompileDirect(Lines({".report", ".prolog", "Kundenliste", ".header", "Kopf", ".footer",
                                            "Fuss", ".data", "$Name", ".epilog", ".dim n: Integer",
                                            ".do n := 1", ".while n <= 20", "Zeile $n", ".do n := n + 1", ".end",
                                            "Ende"}),
                                     job, true, {}, ""),
            0)
      << Message();
  auto context = HostContext(FSession->Context().CurrentTable());
  ASSERT_EQ(FCompiler->RunJob(job, "", false, context.get(), 0), 0) << Message();

  // The lines of each page with their y, in the order printed: the pieces
  // of a line share its y.
  std::vector<std::vector<std::pair<std::string, int32_t>>> pages;
  for (const std::string& call : renderer.Output()) {
    if (call == "BeginPage") pages.emplace_back();
    if (!call.starts_with("TextOut ") || pages.empty()) continue;
    std::istringstream in(call.substr(8));
    int32_t x = 0, y = 0;
    in >> x >> y;
    const size_t quote = call.find('"');
    const std::string piece = call.substr(quote + 1, call.size() - quote - 2);
    if (!pages.back().empty() && pages.back().back().second == y) {
      pages.back().back().first += piece;
    } else {
      pages.back().emplace_back(piece, y);
    }
  }
  ASSERT_EQ(pages.size(), 3u) << ::testing::PrintToString(renderer.Output());
  std::vector<std::string> body;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(::testing::Message() << "page " << p + 1);
    const auto& texts = pages[p];
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front().first, "Kopf");
    EXPECT_EQ(texts.back().first, "Fuss");
    EXPECT_EQ(texts.front().second, pages[0].front().second);
    EXPECT_EQ(texts.back().second, pages[0].back().second);
    // One line below the other, the footer below them all.
    for (size_t i = 1; i + 1 < texts.size(); ++i) {
      EXPECT_EQ(texts[i].second, texts[i - 1].second + renderer.CharHeight) << texts[i].first;
      body.push_back(texts[i].first);
    }
    const int32_t last = texts[texts.size() - 2].second, footer = texts.back().second;
    EXPECT_LE(last + renderer.CharHeight, footer);
    // Full before the next page starts.
    if (p + 1 < pages.size()) {
      EXPECT_GT(last + 2 * renderer.CharHeight, footer);
    }
  }
  std::vector<std::string> expected = {"Kundenliste", "Anna", "Bert", "Carl"};
  for (int n = 1; n <= 20; ++n) expected.push_back("Zeile " + std::to_string(n));
  expected.push_back("Ende");
  EXPECT_EQ(body, expected);
}

}  // namespace
