#include "app/shell/HldFrame.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/ProjectFixture.h"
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

}  // namespace
