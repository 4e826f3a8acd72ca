#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldShellRegistry.h"
#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "language/host/scripting/KdbEasyModule.h"
#include "language/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

// Each family gets a module whose procedures fail with a run-time error:
// the error dialog tells which ran, in which order.
class HldFrameRunsTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    const std::string folder = Scratch() + "Kunden/";
    Modules = {WriteModule(folder + "Eins.mod", "OnOpenProject", "eins"),
               WriteModule(folder + "Zwei.mod", "OnOpenProject", "zwei")};
    ChangeProject([&](THldProject& Project) {
      // The sample's own module would be Kunde's first.
      Project.GetFamily(0)->RemoveElement(Project.FindElementByCompleteName("Kunde.Kunden"));
      for (int32_t i = 0; i < 2; ++i) {
        THldProjectFamily* family = Project.GetFamily(i);
        auto module = std::make_unique<THldProjectModule>(family);
        module->SetName(i == 0 ? "Eins" : "Zwei");
        module->SetFileName(Modules[size_t(i)]);
        family->AddElement(std::move(module));
      }
    });
    THldShellRegistry::Instance().Dialogs.KestrelPLError = [this](const std::string& Text) {
      Errors.push_back(Text);
      if (StopAtFirst) Frame->SetAbortRequested(true);
    };
    MakeProjectFrame();
    ASSERT_TRUE(Frame->OpenProject(Sample, "", 0)) << testing::PrintToString(Boxes.Shown());
    CompileProgram(Modules);
  }

  static std::string WriteModule(const std::string& Path, const std::string& Procedure, const std::string& Variable) {
    std::ofstream(Path, std::ios::binary) << "module\r\nprocedure " << Procedure << "\r\ndim " << Variable
                                          << ": Integer\r\n" << Variable << " := 7 Div 0\r\nendproc\r\n";
    return Path;
  }

  // The variable named in each error's statement, in order.
  std::vector<std::string> Ran() const {
    std::vector<std::string> ran;
    for (const std::string& error : Errors)
      ran.push_back(error.find("\neins:=") != std::string::npos   ? "eins"
                    : error.find("\nzwei:=") != std::string::npos ? "zwei"
                                                                 : error);
    return ran;
  }

  std::vector<std::string> Modules;
  std::vector<std::string> Errors;
  bool StopAtFirst = false;
};

TEST_F(HldFrameRunsTest, AProcedureRunsInEveryFamilyInOrderWithItsExactName) {
  Frame->RunProcedureByName("OnOpenProject");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"eins", "zwei"}));
  Errors.clear();
  Frame->RunProcedureByName("onopenproject");
  EXPECT_TRUE(Errors.empty()) << testing::PrintToString(Errors);
}

TEST_F(HldFrameRunsTest, EndProgInTheFirstFamilyStopsTheSecond) {
  StopAtFirst = true;
  Frame->RunProcedureByName("OnOpenProject");
  EXPECT_EQ(Ran(), std::vector<std::string>{"eins"});
  EXPECT_TRUE(Frame->AbortRequested());
}

// Jobs started from a data window: the window's table, on its marks, is
// the calling module's primary table.
class JobRunTest : public LanguageTest {
protected:
  void SetUp() override {
    LanguageTest::SetUp();
    if (HasFatalFailure()) return;
    Job = dynamic_cast<THldProjectJob*>(Project->FindElementByCompleteName("Kunde.Druck"));
    ASSERT_NE(Job, nullptr);
  }
  // The texts the renderer got, in order.
  std::vector<std::string> Printed() const {
    std::vector<std::string> texts;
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
  const int32_t marked[] = {1, 3};
  ASSERT_GE(KdbMarkRecords(window.Cursor(), marked, 2), 0);
  ASSERT_EQ(KdbSetMarkFilter(window.Cursor(), 1), 0);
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
  EXPECT_TRUE(Frame->RunJob(*Job, &Renderer, false, nullptr));
  EXPECT_EQ(Printed().size(), 3u);
}

// A run-time error counts as a failed run.
TEST_F(JobRunTest, ARunTimeErrorMakesTheRunFail) {
  Job->SetFileName(WriteProjectFile("Fehler.job", ".data\r\n$(7 Div 0)\r\n"));
  std::vector<std::string> errors;
  THldShellRegistry::Instance().Dialogs.KestrelPLError = [&](const std::string& Text) { errors.push_back(Text); };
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
  int32_t target = 5;
  EXPECT_FALSE(Frame->AskPrintTarget("Druck", target));
  EXPECT_EQ(target, 0);
  EXPECT_TRUE(Frame->RunJobOrReport("kunde.druck", nullptr, false, 0).empty());
  EXPECT_EQ(asked, (std::vector<std::string>{"Druck", "Druck"}));
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
