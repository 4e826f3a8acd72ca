// Compiling the project's sources into its program file.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

namespace fs = std::filesystem;

class CompileTest : public LanguageTest {
protected:
  void SetUp() override {
    LanguageTest::SetUp();
    if (HasFatalFailure()) return;
    Module = dynamic_cast<THldProjectModule*>(Project->GetFamily(0)->FindElement("Modul"));
    ASSERT_NE(Module, nullptr);
    Program = Frame->GetProgramFileName();
    THldShellRegistry::Instance().RegisterElementWindow(
        wkModule, true, [](TComponent* Owner) -> THldStandardForm* { return new TTestElementWindow(Owner); });
    THldShellRegistry::Instance().Dialogs.CompileError = [this](const THldCompileErrorReport& Report) {
      Errors.push_back(Report);
    };
  }
  // Sets the file's modification time Seconds after a fixed moment.
  static void SetTime(const std::string& File, int Seconds) {
    fs::last_write_time(File, fs::file_time_type(std::chrono::seconds(1700000000 + Seconds)));
  }
  std::string WriteModule(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    return WriteProjectFile("Modul.mod", text);
  }

  THldProjectModule* Module = nullptr;
  std::string Program;
  std::vector<THldCompileErrorReport> Errors;
};

TEST_F(CompileTest, ProgramFileAndSearchPaths) {
  EXPECT_EQ(Program, Folder() + "/Kunden.prg");
  fs::create_directories(Folder() + "/mods/a");
  Module->SetFileName(Folder() + "/mods/a/Modul.mod");
  THldProjectFamily& other = AddFamily("Andere", {{'m', "M1"}, {'m', "M2"}, {'j', "J"}});
  other.GetElement(0)->SetFileName(Folder() + "/Mods/b/M1.mod");
  other.GetElement(1)->SetFileName(Folder() + "/MODS/B/M2.mod");
  other.GetElement(2)->SetFileName("/jobs/J.dbj");
  EXPECT_EQ(Frame->GetModuleSearchPaths(),
            Folder() + "/\r\n" + Folder() + "/mods/a/\r\n" + Folder() + "/Mods/b/\r\n");
}

TEST_F(CompileTest, CompilesOnlyWhenASourceIsNewerOrWhenForced) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  // No program yet: the module is newer.
  EXPECT_TRUE(Frame->CompileApplication(false));
  ASSERT_TRUE(fs::exists(Program));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Compiliervorgang gestartet", "Compiliervorgang erfolgreich"}));
  Frame->AddMessage("danach");
  // As old as the program: not newer, nothing happens.
  SetTime(Program, 100);
  SetTime(Module->FileName(), 100);
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_EQ(Messages().back(), "danach");
  EXPECT_EQ(fs::last_write_time(Program), fs::file_time_type(std::chrono::seconds(1700000100)));
  // One second newer: compiled.
  SetTime(Module->FileName(), 101);
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_EQ(Messages().size(), 2u);
  // A deleted module is left out: nothing is newer, forcing compiles without it.
  fs::remove(Module->FileName());
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_TRUE(Frame->CompileApplication(true));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Compiliervorgang gestartet", "Compiliervorgang erfolgreich"}));
}

TEST_F(CompileTest, AnErrorIsShownAndTheOldProgramStays) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  ASSERT_TRUE(Frame->CompileApplication(true));
  const std::uintmax_t size = fs::file_size(Program);
  WriteModule({"module", "procedure P", "  if 1 = 1", "  end x", "endproc"});
  EXPECT_FALSE(Frame->CompileApplication(true));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(AnsiToUtf8(Errors[0].Title), "Fehler beim Übersetzen [61]");
  EXPECT_EQ(Errors[0].Line, 4);
  EXPECT_EQ(Errors[0].Code, 61);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].rfind("Fehler beim Compilieren von Modul.mod in Zeile 4: ", 0), 0u) << messages[1];
  EXPECT_EQ(fs::file_size(Program), size);
  // The module's window was opened to show the error.
  EXPECT_NE(Frame->FindElementWindow("Kunde.Modul", wkModule, true), nullptr);
}

}  // namespace
