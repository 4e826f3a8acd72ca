/*
 * The tests drive the main window's run calls against a sample project on disk and judge them by
 * what reaches the outside: dialog texts, renderer calls, prepared pages and a printed file. Each
 * fixture first writes the module, job or report files, then enters them in the project, and only
 * then compiles or runs, because the frame works from the files the project elements name. Dialogs
 * are replaced through hooks in the shell registry singleton, so a run-time error or a print
 * dialog becomes an entry in a vector. Message boxes are recorded as well, and many assertions
 * print them to explain a failure.
 */
#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldReport.h"
#include "app/reports/tests/support/ReportBands.h"
#include "app/shell/HldShellRegistry.h"
#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Variants.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// Each family gets a module whose procedures fail with a run-time error:
// the error dialog tells which ran, in which order.
class HldFrameRunsTest : public ProjectFixture {
protected:
  // The module files are written before the project refers to them, and the error hook is in place
  // before the project is opened, so errors raised while opening would be collected too.
  void SetUp() override {
    ProjectFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // rest would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    const std::string folder = Scratch() + "Kunden/";
    Modules = {WriteModule(folder + "Eins.mod", "OnOpenProject", "eins"),
               WriteModule(folder + "Zwei.mod", "OnOpenProject", "zwei")};
    ChangeProject([&](THldProject& Project) {
      // The sample's own module would be Kunde's first.
      Project.GetFamily(0)->RemoveElement(Project.FindElementByCompleteName("Kunde.Kunden"));
      // Family 0 gets Eins.mod and family 1 gets Zwei.mod, so the order of the recorded errors is
      // the order of the families.
      for (int32_t i = 0; i < 2; ++i) {
        THldProjectFamily* family = Project.GetFamily(i);
        auto module = std::make_unique<THldProjectModule>(family);
        module->SetName(i == 0 ? "Eins" : "Zwei");
        module->SetFileName(Modules[size_t(i)]);
        family->AddElement(std::move(module));
      }
    });
    // StopAtFirst is read when an error arrives, not when the hook is installed, so a test can
    // still set it after SetUp.
    THldShellRegistry::Instance().Dialogs.KestrelPLError = [this](const std::string& Text) {
      Errors.push_back(Text);
      if (StopAtFirst) Frame->SetAbortRequested(true);
    };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    CompileProgram(Modules);
  }

  // The division by zero compiles but fails when executed, and the variable's name makes the
  // failing statement recognisable in the error text. The temporary stream is destroyed at the end
  // of the statement, so the file is complete when the path is returned.
  static std::string WriteModule(const std::string& Path, const std::string& Procedure, const std::string& Variable) {
    std::ofstream(Path, std::ios::binary) << "module\r\nprocedure " << Procedure << "\r\ndim " << Variable
                                          << ": Integer\r\n" << Variable << " := 7 Div 0\r\nendproc\r\n";
    return Path;
  }

  // The variable named in each error's statement, in order.
  std::vector<std::string> Ran() const {
    std::vector<std::string> ran;
    // The statement is searched at the start of a line and without the blank before ":=" that the
    // source file has. A text that matches neither name is passed on whole, so a failed comparison
    // shows the unexpected error itself.
    for (const std::string& error : Errors)
      ran.push_back(error.find("\neins:=") != std::string::npos   ? "eins"
                    : error.find("\nzwei:=") != std::string::npos ? "zwei"
                                                                 : error);
    return ran;
  }

  // Full paths of the module files; the index is also the index of the family that holds the
  // module.
  std::vector<std::string> Modules;
  std::vector<std::string> Errors;
  bool StopAtFirst = false;
};

TEST_F(HldFrameRunsTest, AProcedureRunsInEveryFamilyInOrderWithItsExactName) {
  Frame->RunProcedureByName("OnOpenProject");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"eins", "zwei"}));
  Errors.clear();
  // Only the case differs from the first call. No error means that neither procedure ran, as each
  // of them would fail.
  Frame->RunProcedureByName("onopenproject");
  EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST_F(HldFrameRunsTest, EndProgInTheFirstFamilyStopsTheSecond) {
  StopAtFirst = true;
  Frame->RunProcedureByName("OnOpenProject");
  EXPECT_EQ(Ran(), std::vector<std::string>{"eins"});
  // The request made inside the error hook is still set after the run, so a caller can see that
  // the run was broken off.
  EXPECT_TRUE(Frame->AbortRequested());
}

