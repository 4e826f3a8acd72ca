// Compiling the project's sources into its program file.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTabWidget>
#include <cstring>
#include <filesystem>

#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/MemberDefinitions.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/MessageBoxes.h"

namespace {

namespace fs = std::filesystem;

class CompileTest : public LanguageTest {
protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so the rest has to be skipped
    // here.
    if (HasFatalFailure()) return;
    Module = dynamic_cast<THldProjectModule*>(Project->GetFamily(0)->FindElement("Modul"));
    ASSERT_NE(Module, nullptr);
    Program = Frame->GetProgramFileName();
    // An error opens a source window; for both kinds of module that is now a plain test window.
    for (const int32_t kind : {wkModule, wkFormModule})
      THldShellRegistry::Instance().RegisterElementWindow(
          kind, true, [](TComponent* Owner) -> THldStandardForm* { return new TTestElementWindow(Owner); });
    // The report is recorded in place of a dialog that would wait for a click. The function
    // captures this fixture, so each test's SetUp sets it anew.
    THldShellRegistry::Instance().Dialogs.CompileError = [this](const THldCompileErrorReport& Report) {
      Errors.push_back(Report);
    };
  }
  // Sets the file's modification time Seconds after a fixed moment.
  static void SetTime(const std::string& File, int Seconds) {
    fs::last_write_time(File, fs::file_time_type(std::chrono::seconds(1700000000 + Seconds)));
  }
  // Writes to the same Modul.mod each time, so a second call replaces the source without another
  // SetFileName.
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
  // The two module folders differ only in case, so the second must vanish from the list. The job's
  // folder "/jobs/" must not appear at all.
  other.GetElement(0)->SetFileName(Folder() + "/Mods/b/M1.mod");
  other.GetElement(1)->SetFileName(Folder() + "/MODS/B/M2.mod");
  other.GetElement(2)->SetFileName("/jobs/J.dbj");
  // Sorted without regard to case: "mods/a" stands before "Mods/b", though plain byte order would
  // put the capital first.
  EXPECT_EQ(Frame->GetModuleSearchPaths(),
            Folder() + "/\r\n" + Folder() + "/mods/a/\r\n" + Folder() + "/Mods/b/\r\n");
}

TEST_F(CompileTest, CompilesOnlyWhenASourceIsNewerOrWhenForced) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  // No program yet: the module is newer.
  EXPECT_TRUE(Frame->CompileApplication(false));
  ASSERT_TRUE(fs::exists(Program));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Compiliervorgang gestartet", "Compiliervorgang erfolgreich"}));
  // A marker: each compile clears the messages first, so as long as "danach" is the last one, none
  // has run.
  Frame->AddMessage("danach");
  // As old as the program: not newer, nothing happens.
  SetTime(Program, 100);
  SetTime(Module->FileName(), 100);
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_EQ(Messages().back(), "danach");
  // The program still has the time set by hand, 1700000000 + 100, so it wasn't written.
  EXPECT_EQ(fs::last_write_time(Program), fs::file_time_type(std::chrono::seconds(1700000100)));
  // One second newer: compiled.
  SetTime(Module->FileName(), 101);
  EXPECT_TRUE(Frame->CompileApplication(false));
  // Only the two compile messages are left; the marker went with the clearing.
  EXPECT_EQ(Messages().size(), 2u);
  // A deleted module is left out: nothing is newer and nothing happens,
  // forcing compiles without it.
  fs::remove(Module->FileName());
  Frame->AddMessage("danach");
  // The compile before gave the program a new time, so it is noted here for the comparison after
  // the unforced call.
  const fs::file_time_type compiled = fs::last_write_time(Program);
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_EQ(Messages().back(), "danach");
  EXPECT_EQ(fs::last_write_time(Program), compiled);
  EXPECT_TRUE(Frame->CompileApplication(true));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Compiliervorgang gestartet", "Compiliervorgang erfolgreich"}));
}

TEST_F(CompileTest, AnErrorIsShownAndTheOldProgramStays) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  ASSERT_TRUE(Frame->CompileApplication(true));
  // The size stands for the old program's content; it is compared after the failed compile.
  const std::uintmax_t size = fs::file_size(Program);
  // The wrong "end x" is the fourth line, which is the line number expected below.
  WriteModule({"module", "procedure P", "  if 1 = 1", "  end x", "endproc"});
  Frame->LocalVariablesListView();  // with the pages beside the hints
  // Another page is chosen first, and the ASSERT makes sure of it; otherwise the switch to the
  // hints page couldn't be seen.
  Frame->DebuggerPageControl->setCurrentIndex(Frame->DebuggerPageControl->count() - 1);
  ASSERT_NE(Frame->DebuggerPageControl->currentWidget(), Frame->HintsEdit);
  EXPECT_FALSE(Frame->CompileApplication(true));
  EXPECT_EQ(Frame->DebuggerPageControl->currentWidget(), Frame->HintsEdit);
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

