// Compiling the project's modules, jobs and form modules into its program:
// only when a source is newer than the program file or when forced, with
// the errors shown in the error dialog, the source window and the message
// list.  A failed compile leaves the old program file as it was.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>

#include "app/forms/HldSourceWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/SourceEditorFrame.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Screen.h"

namespace {

using TFileTime = std::filesystem::file_time_type;

// The modification time; nothing for a missing file.
std::optional<TFileTime> FileTime(const std::string& Name) {
  // With the error_code form a missing or unreadable file doesn't throw; any error ends as "no
  // time".
  std::error_code error;
  const TFileTime time = std::filesystem::last_write_time(NameToPlatform(Name), error);
  if (error) return std::nullopt;
  return time;
}

// The slash stays on the folder: "/p/mods/Modul.mod" gives "/p/mods/". A bare file name gives an
// empty string, which GetModuleSearchPaths drops.
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// Takes both kinds of slash, unlike FolderOf, since it only shortens a module name for the message
// list.
std::string FileNameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

// The program lies beside the project under the same base name: "/p/Kunden.kdb" gives
// "/p/Kunden.prg". A project without a file name has no program name either.
std::string THldFrame::GetProgramFileName() const {
  if (FProjectFileName.empty()) return std::string();
  std::string folder, base, ext;
  SplitShortFileName(FProjectFileName, folder, base, ext);
  return MakeFileName(folder, FProjectFileName, ".prg");
}

// Collects the project's folder and the folders of its modules, one per line. Jobs and form
// modules add none.
std::string THldFrame::GetModuleSearchPaths() const {
  if (!FProject) return std::string();
  std::vector<std::string> folders{FolderOf(FProjectFileName.empty() ? FProject->FileName : FProjectFileName)};
  for (int32_t f = 0; f < FProject->GetFamilyCount(); ++f) {
    const THldProjectFamily& family = *FProject->GetFamily(f);
    for (int32_t i = 0; i < family.GetElementCount(); ++i)
      if (const auto* module = dynamic_cast<const THldProjectModule*>(family.GetElement(i)))
        folders.push_back(FolderOf(module->FileName()));
  }
  std::vector<std::string> unique;
  // Folders that differ only in case count as one, and the spelling met first is kept: after
  // "/p/Mods/b/", "/p/MODS/B/" is dropped.
  for (const std::string& folder : folders)
    if (!folder.empty() && std::none_of(unique.begin(), unique.end(),
                                        [&](const std::string& u) { return SameText(u, folder); }))
      unique.push_back(folder);
  std::sort(unique.begin(), unique.end(),
            [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  std::string text;
  // The last folder ends with a line break too.
  for (const std::string& folder : unique) text += folder + "\r\n";
  return text;
}

// Lists the sources afresh, compares their times with the program's, and compiles when one is
// newer or Force is set. True means the program is up to date or was just compiled. False means
// there is no project or script host, the compile failed, or a debugged run was in the way while a
// source was newer.
bool THldFrame::CompileApplication(bool Force) {
  if (!FProject || FScripting == nullptr) return false;
  const std::string program = GetProgramFileName();
  const std::optional<TFileTime> reference = FileTime(program);
  // A source counts as newer than a missing program; a missing source
  // (a form module) as not newer, so the compile itself reports it.
  const auto newer = [&](const std::string& Source) {
    const std::optional<TFileTime> time = FileTime(Source);
    // Equal times don't count as newer: a source at second 100 against a program at second 100 is
    // up to date, one at 101 is not.
    return time && (!reference || *time > *reference);
  };

  // The host's module list is rebuilt on each call, even if nothing gets compiled afterwards.
  FScripting->ClearModules();
  bool upToDate = true;
  for (int32_t f = 0; f < FProject->GetFamilyCount(); ++f) {
    const THldProjectFamily& family = *FProject->GetFamily(f);
    for (int32_t i = 0; i < family.GetElementCount(); ++i) {
      const THldProjectElement* element = family.GetElement(i);
      if (dynamic_cast<const THldProjectModule*>(element) || dynamic_cast<const THldProjectJob*>(element)) {
        // A deleted module or job is left out of the program. A missing form module below is still
        // added.
        if (!SysFileExists(element->FileName())) continue;
        FScripting->AddModule(family.Name(), "", element->FileName());
        // The loop goes on after a newer source is found, because the compile needs the complete
        // list.
        if (newer(element->FileName())) upToDate = false;
      } else if (const auto* form = dynamic_cast<const THldProjectForm*>(element); form && form->HasFormModuleFile()) {
        // The class name is put together from family and form, such as "FormClass_Kunde_Kunde",
        // and must match the name under which the form's class is registered. Without the form
        // context the module compiles with no class around it.
        const std::string context = form->Usage().Contains(TFormUse::fuFormContext)
                                        ? "FormClass_" + family.Name() + "_" + form->Name()
                                        : std::string();
        const std::string& source = form->GetFormModule()->FileName();
        FScripting->AddModule(family.Name(), context, source);
        if (newer(source)) upToDate = false;
      }
    }
  }
  if (upToDate && !Force) return true;

  // While a run is being debugged nothing is compiled, whichever button is pressed; OK only stops
  // the run. The result is then whether the old program is still current, which can be true only
  // when Force brought us here.
  if (FScripting->DebugState() != TEasyDebugState::edsNone) {
    if (MessageBox(Utf8ToWide("Die Anwendung wird gerade debuggt. Wollen Sie das Debuggen stoppen?"), u"Information",
                   MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
      FScripting->DebugStop();
    return upToDate;
  }

  // Error marks of the last compile go from every open source editor, also in windows whose source
  // isn't at fault this time.
  for (THldStandardForm* window : ElementWindows())
    for (QWidget* child : window->findChildren<QWidget*>())
      if (auto* editor = dynamic_cast<TSourceEditorFrm*>(child)) editor->ClearErrorMarks();
  ClearMessages();
  AddMessage("Compiliervorgang gestartet");
  try {
    {
      // The inner block ends the hourglass before a handler opens a dialog; when the compile
      // throws, unwinding does the same.
      THourglassGuard hourglass;
      // The breakpoints name lines of the program they were given for.
      WithdrawBreakpoints();
      // A destructor gives the breakpoints back, so it happens after a successful compile and
      // after a thrown error alike.
      struct TGiveBack {
        THldFrame& Frame;
        ~TGiveBack() { Frame.GiveBreakpoints(); }
      } giveBack{*this};
      FScripting->CompileProgram(program);
    }
    AddMessage("Compiliervorgang erfolgreich");
    return true;
  } catch (const EEasyCompiler& e) {
    THldCompileErrorReport report;
    // The sign is dropped for display: -61 and 61 both show as "[61]".
    const int32_t code = e.ErrorNumber < 0 ? -e.ErrorNumber : e.ErrorNumber;
    report.Title = Utf8ToAnsi("Fehler beim Übersetzen") + Format(" [%d]", {code});
    report.Reason = e.Cause + ".";
    report.ErrorLine = Trim(WideToAnsi(e.SourceText));
    report.Module = e.ModuleName;
    report.Line = e.Line;
    report.Column = e.Column;
    report.Code = code;
    // The source window is opened first and the message page brought to the front, so both stand
    // behind the error dialog when it appears. The result is ignored, as the dialog reports the
    // error even if no window could show it.
    ShowSourceError(e.ModuleName, e.Line, e.Column);
    AddMessage(Format("Fehler beim Compilieren von %s in Zeile %d: %s.", {FileNameOnly(e.ModuleName), e.Line, e.Cause}));
    DebuggerPageControl->setCurrentWidget(HintsEdit);
    HldShellDialogs::CompileError(report);
    // Back from the dialog, the keys go to the marked editor again.
    if (auto* source = dynamic_cast<IHldSourceWindow*>(GetActiveElementWindow())) source->FocusEditor();
    return false;
  } catch (const Exception& e) {
    MessageBox(e.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
    return false;
  }
}

// False when no window opened or the one that did can't show a source position; nothing is moved
// then.
bool THldFrame::ShowSourceError(const std::string& FileName, int32_t Line, int32_t Column) {
  auto* source = dynamic_cast<IHldSourceWindow*>(OpenSourceWindow(FileName));
  if (source == nullptr) return false;
  source->ShowPosition(Line, Column, -1);
  // The user goes on in the editor, at the error.
  source->FocusEditor();
  return true;
}

void THldFrame::ActFileApplicationCompileExecute() { CompileApplication(true); }

void THldFrame::ActFileApplicationCreateExecutableExecute() {
  // The run-time kernel is the application: there is nothing to build.
  if (SaveAll()) CompileApplication(true);
}

// Saves if needed, compiles what is newer and switches to the user mode of the application type.
// Each step that fails returns before the switch, so the mode stays as it was.
void THldFrame::ActFileApplicationTestExecute() {
  if (!FProject) return;
  if (ProjectModified() &&
      MessageBox(u"Um die Anwendung zu testen, muss das Projekt gespeichert werden. Jetzt speichern?", u"Information",
                 MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
    SaveAll();
  // Asked again after the question: this catches both a refusal and a save that didn't go through.
  if (ProjectModified()) return;
  if (!CompileApplication(false)) {
    MessageBox(u"Die Anwendung kann nicht getestet werden!\r\nDie Module der Anwendung sind nicht vollst\u00E4ndig "
               u"\u00FCbersetztbar.",
               u"Fehler", MB_OK | MB_ICONERROR);
    return;
  }
  // An unknown application type tests in design mode.
  const uint16_t type = FProject->ApplicationTypeValue;
  SwitchUserMode(type == uint16_t(TApplicationType::atMDI)   ? umStored
                 : type == uint16_t(TApplicationType::atSDI) ? umMaximized
                                                              : umDesign);
}

// Waiting events are processed at the end so that the emptied list is painted before a compile
// blocks the event loop. Other pending events run here as well.
void THldFrame::ClearMessages() {
  FPendingMessages.clear();
  HintsEdit->clear();
  QCoreApplication::processEvents();
}
