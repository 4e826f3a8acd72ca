// The fixture of the tests that open real projects: the engine, the
// language and its host registered, the sample "Kunden" made by the sample
// maker (once per suite) copied into the scratch folder, and a real main
// window over it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/tests/support/ShellFixture.h"

class THldProject;

class ProjectFixture : public ShellFixture {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A real main window as the main form (hidden); freed by TearDown.
  THldFrame* MakeProjectFrame();
  // The sample's project file rewritten through the model.
  void ChangeProject(const std::function<void(THldProject&)>& Change);
  // The lines of the main window's message list, in UTF-8.
  std::vector<std::string> Messages() const;
  // The table files of the sample's families, in family order.
  std::vector<std::string> TableFiles();
  // Compiles the modules given by file name into the sample's program
  // through the main window's scripting component (the project open).
  void CompileProgram(const std::vector<std::string>& Modules);

  static bool ReadOnly(const std::string& File);

  std::string Sample;
  THldFrame* Frame = nullptr;

private:
  // The suite's sample folder as the sample maker left it, or why it
  // could not be made.
  static std::string FMadeSample;
  static std::string FMakeError;
};