// Calls the compile from inside a paused run, with Force set so that the up-to-date check doesn't
// return before the question.
TEST_F(CompileTest, WhilePausedInTheDebuggerItAsksAndOkStopsTheRunWithoutCompiling) {
  Module->SetFileName(WriteModule({"module", "procedure Start", "  Trace('eins')", "  Trace('zwei')", "endproc"}));
  Frame->RegisterObjectModel();
  ASSERT_TRUE(Frame->CompileApplication(true));
  TKdbEasyScripting& scripting = *Frame->Scripting();
  scripting.LoadProgram(Program);
  scripting.UseUnits("Modul");
  TKdbEasyModule module;
  module.SetScripting(&scripting);
  module.SetFileName(Module->FileName());
  module.AddTableHandle(Frame->FamilyTable(*Project->GetFamily(0))->Cursor());

  struct Case {
    int Answer;
    bool Newer;
    std::vector<std::string> Traced;
  } cases[] = {{IDOK, false, {}}, {IDOK, true, {}}, {IDCANCEL, true, {"eins", "zwei"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Answer) + (c.Newer ? " newer" : " up to date"));
    SetTime(Program, 100);
    SetTime(Module->FileName(), c.Newer ? 101 : 100);
    Frame->ClearMessages();
    int pauses = 0;
    // Starts as the opposite of the expected value, so the check fails if the pause never comes.
    bool result = !c.Newer;
    scripting.OnDebugPaused = [&] {
      // A further pause is just continued; the count then fails the check below and the test
      // doesn't hang.
      if (++pauses > 1) return scripting.DebugContinue();
      Boxes.Answer(c.Answer);
      result = Frame->CompileApplication(true);
      // After Cancel the run is still paused and has to be continued here; after OK the compile
      // has already stopped it.
      if (c.Answer == IDCANCEL) scripting.DebugContinue();
    };
    scripting.OnDebugMessageLoop = nullptr;
    try {
      scripting.ExecuteText(0, u"Start", module);
    } catch (const Exception&) {
      // A stopped run may report itself as ended early.
    }
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(result, !c.Newer);
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0], "Information: Die Anwendung wird gerade debuggt. Wollen Sie das Debuggen stoppen?");
    EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::OKCancel);
    Boxes.Clear();
    // Neither compile message is among them, and old ones were cleared before the run: the call
    // returned before it touched the list.
    EXPECT_EQ(Messages(), c.Traced);
    // Still the time set by hand, so the program wasn't rewritten in any of the cases.
    EXPECT_EQ(fs::last_write_time(Program), fs::file_time_type(std::chrono::seconds(1700000100)));
    EXPECT_EQ(scripting.DebugState(), TEasyDebugState::edsNone);
  }
}

// The same module is compiled twice, first without and then with the form context; only the second
// time can it see the form's property "Feld".
TEST_F(CompileTest, AFormModuleWithTheFormContextCompilesInItsFormClass) {
  auto* form = dynamic_cast<THldProjectForm*>(Project->GetFamily(0)->FindElement("Kunde"));
  ASSERT_NE(form, nullptr);
  form->GetFormModule()->SetName("KundeForm");
  form->GetFormModule()->SetFileName(
      WriteProjectFile("KundeForm.mod", "module\r\nprocedure Zeige\r\n  dim s: String\r\n  s := Feld\r\nendproc\r\n"));
  // The form class, as the form's data window registers it.
  TMemberDefinition field{};
  field.Number = 1;
  // The struct starts zeroed and the copy stops one byte short of the field's size, so the name
  // stays terminated.
  std::strncpy(field.Name, "Feld", sizeof field.Name - 1);
  std::strncpy(field.ResultType, "String", sizeof field.ResultType - 1);
  field.Flags = EasyMemberProperty;
  // The name must be the one CompileApplication builds: "FormClass_", the family "Kunde", "_" and
  // the form "Kunde".
  ASSERT_GT(Frame->Scripting()->RegisterClass("FormClass_Kunde_Kunde", "", std::span(&field, 1)), 0);
  // Without the form context "Feld" is unknown to the module.
  EXPECT_FALSE(Frame->CompileApplication(true));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].Module.find("KundeForm"), std::string::npos) << Errors[0].Module;
  // The context flag is added to the bits already set, so the form keeps its other uses.
  form->SetUsage(TFormUsage::FromValue(uint8_t(form->Usage().Value() | TFormUsage{TFormUse::fuFormContext}.Value())));
  EXPECT_TRUE(Frame->CompileApplication(true)) << (Messages().empty() ? "" : Messages().back());
  // The class is taken out again before field, the local it was registered from, goes out of
  // scope.
  Frame->Scripting()->UnregisterClass("FormClass_Kunde_Kunde");
}