// Jobs started from a data window: the window's table, on its marks, is
// the calling module's primary table.
class JobRunTest : public LanguageTest {
protected:
  void SetUp() override {
    LanguageTest::SetUp();
    if (HasFatalFailure()) return;
    // The cast gives null both for a missing element and for one that is not a job; the assertion
    // below covers both.
    Job = dynamic_cast<THldProjectJob*>(Project->FindElementByCompleteName("Kunde.Druck"));
    ASSERT_NE(Job, nullptr);
  }
  // The texts the renderer got, in order.
  std::vector<std::string> Printed() const {
    std::vector<std::string> texts;
    // The renderer logs other calls too; only the text output tells which records were printed.
    for (const std::string& call : Renderer.Calls)
      if (call.starts_with("TextOut")) texts.push_back(call);
    return texts;
  }

  THldProjectJob* Job = nullptr;
  TLoggingRenderer Renderer;
};

TEST_F(JobRunTest, AJobFromAWindowOnItsMarksPrintsOnlyTheMarkedRecords) {
  Job->SetFileName(WriteProjectFile("Druck.job", ".data\r\n$(Kunde.Name)\r\n"));
  ASSERT_TRUE(Frame->CompileApplication(true)) << testing::PrintToString(Messages());
  Frame->Scripting()->LoadProgram(Frame->GetProgramFileName());
  KdbDataSet::TKdbTable& window = OpenTable("Kunde");
  // These are record numbers: 1 is Meier and 3 is Zander. Record 2 stays unmarked and must not
  // appear in the output.
  const int32_t marked[] = {1, 3};
  ASSERT_GE(KdbMarkRecords(window.Cursor(), marked, 2), 0);
  // Marking alone does not put the window on its marks; this call does, and the job is expected to
  // follow it.
  ASSERT_EQ(KdbSetMarkFilter(window.Cursor(), 1), 0);
  // The context stands in for the calling module. Its primary table is how the job gets to the
  // window's table.
  TKdbEasyModule context(nullptr);
  context.SetScripting(Frame->Scripting());
  context.SetPrimaryTable(&window);

  EXPECT_TRUE(Frame->RunJob(*Job, &Renderer, false, &context)) << testing::PrintToString(Boxes.Shown());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"TextOut \"Meier\"", "TextOut \"Zander\""}));
  // The window's table is back on its marks.
  char index[64] = {};
  KdbGetCurrentIndexName(window.Cursor(), index, int16_t(sizeof index));
  EXPECT_STREQ(index, "Markierung");
  EXPECT_EQ(KdbGetMarkCount(window.Cursor()), 2);

  // Without a calling window every record is printed.
  Renderer.Calls.clear();
  // The renderer's log was emptied first, since it grows over runs: the two earlier texts would
  // make this 5 instead of 3.
  EXPECT_TRUE(Frame->RunJob(*Job, &Renderer, false, nullptr));
  EXPECT_EQ(Printed().size(), 3u);
}

// A run-time error counts as a failed run.
TEST_F(JobRunTest, ARunTimeErrorMakesTheRunFail) {
  Job->SetFileName(WriteProjectFile("Fehler.job", ".data\r\n$(7 Div 0)\r\n"));
  std::vector<std::string> errors;
  THldShellRegistry::Instance().Dialogs.KestrelPLError = [&](const std::string& Text) { errors.push_back(Text); };
  // The error hook only records the text, so the failure has to come back through the return
  // value.
  EXPECT_FALSE(Frame->RunJob(*Job, &Renderer, false, nullptr));
  EXPECT_EQ(errors.size(), 1u) << testing::PrintToString(Boxes.Shown());
}

