// The main window's side of the KestrelPL debugger: the debug actions, tool
// bar and menu with their enabling, the execution line in the source
// windows, the runs of module and job windows and the evaluation dialog.
// The debugger itself (breakpoints, steps, the paused state) is the
// scripting host's.
#include <QTabWidget>
#include <utility>

#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldEvaluateDlg.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldJobFrm.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/SourceButtonImages.h"
#include "app/shell/SourceEditorFrame.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Keys.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/editor/SourceMemo.h"

namespace {

std::string FilePartOf(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

void THldFrame::CreateDebugActions() {
  struct TDebugAction {
    TAction*& Slot;
    const char* Name;
    const char* Caption;
    const char* Hint;
    TShortCut ShortCut;
    std::function<void()> Run;
  } actions[] = {
      {ActDebugStepOver, "ActDebugStepOver", "&\xDC" "berspringen", "Programmzeile \xFC" "berspringen", VK_F8,
       [this] { DebugStep(false); }},
      {ActDebugTraceInto, "ActDebugTraceInto", "&Betreten", "Prozedur betreten", VK_F7, [this] { DebugStep(true); }},
      {ActDebugPause, "ActDebugPause", "Pa&use", "Ausf\xFChrung unterbrechen", 0,
       [this] {
         if (FScripting) FScripting->DebugBreak();
       }},
      {ActDebugReset, "ActDebugReset", "&Zur\xFC" "cksetzen", "Ausf\xFChrung abbrechen", TShortCut(scCtrl | VK_F2),
       [this] {
         if (FScripting) FScripting->DebugStop();
       }},
      {ActDebugEvaluate, "ActDebugEvaluate", "&Auswerten...", "Auswerte-Fenster \xF6" "ffnen",
       TShortCut(scCtrl | VK_F7), [this] { ActDebugEvaluateExecute(); }},
      {ActDebugContinue, "ActDebugContinue", "&Fortsetzen", "Ausf\xFChrung fortsetzen", 0,
       [this] { ActDebugRunExecute(); }},
  };
  for (TDebugAction& a : actions) {
    a.Slot = new TAction(this);
    a.Slot->SetName(a.Name);
    a.Slot->SetCaption(a.Caption);
    a.Slot->SetHint(a.Hint);
    a.Slot->SetShortCut(a.ShortCut);
    a.Slot->OnExecute = [Run = std::move(a.Run)](TObject*) { Guarded(Run); };
    addAction(a.Slot->QtAction());
  }
  UpdateDebugActions();
}

void THldFrame::MakeDebugToolBar() {
  if (DebugToolBar != nullptr) return;
  DebugToolBar = new TToolBar(this);
  DebugToolBar->SetName("DebugToolBar");
  DebugToolBar->hide();
  DebugToolBar->setParent(FrameControlBar);
  for (const auto& [action, glyph] : {std::pair{ActDebugStepOver, TSourceButton::StepOver},
                                     {ActDebugTraceInto, TSourceButton::StepInto},
                                     {ActDebugEvaluate, TSourceButton::Evaluate},
                                     {ActDebugContinue, TSourceButton::Continue},
                                     {ActDebugPause, TSourceButton::Pause},
                                     {ActDebugReset, TSourceButton::Reset}})
    AddSourceButton(*DebugToolBar, action, glyph);
  PlaceDebugToolBar();
}

void THldFrame::MakeDebugBarAndMenu() {
  // Made at the first debug run: a start has no use for them, and the
  // actions hold the keys from the start.
  if (DebugMenu != nullptr) return;
  MakeDebugToolBar();

  DebugMenu = new TMenuItem(this);
  DebugMenu->SetCaption("&Debug");
  // A group of its own: an element window's menus of group 0 (the job
  // window's) would take its place in the bar.
  DebugMenu->SetGroupIndex(7);
  for (TAction* action : {ActDebugStepOver, ActDebugTraceInto, ActDebugPause, ActDebugReset,
                          static_cast<TAction*>(nullptr), ActDebugEvaluate}) {
    auto* item = new TMenuItem(this);
    if (action == nullptr)
      item->SetCaption("-");
    else
      item->SetAction(action);
    DebugMenu->Add(item);
  }
  // Before "&Fenster" and "&Hilfe".
  TMenuItem* items = NoUserModeMenu->Items();
  items->Insert(items->Count() >= 2 ? items->Count() - 2 : items->Count(), DebugMenu);
  if (FUserMode == umDesign) SetMainMenu(NoUserModeMenu);
}

void THldFrame::UpdateDebugActions() {
  const TEasyDebugState state = FScripting != nullptr ? FScripting->DebugState() : TEasyDebugState::edsNone;
  const bool paused = state == TEasyDebugState::edsPaused;
  ActDebugReset->SetEnabled(paused);
  ActDebugEvaluate->SetEnabled(paused);
  // With no program running the step keys start one (a disabled action
  // would never see its key); while it runs they wait for the pause.
  ActDebugStepOver->SetEnabled(paused || state == TEasyDebugState::edsNone);
  ActDebugTraceInto->SetEnabled(paused || state == TEasyDebugState::edsNone);
  ActDebugPause->SetEnabled(state == TEasyDebugState::edsRunning);
  const bool active = state != TEasyDebugState::edsNone;
  if (FProjectWindow) FProjectWindow->SetDebugLock(active);
  if (active) MakeDebugBarAndMenu();
  // The bar is placed when it comes or goes; resizes place it themselves.
  if (DebugToolBar != nullptr && DebugToolBar->isHidden() == active) {
    DebugToolBar->setVisible(active);
    PlaceDebugToolBar();
  }
  if (DebugMenu != nullptr) DebugMenu->SetVisible(active);
}

THldStandardForm* THldFrame::FindOpenSourceWindow(const std::string& ModuleName) const {
  const std::string wanted = FilePartOf(ModuleName);
  for (THldStandardForm* window : ElementWindows()) {
    std::string fileName;
    if (auto* module = dynamic_cast<THldModuleForm*>(window))
      fileName = module->FileName();
    else if (auto* job = dynamic_cast<THldJobForm*>(window))
      fileName = job->FileName();
    else
      continue;
    const std::string part = FilePartOf(fileName);
    // The host names a module by its file, with or without the extension.
    if (SameText(part, wanted) || SameText(ExtractFileNameNoExt(part), wanted)) return window;
  }
  return nullptr;
}

void THldFrame::ShowExecutionLine(const std::string& ModuleName, int32_t Line) {
  // Clearing the line opens nothing; showing it opens the source if needed.
  THldStandardForm* window = FindOpenSourceWindow(ModuleName);
  if (window == nullptr && Line > 0) window = OpenSourceWindow(ModuleName);
  TSourceEditorFrm* editor = SourceEditorOf(window);
  if (editor == nullptr) return;
  if (Line > 0) ActivateWindow(window);
  editor->ShowExecutionLine(Line);
}

void THldFrame::DebugStep(bool Into) {
  if (FScripting == nullptr) return;
  if (FScripting->DebugState() != TEasyDebugState::edsNone) {
    if (Into)
      FScripting->DebugStepInto();
    else
      FScripting->DebugStepOver();
    return;
  }
  THldStandardForm* window = GetActiveElementWindow();
  if (SourceEditorOf(window) == nullptr) return;
  if (!UpdateProgramForRun(*window)) return;
  // A step starts the procedure under the debugger, stopping at its
  // first line.
  RunModuleWindow(window, true);
}

bool THldFrame::UpdateProgramForRun(THldStandardForm& Window) {
  // The run, its lines and breakpoints are the program's: the window's text
  // goes into it first, as "Übersetzen" does.  Nothing changed, nothing is
  // compiled.
  if (Window.IsModified() && !Guarded([&] { Window.Save(); })) return false;
  return CompileApplication(false);
}

void THldFrame::RunModuleWindow(THldStandardForm* Window, bool Debug) {
  auto* module = dynamic_cast<THldModuleForm*>(Window);
  if (module == nullptr) return;
  // The modules a run may use are those of the module's family.
  std::string element = module->ElementName;
  if (FProject)
    if (THldProjectElement* found = FProject->FindElementByCompleteName(element); found && found->Family())
      element = found->Family()->Name();
  // A procedure runs over the window's table and the project's others, as
  // at its run from the project.
  TakeTableHandles(*module->Module(), module->Module()->PrimaryTable());
  RunModuleProcedure(element, *module->Module(), true, Debug, 0, std::string());
}

void THldFrame::ModuleWindowRun(THldModuleForm& Window) {
  if (FScripting != nullptr && FScripting->DebugState() == TEasyDebugState::edsPaused) {
    FScripting->DebugContinue();
    return;
  }
  if (!UpdateProgramForRun(Window)) return;
  RunModuleWindow(&Window, false);
}

void THldFrame::EndDebugRun() {
  ShowExecutionLine(FScripting->CurrentModuleName(), 0);
  UpdateDebugActions();
  SetRunning(false);
}

bool THldFrame::RefusedWhileDebugging(TKdbEasyModule& Module) {
  TKdbEasyScripting* host = Module.Scripting() != nullptr ? Module.Scripting() : FScripting;
  if (host == nullptr || host->DebugState() == TEasyDebugState::edsNone) return false;
  // The host refuses the run with its reason; nothing runs.
  try {
    host->ExecuteText(0, u"", Module);
  } catch (const Exception& E) {
    MessageBox(AnsiToWide("Beim Ausf\xFChren des Makros ist ein Fehler aufgetreten:\r\n") + E.Message() + u".",
               u"Fehler", MB_OK | MB_ICONERROR);
  }
  return true;
}

void THldFrame::ActDebugRunExecute() {
  if (FScripting != nullptr && FScripting->DebugState() != TEasyDebugState::edsNone) FScripting->DebugContinue();
}

void THldFrame::ActDebugEvaluateExecute() {
  THldEvaluateDialog dialog(this);
  dialog.SetScripting(FScripting);
  THldStandardForm* window = GetActiveElementWindow();
  TKdbEasyModule* module = nullptr;
  if (auto* source = dynamic_cast<THldModuleForm*>(window))
    module = source->Module();
  else if (auto* job = dynamic_cast<THldJobForm*>(window))
    module = job->Module();
  dialog.SetModule(module);
  if (TSourceEditorFrm* editor = SourceEditorOf(window)) dialog.SetExpression(WideToAnsi(editor->MemoEditor->SelectedText()));
  if (ExecuteEvaluateDialog)
    ExecuteEvaluateDialog(dialog);
  else
    dialog.exec();
}

void THldFrame::RunJobWindow(THldJobForm& Window, TKdbEasyModule* Module, bool Debug, bool Preview) {
  // A debug run goes to the preview too.
  RunJobOrReport(Window.ElementName, Module, Debug, Preview || Debug ? 2 : 0);
}

void THldFrame::PrepareJobWindow(THldJobForm& Window, const std::string& Name) {
  Window.Project = FProject.get();
  Window.OnRun = [this](THldJobForm& W, TKdbEasyModule* Module, bool Debug, bool Preview) {
    RunJobWindow(W, Module, Debug, Preview);
  };
  Window.OnCompileRequest = [this](THldJobForm& W) { return ModuleCompileRequest(W); };
  Window.OnSearchInProject = [this] { ShowProjectSearch(); };
  Window.OnJobFontChanged = [this](THldJobForm& W) {
    FSettings.JobFont = {W.JobFontName, W.JobFontSize};
    SaveSettings();
  };
  Window.JobFontName = FSettings.JobFont.Name;
  Window.JobFontSize = FSettings.JobFont.Size;
  Window.SetEditorOptions(FSettings.EditorFont.Name, FSettings.EditorFont.Size, FSettings.TabWidth);
  auto* job = FProject ? dynamic_cast<THldProjectJob*>(FProject->FindElementByCompleteName(Name)) : nullptr;
  if (job == nullptr) return;
  Window.SetFileName(job->FileName());
  Window.SetScripting(FScripting);
  Window.SetTables(&FFamilyTables);
  if (THldProjectFamily* family = job->Family())
    Window.SetPrimaryTable(CloneTableComponent(nullptr, FamilyTable(*family)));
  Window.LoadSource();
  if (TSourceEditorFrm* editor = SourceEditorOf(&Window)) ConnectSourceEditor(*editor);
}