TEST_F(CompileTest, AMissingFormModuleCountsAsNotNewerAndTheCompileReportsIt) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  ASSERT_TRUE(Frame->CompileApplication(true));
  auto* form = dynamic_cast<THldProjectForm*>(Project->GetFamily(0)->FindElement("Liste"));
  ASSERT_NE(form, nullptr);
  form->GetFormModule()->SetName("ListeForm");
  // The form module gets a file name, but no file is written under it.
  form->GetFormModule()->SetFileName(Folder() + "/ListeForm.mod");
  SetTime(Program, 100);
  SetTime(Module->FileName(), 100);
  // Nothing is newer, so the call is content without noticing the gap; only the forced compile
  // below tries to read the file.
  EXPECT_TRUE(Frame->CompileApplication(false));
  EXPECT_FALSE(Frame->CompileApplication(true));
  ASSERT_FALSE(Messages().empty());
  EXPECT_NE(Messages().back().find("ListeForm"), std::string::npos) << Messages().back();
}

// "Anwendung testen": a changed project is saved first (or nothing
// happens), a source newer than the program is compiled, and the
// application type gives the user mode; a failed compile stays in design.
TEST_F(CompileTest, TestingTheApplicationSavesCompilesAndSwitchesToItsUserMode) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  Frame->RegisterObjectModel();
  Frame->SetProjectModified(true);
  // A refused save leaves the project modified, so neither a compile nor a change of mode may
  // follow.
  Boxes.Answer(IDCANCEL);
  Frame->ActFileApplicationTestExecute();
  EXPECT_FALSE(fs::exists(Program));
  EXPECT_EQ(Frame->UserMode(), umDesign);
  ASSERT_EQ(Boxes.Shown().size(), 1u);
  EXPECT_EQ(Boxes.Shown()[0],
            "Information: Um die Anwendung zu testen, muss das Projekt gespeichert werden. Jetzt speichern?");

  struct Case {
    uint16_t Type;
    int32_t Mode;
  };
  // Type 7 is no known application type and has to end in design mode like any other unknown
  // value.
  for (const Case& c : {Case{0, umStored}, Case{1, umMaximized}, Case{7, umDesign}}) {
    SCOPED_TRACE(c.Type);
    // Each round starts in design mode, so the mode checked at the end comes from this round's
    // call.
    Frame->SwitchUserMode(umDesign);
    Project->ApplicationTypeValue = c.Type;
    Frame->SetProjectModified(true);
    Boxes.Answer(IDOK);
    Frame->ActFileApplicationTestExecute();
    EXPECT_FALSE(Frame->ProjectModified());
    EXPECT_TRUE(fs::exists(Project->FileName));
    EXPECT_TRUE(fs::exists(Program));
    EXPECT_EQ(Frame->UserMode(), c.Mode);
  }
  Frame->SwitchUserMode(umDesign);
  // An "if" without its end doesn't compile. Writing the file again also makes it newer than the
  // program, which the unforced compile of the test command needs.
  WriteModule({"module", "procedure P", "  if 1 = 1", "endproc"});
  Boxes.Answer(IDOK);
  Frame->ActFileApplicationTestExecute();
  EXPECT_EQ(Frame->UserMode(), umDesign);
  EXPECT_EQ(Boxes.Shown().back(),
            "Fehler: Die Anwendung kann nicht getestet werden!\r\nDie Module der Anwendung sind nicht "
            "vollständig übersetztbar.");
}

// "Anwendung erzeugen" compiles even when nothing is newer.
TEST_F(CompileTest, CreatingTheApplicationSavesAndCompilesAlways) {
  Module->SetFileName(WriteModule({"module", "procedure P", "endproc"}));
  Frame->RegisterObjectModel();
  // Brings the program up to date first, so that only the forced compile of the command can give
  // the messages checked below.
  ASSERT_TRUE(Frame->CompileApplication(true));
  Frame->ClearMessages();
  Frame->SetProjectModified(true);
  Frame->ActFileApplicationCreateExecutableExecute();
  EXPECT_FALSE(Frame->ProjectModified());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Compiliervorgang gestartet", "Compiliervorgang erfolgreich"}));
}

}  // namespace