TEST_F(JobRunTest, ACancelledPrintDialogRunsNothing) {
  Job->SetFileName(WriteProjectFile("Druck.job", ".data\r\n$(Kunde.Name)\r\n"));
  std::vector<std::string> asked;
  THldShellRegistry::Instance().Dialogs.PrintTarget = [&](THldPrintTarget& Target) {
    asked.push_back(Target.DocumentName);
    return false;
  };
  // The start value differs from 0, so the check below proves that a cancelled dialog writes the
  // target.
  int32_t target = 5;
  EXPECT_FALSE(Frame->AskPrintTarget("Druck", target));
  EXPECT_EQ(target, 0);
  // The lower-case name still finds the job, while the dialog receives the name as the project
  // spells it. The two entries in asked come from AskPrintTarget and from this call.
  EXPECT_TRUE(Frame->RunJobOrReport("kunde.druck", nullptr, false, 0).empty());
  EXPECT_EQ(asked, (std::vector<std::string>{"Druck", "Druck"}));
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

// A report sorted on the marks, started from a window that is not on
// them: the window's marks are what it prints.
TEST_F(JobRunTest, AReportSortedOnTheMarksPrintsTheRecordsMarkedInTheWindow) {
  KdbDataSet::TKdbTable& window = OpenTable("Kunde");
  const int32_t marked[] = {1, 3};
  // The marks are set but the mark filter is not switched on, unlike in the job test above. Here
  // the report's own sort order has to bring the marks in.
  ASSERT_GE(KdbMarkRecords(window.Cursor(), marked, 2), 0);
  TKdbEasyModule context(nullptr);
  context.SetScripting(Frame->Scripting());
  context.SetPrimaryTable(&window);
  TRpReport engineReport;
  TcvReport report;
  report.SetReport(&engineReport);
  report.SetTables({&OpenTable("Kunde")});
  report.SetPrimaryTable("Kunde");
  Frame->RegisterObjectModel();
  WriteReportFile(Folder() + "/Markiert.ber", {"[Name]"}, "Markierung");
  report.LoadFromFile(Folder() + "/Markiert.ber");

  ASSERT_TRUE(Frame->RunReport(report, &context, 0)) << testing::PrintToString(Boxes.Shown());
  std::vector<std::u16string> texts;
  // The texts of all pages go into one list, so the result does not depend on where a page breaks.
  for (int32_t page = 0; page < report.PreparedPages().PageCount(); ++page)
    for (const std::u16string& text : report.PreparedPages().PageTexts(page)) texts.push_back(text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Meier", u"Zander"}));
  // Printing must not use up or change the marks in the window.
  EXPECT_EQ(KdbGetMarkCount(window.Cursor()), 2);
  report.SetReport(nullptr);
}

// The modules a form's run may use, the later ones before the earlier:
// other families' modules, the family's others, its first, the form's.
// Each module answers the names it defines; the last one used wins.
TEST_F(JobRunTest, UseModuleUnitsPutsTheFormsModuleLastAndTheOtherFamiliesFirst) {
  // Writes a module with one procedure per letter in Functions, each returning Says. "AB" with
  // "erster" gives procedures A and B that both answer "erster", so an answer identifies its
  // module.
  const auto module = [&](const std::string& Name, const std::string& Says, const std::string& Functions) {
    std::string text = "module\r\n";
    for (char f : Functions)
      text += std::string("procedure ") + f + ": String\r\nreturn '" + Says + "'\r\nendproc\r\n";
    return WriteProjectFile(Name + ".mod", text);
  };
  // The letter sets are nested: A is defined in four modules, B in three, C in two and D only
  // here. Each letter therefore tests one step of the precedence.
  THldProjectFamily& other = AddFamily("Andere", {{'m', "Drei"}});
  other.GetElement(0)->SetFileName(module("Drei", "andere", "ABCD"));
  THldProjectFamily& kunde = *Project->GetFamily(0);
  auto second = std::make_unique<THldProjectModule>(&kunde);
  second->SetName("Zwei");
  second->SetFileName(module("Zwei", "zweiter", "ABC"));
  kunde.AddElement(std::move(second));
  Project->FindElementByCompleteName("Kunde.Modul")->SetFileName(module("Modul", "erster", "AB"));
  auto* form = dynamic_cast<THldProjectForm*>(Project->FindElementByCompleteName("Kunde.Kunde"));
  ASSERT_NE(form, nullptr);
  form->GetFormModule()->SetFileName(module("KundeForm", "formular", "A"));
  // All file names must be set by now, because the program loaded below is the result of this
  // compilation.
  ASSERT_TRUE(Frame->CompileApplication(true)) << testing::PrintToString(Messages());
  Frame->Scripting()->LoadProgram(Frame->GetProgramFileName());

  TKdbEasyModule run(nullptr);
  run.SetScripting(Frame->Scripting());
  // Evaluates the bare procedure name in the run module, so the answer depends on the units that
  // module uses at that moment.
  const auto said = [&](const std::string& Function) {
    TVariant value;
    run.Evaluate(0, AnsiToWide(Function), value);
    return WideToAnsi(value.AsWideString());
  };
  Frame->UseModuleUnits("Kunde.Kunde", run, false);
  EXPECT_EQ(said("A"), "formular");
  EXPECT_EQ(said("B"), "erster");
  EXPECT_EQ(said("C"), "zweiter");
  EXPECT_EQ(said("D"), "andere");
  // Alone, the family does without the others.
  Frame->UseModuleUnits("Kunde.Kunde", run, true);
  EXPECT_EQ(said("C"), "zweiter");
  // D exists only in the other family. The throw also shows that the units from the previous call
  // are no longer in use.
  EXPECT_ANY_THROW(said("D"));
  // A data window of the form prepares its module as the form's.
  TTestDataForm window(nullptr);
  window.ElementName = "Kunde.Kunde";
  Frame->DataWindowPrepareModule(window, run);
  EXPECT_EQ(said("A"), "formular");
  // D answers again, so the window's module is prepared with the other families included.
  EXPECT_EQ(said("D"), "andere");
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

// Run and PrintDocument on the sample: texts the report could not
// evaluate come back as the last error's text, the status untouched.
class ReportFromProgramTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    const std::string file = Scratch() + "Kunden/Liste.ber";
    // The second text is an incomplete expression on purpose: the first must still print while the
    // second leaves a message.
    WriteReportFile(file, {"[Name]", "[Name +]"});
    ChangeProject([&](THldProject& Project) {
      auto report = std::make_unique<THldProjectReport>(Project.GetFamily(0));
      report->SetName("Liste");
      report->SetFileName(file);
      Project.GetFamily(0)->AddElement(std::move(report));
    });
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
  }
};

TEST_F(ReportFromProgramTest, RunAndPrintDocumentLeaveTheReportsMessagesInTheLastErrorText) {
  const std::string out = Scratch() + "aus.txt";
  TKdbEasyModule module(nullptr);
  module.SetScripting(Frame->Scripting());
  module.AddTableHandle(Frame->FamilyTables().at(0)->Cursor());
  // Both ways of starting the report must give the same results. OpenReport also finds it by its
  // bare name in lower case.
  for (const char* statement : {"Run('Kunde.Liste', 3)", "OpenReport('liste'); PrintDocument(3)"}) {
    SCOPED_TRACE(statement);
    // Without this the second round could pass by reading the file the first one left.
    std::remove(out.c_str());
    Frame->SetOutputFile(out, 0);
    EXPECT_EQ(module.Execute(0, AnsiToWide(statement)), 0);
    EXPECT_EQ(Frame->LastErrorNumber(), 0);
    const std::string last = WideToUtf8(Frame->LastErrorText());
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the band and the faulty expression.
    EXPECT_EQ(last.rfind("Band1: [Name +]: ", 0), 0u) << last;
    std::ifstream printed(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Huber"), std::string::npos) << text;
    EXPECT_EQ(Frame->PreparedReport(), nullptr);
    EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  }
  // A form is no job or report, and a missing name runs nothing.
  std::remove(out.c_str());
  module.Execute(0, u"Run('Kunde.Kunde', 3); Run('Fehlt', 3)");
  // The file was removed before, so its absence shows that neither call printed anything.
  EXPECT_FALSE(std::ifstream(out).good());
}

}  // namespace
