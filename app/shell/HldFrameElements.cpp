// Opening project elements in their windows, the data window's setup and
// hooks, and the project's window layouts on disk.
#include <QMdiArea>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "app/designers/HldReportFrm.h"
#include "app/forms/HldDataModelWindowApi.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldSourceWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldJobFrm.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/HldTemplates.h"
#include "app/shell/SourceEditorFrame.h"
#include "access/KdbTableComponent.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileUpdate.h"
#include "platform/os/Files.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"
#include "platform/ui/Screen.h"
#include "platform/ui/editor/SourceMemo.h"
#include "platform/ui/editor/SourceSearch.h"

namespace {

// Both texts are joined as ANSI and widened once, so Name and Reason must be ANSI. The literal is
// split after \xF6 because the following f's are hex digits and would be read into the escape.
void ShowCannotOpen(const std::string& Name, const std::string& Reason) {
  MessageBox(AnsiToWide("Projektelement '" + Name + "' kann nicht ge\xF6" "ffnet werden - " + Reason), u"Fehler",
             MB_OK | MB_ICONERROR);
}

// Call it only inside a catch block: elsewhere std::current_exception() is null and there is no
// text to fetch.
std::string CurrentExceptionText() { return WideToAnsi(ExceptionMessage(std::current_exception())); }

// A null project, an unknown name and an element of another kind all give null, so callers need
// just one test.
THldProjectForm* FindForm(const THldProject* Project, const std::string& Name) {
  return Project ? dynamic_cast<THldProjectForm*>(Project->FindElementByCompleteName(Name)) : nullptr;
}

// The form of a form module's complete name (form name + "." + module).
THldProjectForm* FormOfFormModule(const THldProject* Project, const std::string& Name) {
  // The last dot is the separator, since a form's complete name may hold dots itself: "A.B.C" asks
  // for the form "A.B".
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? nullptr : FindForm(Project, Name.substr(0, dot));
}

// The module or job whose source file is FileName (by its full name when it
// has a folder, else by element name or file name) and the kind of its
// window; null when no element has that file.
THldProjectElement* FindSourceElement(const THldProject& Project, const std::string& FileName, int32_t& Kind) {
  // A name with a folder is looked up by file name only. Without one the element name wins, and
  // the bare file name is tried only when no element answers to it.
  THldProjectElement* element = FileName.find('/') != std::string::npos ? Project.FindElementByFileName(FileName)
                                                                        : Project.FindElementByName(FileName);
  if (element == nullptr && FileName.find('/') == std::string::npos) element = Project.FindElementByFile(FileName);
  if (dynamic_cast<THldProjectJob*>(element)) {
    Kind = wkJob;
  } else if (auto* module = dynamic_cast<THldProjectModule*>(element)) {
    // A module that belongs to a form has its own window kind. Kind is written only for a job or a
    // module; on a null result the caller's value is unchanged.
    Kind = module->Form() ? wkFormModule : wkModule;
  } else {
    return nullptr;
  }
  return element;
}

}  // namespace

std::string THldFrame::GetElementCaption(const std::string& Name, int32_t Kind, bool Design) {
  // The data model has a fixed caption and ignores Name. Otherwise a table "kunden" becomes
  // "KUNDEN", while a form "A.B" in design reads "A.B [Entwurf]".
  std::string caption = Kind == wkDataModel ? "Datenmodell" : Kind == 2 || Kind == wkTable ? UpperCase(Name) : Name;
  if (Design) caption += " [Entwurf]";
  return caption;
}

bool THldFrame::ProjectHasElement(const std::string& Name, int32_t Kind) const {
  // With a project window its tree alone decides; the lookups below serve only while there is
  // none. They know just the listed kinds and answer false for others.
  if (FProjectWindow) return FProjectWindow->HasNode(Name, Kind);
  if (!FProject) return false;
  switch (Kind) {
    case wkDataModel:
      return SameText(Name, "Datenmodell");
    case wkTable:
      return FProject->FindFamily(Name) != nullptr;
    case wkForm:
      return FindForm(FProject.get(), Name) != nullptr;
    case wkModule:
      return dynamic_cast<THldProjectModule*>(FProject->FindElementByCompleteName(Name)) != nullptr;
    case wkJob:
      return dynamic_cast<THldProjectJob*>(FProject->FindElementByCompleteName(Name)) != nullptr;
    case wkReport:
      return dynamic_cast<THldProjectReport*>(FProject->FindElementByCompleteName(Name)) != nullptr;
    case wkFormModule: {
      // Split at the last dot as in FormOfFormModule, but the module part is checked too: "A.B.M"
      // needs a form "A.B" whose module is named M, upper and lower case being equal.
      const size_t dot = Name.rfind('.');
      if (dot == std::string::npos) return false;
      const THldProjectForm* form = FindForm(FProject.get(), Name.substr(0, dot));
      return form && form->GetFormModule() && SameText(form->GetFormModule()->Name(), Name.substr(dot + 1));
    }
    default:
      return false;
  }
}

// An element has one window per kind and design flag: an open one is brought to the front and a
// new one is made only when none is found. Null means that opening failed or was declined.
THldStandardForm* THldFrame::ShowProjectElement(const std::string& Name, int32_t Kind, bool Design) {
  THldStandardForm* window = FindElementWindow(Name, Kind, Design);
  if (window == nullptr) window = OpenProjectElement(Name, Kind, Design);
  if (window) ActivateWindow(window);
  return window;
}

// Returns null without a message when no maker is registered or the maker yields nothing. The
// window has no owner yet, so until it is shown the caller must delete it on failure.
THldStandardForm* THldFrame::MakeElementWindow(const std::string& Name, int32_t Kind, bool Design) {
  const THldElementWindowMaker* make = THldShellRegistry::Instance().ElementWindowMaker(Kind, Design);
  THldStandardForm* window = make ? (*make)(nullptr) : nullptr;
  if (window == nullptr) return nullptr;
  window->SetCaption(GetElementCaption(Name, Kind, Design));
  // Kind, name and design flag together identify the window: StoreWindow finds its layout record
  // by them, and OpenReportDesigner looks for kind and flag.
  window->WindowKind = Kind;
  window->ElementName = Name;
  window->DesignFlag = Design ? 1 : 0;
  return window;
}

// Checks first, then makes the window by kind, sets it up, shows it and calls AfterOpen. Null is
// returned both for reported errors and for silent refusals, so callers should not add a message
// of their own.
THldStandardForm* THldFrame::OpenProjectElement(const std::string& Name, int32_t Kind, bool Design) {
  if (!ProjectHasElement(Name, Kind)) {
    ShowCannotOpen(Name, "Projektknoten kann nicht gefunden werden");
    return nullptr;
  }
  // Job previews and report previews open only from their runs; a job and
  // a report are edited in design mode only.
  if ((Kind == wkJob || Kind == wkReport) && (FUserMode != umDesign || !Design)) return nullptr;
  if (Kind == wkReport) {
    const auto* report = dynamic_cast<THldProjectReport*>(FProject ? FProject->FindElementByCompleteName(Name) : nullptr);
    // A report whose file is gone is refused here, before the user is asked to close another
    // designer for nothing.
    if (report == nullptr || !SysFileExists(report->FileName())) return nullptr;
    // One report designer at a time.
    if (THldStandardForm* other = OpenReportDesigner()) {
      const std::string question = "Es ist nicht m\xF6glich mehrere Berichte gleichzeitig zu bearbeiten.\r\n"
                                   "Soll der Editor f\xFCr " + other->ElementName + " jetzt geschlossen werden?";
      // Any answer but yes, or a window that declines to close, leaves the other designer open and
      // drops this request.
      if (MessageBox(AnsiToWide(question), u"Best\u00E4tigen", MB_YESNO | MB_ICONQUESTION) != IDYES ||
          !CloseWindow(other))
        return nullptr;
    }
  }
  // Both guards are made after the question above, so it appears without the hourglass, and both
  // are released on every way out below.
  THourglassGuard hourglass;
  TMainWindowUpdateLock lock;
  // Declared outside the try so that the handler can delete a window that was made but could not
  // be set up or shown.
  THldStandardForm* window = nullptr;
  try {
    // A running form, a form in design and a family's table have their own builders; the rest goes
    // through the registered makers. CreateDataWindow and OpenFormEditor show their own errors, so
    // a null from them is passed on quietly.
    if (Kind == wkForm && !Design) {
      window = CreateDataWindow(nullptr, Name);
      if (window == nullptr) return nullptr;
    } else if (Kind == wkForm) {
      window = OpenFormEditor(Name);
      if (window == nullptr) return nullptr;
    } else if (THldProjectFamily* family = Kind == wkTable && !Design && FProject ? FProject->FindFamily(Name) : nullptr) {
      window = CreateTableWindow(*family);
      if (window == nullptr) {
        ShowCannotOpen(Name, "Diese Fensterart ist noch nicht verf\xFC" "gbar.");
        return nullptr;
      }
      // StoreWindow and OpenRecordWindow's callers identify a window by its element name, so the
      // table window gets the name it was asked for.
      window->ElementName = Name;
    } else {
      // The maker is looked up here although MakeElementWindow does so again, because that method
      // cannot tell the user that the kind is unavailable.
      const THldElementWindowMaker* make = THldShellRegistry::Instance().ElementWindowMaker(Kind, Design);
      if (make == nullptr) {
        ShowCannotOpen(Name, "Diese Fensterart ist noch nicht verf\xFC" "gbar.");
        return nullptr;
      }
      window = MakeElementWindow(Name, Kind, Design);
      if (window == nullptr) return nullptr;
      // Setup comes before the window is shown. It throws when the module cannot be found, which
      // ends in the handler below, with the window deleted.
      SetUpElementWindow(*window, Name, Kind);
      if (auto* job = dynamic_cast<THldJobForm*>(window)) PrepareJobWindow(*job, Name);
      if (auto* report = dynamic_cast<THldReportForm*>(window)) PrepareReportDesigner(*report, Name);
    }
    ShowElementWindow(window);
  } catch (...) {
    ShowCannotOpen(Name, CurrentExceptionText());
    if (window) {
      // ShowElementWindow may have failed after the tab was added, so the tab goes before the
      // window it stands for.
      RemoveTab(window);
      delete window;
    }
    return nullptr;
  }
  // This runs outside the try: the window is already shown, and an exception from here reaches the
  // caller instead of closing it.
  if (auto* data = dynamic_cast<IHldDataWindow*>(window)) data->AfterOpen();
  return window;
}

// Only design windows count, so an open report preview does not stand in the way of a designer.
THldStandardForm* THldFrame::OpenReportDesigner() const {
  for (THldStandardForm* window : ElementWindows())
    if (window->WindowKind == wkReport && window->DesignFlag != 0) return window;
  return nullptr;
}

// What a window needs is found by the interfaces it implements, so one window may get several of
// these steps. Only the two module kinds continue past the kind test.
void THldFrame::SetUpElementWindow(THldStandardForm& Window, const std::string& Name, int32_t Kind) {
  if (auto* model = dynamic_cast<IHldDataModelWindow*>(&Window)) SetUpDataModelWindow(*model);
  if (auto* source = dynamic_cast<IHldSourceWindow*>(&Window))
    source->SetEditorOptions(FSettings.EditorFont.Name, FSettings.EditorFont.Size, FSettings.TabWidth);
  if (Kind != wkModule && Kind != wkFormModule) return;
  THldProjectModule* module = nullptr;
  if (Kind == wkFormModule) {
    THldProjectForm* form = FormOfFormModule(FProject.get(), Name);
    // Thrown rather than returned: OpenProjectElement turns the exception into its message and
    // deletes the half-made window.
    if (form == nullptr) throw Exception(u"Projektknoten kann nicht gefunden werden");
    // A form without its module file gets it now.
    if (EnsureFormModule(*form)) SetProjectModified(true);
    // Fetched only after EnsureFormModule, which may just have given the form its module.
    module = form->GetFormModule();
  } else {
    module = dynamic_cast<THldProjectModule*>(FProject->FindElementByCompleteName(Name));
  }
  if (module == nullptr) throw Exception(u"Projektknoten kann nicht gefunden werden");
  if (auto* window = dynamic_cast<THldModuleForm*>(&Window)) SetUpModuleWindow(*window, *module);
}

// Project, file name, scripting and tables are set before LoadSource, and the callbacks after it.
// The callbacks hold this frame, so the frame must outlive the window.
void THldFrame::SetUpModuleWindow(THldModuleForm& Window, THldProjectModule& Module) {
  Window.Project = FProject.get();
  Window.ModuleName = Module.Name();
  Window.SetFileName(Module.FileName());
  Window.SetScripting(FScripting);
  // The window gets a clone of the family's table, so what it does with its component does not
  // touch the frame's. A module without a family, or a family without a table, has no primary
  // table.
  if (THldProjectFamily* family = Module.Family())
    if (const KdbDataSet::TKdbTable* table = FamilyTable(*family))
      Window.SetPrimaryTable(CloneTableComponent(nullptr, table));
  // The address is passed, not a copy: the window sees later changes to the frame's family tables.
  Window.SetTables(&FFamilyTables);
  ConnectSourceEditor(*Window.Editor());
  // The text has to be loaded before the flags are set, because each flag belongs to a line of it.
  Window.LoadSource();
  // Lines the host has not taken yet are flagged all the same.
  for (const int32_t line : Breakpoints(Window.Editor()->ModuleName()))
    Window.Editor()->MemoEditor->SetBreakpointFlag(line - 1, true);
  Window.OnCompileRequest = [this](THldModuleForm& W) { return ModuleCompileRequest(W); };
  Window.OnRunProcedure = [this](THldModuleForm& W) { ModuleWindowRun(W); };
  Window.OnSearchInProject = [this] { ShowProjectSearch(); };
  // The reference to Window is held by Window's own editor, so it does not outlive the window.
  Window.Editor()->OnEditorOptions = [this, &Window](TSourceEditorFrm&) { EditorOptionsChanged(&Window); };
}

// Single toggles go straight to SetBreakpoint. On saving, the whole set is read back from the
// editor, because editing may have moved the flagged lines.
void THldFrame::ConnectSourceEditor(TSourceEditorFrm& Editor) {
  Editor.OnBreakpoint = [this](TSourceEditorFrm& Frame, int32_t Line, bool On) {
    SetBreakpoint(Frame.ModuleName(), Line, On);
  };
  Editor.OnSaved = [this](TSourceEditorFrm& Frame) { TakeBreakpoints(Frame); };
}

// Two sets are kept: FBreakpoints holds what the user wants, FGivenBreakpoints what the host has
// accepted. A line the host refuses with a negative result stays in the first only and is offered
// again by GiveBreakpoints.
void THldFrame::SetBreakpoint(const std::string& Module, int32_t Line, bool On) {
  if (On) {
    FBreakpoints[Module].insert(Line);
    if (FScripting && FScripting->AddBreakpoint(Module, Line) >= 0) FGivenBreakpoints.insert({Module, Line});
  } else {
    FBreakpoints[Module].erase(Line);
    // erase returns 0 for a line the host never took, so the host is asked to remove only what it
    // was given.
    if (FGivenBreakpoints.erase({Module, Line}) && FScripting) FScripting->RemoveBreakpoint(Module, Line);
  }
}

// Gives the lines in ascending order as a copy, so the caller may loop over them while the set
// changes. An unknown module gives an empty list and adds no entry.
std::vector<int32_t> THldFrame::Breakpoints(const std::string& Module) const {
  const auto found = FBreakpoints.find(Module);
  return found == FBreakpoints.end() ? std::vector<int32_t>()
                                     : std::vector<int32_t>(found->second.begin(), found->second.end());
}

// Replaces the module's whole set by the flags in the editor. The host is not told here:
// FGivenBreakpoints still lists what it holds, so WithdrawBreakpoints can remove exactly those
// lines.
void THldFrame::TakeBreakpoints(TSourceEditorFrm& Editor) {
  std::set<int32_t>& lines = FBreakpoints[Editor.ModuleName()];
  lines.clear();
  for (const int32_t line : Editor.MemoEditor->BreakpointLines()) lines.insert(line + 1);
}

// Takes back only what the host accepted. FBreakpoints stays as it is, so GiveBreakpoints can
// offer the lines anew.
void THldFrame::WithdrawBreakpoints() {
  if (FScripting)
    for (const auto& [module, line] : FGivenBreakpoints) FScripting->RemoveBreakpoint(module, line);
  FGivenBreakpoints.clear();
}

// Offers every wanted line without looking at FGivenBreakpoints; call WithdrawBreakpoints first if
// the host may still hold some. Refused lines are not recorded as given.
void THldFrame::GiveBreakpoints() {
  if (FScripting == nullptr) return;
  for (const auto& [module, lines] : FBreakpoints)
    for (const int32_t line : lines)
      if (FScripting->AddBreakpoint(module, line) >= 0) FGivenBreakpoints.insert({module, line});
}

// A failed save ends the request with false, so that the compile does not run on an outdated file.
bool THldFrame::ModuleCompileRequest(THldStandardForm& Window) {
  // The compile reads the file: the window's text goes there first.
  if (!Guarded([&] { Window.Save(); })) return false;
  return CompileApplication(false);
}

// Source windows are always opened in design mode. Null stands for no project, a file that belongs
// to no module or job, or a window that could not be opened.
THldStandardForm* THldFrame::OpenSourceWindow(const std::string& FileName) {
  if (!FProject) return nullptr;
  int32_t kind = 0;
  THldProjectElement* element = FindSourceElement(*FProject, FileName, kind);
  return element ? ShowProjectElement(element->CompleteName(), kind, true) : nullptr;
}

void THldFrame::ModuleWindowPositionRequest(const std::string& FileName, int32_t Line, int32_t Column) {
  // Source is shown only to designers; in the other user modes the request is dropped without a
  // message.
  if (FUserMode != umDesign || !FProject) return;
  int32_t kind = 0;
  THldProjectElement* element = FindSourceElement(*FProject, FileName, kind);
  if (element == nullptr || kind == wkJob) return;
  // The module is opened for editing: opening its node as a double click
  // does would run it.
  if (FProjectWindow) FProjectWindow->SelectNode(element->CompleteName(), kind);
  ShowProjectElement(element->CompleteName(), kind, true);
  auto* module = dynamic_cast<THldModuleForm*>(GetActiveElementWindow());
  // With a line of 0 or less the window is merely opened and its caret stays where it was.
  if (module == nullptr || Line <= 0) return;
  TSourceMemo& memo = *module->Editor()->MemoEditor;
  memo.SetCaret(Line - 1, std::max(Column - 1, 0));
  memo.EnsureCaretVisible();
}

// More than a lookup: it opens the module's window when it is not open yet, and brings it to the
// front.
TSourceEditorFrm* THldFrame::FindSourceEditor(const std::string& FileName) {
  return SourceEditorOf(OpenSourceWindow(FileName));
}

// Name goes in as the wished name and comes back as the one used, which the caller must store with
// the event. On false, Name is unchanged and no procedure was added.
bool THldFrame::AddFormEventProcedure(const std::string& FormName, std::string& Name) {
  THldProjectForm* form = FindForm(FProject.get(), FormName);
  if (form == nullptr) return false;
  // A module can be known to the form while its file is missing on disk; both cases lead to
  // EnsureFormModule, and only a file actually written marks the project as modified.
  if (!form->HasFormModuleFile() || !SysFileExists(form->GetFormModule()->FileName())) {
    bool written = false;
    if (!Guarded([&] { written = EnsureFormModule(*form); })) return false;
    if (written) SetProjectModified(true);
  }
  TSourceEditorFrm* editor = FindSourceEditor(form->GetFormModule()->FileName());
  if (editor == nullptr) return false;
  TSourceMemo& memo = *editor->MemoEditor;
  memo.SetCaret(0, 0);
  const std::u16string text = memo.Text();
  // The semicolon belongs to the search text, so "procedure Click2;" does not make Click count as
  // declared.
  const auto declared = [&](const std::string& Candidate) {
    return SourceFindText(text, AnsiToWide("procedure " + Candidate + ";"), {}, 0) != std::u16string::npos;
  };
  std::string used = Name;
  // Numbers start at 2 and are appended to the original name, not to the last try: with Click and
  // Click2 declared the result is Click3.
  for (int32_t n = 2; declared(used); ++n) used = Name + std::to_string(n);
  Name = used;
  // The new procedure follows two empty lines; its body line holds the
  // indent the caret stands at.
  std::u16string body = text;
  // One trailing line end is removed, whether \r\n or \n, so that the text gets the same two empty
  // lines with or without it.
  if (body.ends_with(u"\n")) body.pop_back();
  if (body.ends_with(u"\r")) body.pop_back();
  body += u"\r\n\r\n\r\n";
  // For "a\r\n" the body is "a" and three line ends, so 3 + 1 = 4. Row 0 is "a", rows 1 and 2 are
  // empty, row 3 is the procedure line and row 4 the indented one, where the caret goes to column
  // 2.
  const int32_t line = int32_t(std::count(body.begin(), body.end(), u'\n')) + 1;
  memo.SetText(body + AnsiToWide("procedure " + used + ";\r\n  \r\nendproc;\r\n"));
  memo.SetCaret(line, 2);
  // The procedure exists only in the editor until the module is saved, so the editor is marked as
  // modified.
  editor->SetModified(true);
  PrepareProgram();
  if (auto* window = dynamic_cast<IHldSourceWindow*>(editor->parentWidget())) window->FocusEditor();
  return true;
}

// Builds two windows: the design window, and inside it a data window in design mode that loads the
// form. If the inner one fails, both are gone and null is returned.
THldStandardForm* THldFrame::OpenFormEditor(const std::string& Name) {
  if (THldShellRegistry::Instance().ElementWindowMaker(wkForm, true) == nullptr) {
    ShowCannotOpen(Name, "Diese Fensterart ist noch nicht verf\xFC" "gbar.");
    return nullptr;
  }
  THldStandardForm* window = MakeElementWindow(Name, wkForm, true);
  // The cast also gives null when no window was made, so the return below passes on that null as
  // well.
  auto* editor = dynamic_cast<IHldFormEditorWindow*>(window);
  // A design window that hosts no data window stands as it was made.
  if (editor == nullptr) return window;
  // The lambda makes CreateDataWindow take its window from the editor instead of the registered
  // maker, which is also what switches it to design mode.
  THldStandardForm* data = CreateDataWindow(nullptr, Name, [editor] { return editor->NewDataWindow(); });
  if (data == nullptr) {
    // CreateDataWindow has already deleted its own window when it failed, so only the outer one
    // remains to be deleted.
    delete window;
    return nullptr;
  }
  editor->HostDataWindow(data);
  // CreateDataWindow put the proper caption on the inner window; the outer one, which the user
  // sees, takes it over.
  window->SetCaption(data->Caption());
  ConnectFormEditor(*window);
  return window;
}

// A form Maske of the family Kunden gives "FormClass_Kunden_Maske". Without a family both
// underscores remain: "FormClass__Maske".
std::string THldFrame::FormClassName(const THldProjectForm& Form) {
  const THldProjectFamily* family = Form.Family();
  return "FormClass_" + (family ? family->Name() : std::string()) + "_" + Form.Name();
}

// Works in two stages. An error while making and setting up the window deletes it; an error while
// loading the form or opening tables deletes it only in design. Owner is used only when Make is
// empty.
THldStandardForm* THldFrame::CreateDataWindow(TComponent* Owner, const std::string& FormName,
                                              const std::function<THldStandardForm*()>& Make) {
  THldProjectForm* form = FindForm(FProject.get(), FormName);
  if (form == nullptr || !SysFileExists(form->FileName())) return nullptr;
  // A given Make means design: the window is hosted by the form editor, gets the design flag, and
  // needs no registered maker.
  const bool embedded = bool(Make);
  const THldElementWindowMaker* make = THldShellRegistry::Instance().ElementWindowMaker(wkForm, false);
  if (make == nullptr && !embedded) {
    ShowCannotOpen(FormName, "Diese Fensterart ist noch nicht verf\xFC" "gbar.");
    return nullptr;
  }
  // Reads the exception being handled, so it may be called only from the two handlers below.
  auto showError = [&] {
    MessageBox(AnsiToWide("Beim \xD6" "ffnen des Formulares " + form->Name() + " ist ein Fehler aufgetreten: " +
                          CurrentExceptionText()),
               u"Fehler", MB_OK | MB_ICONERROR);
  };
  THldProjectFamily* family = form->Family();
  THldStandardForm* window = nullptr;
  IHldDataWindow* data = nullptr;
  try {
    window = embedded ? Make() : (*make)(Owner);
    data = dynamic_cast<IHldDataWindow*>(window);
    // Covers a maker that returned null as well as one that made some other kind of window; the
    // handler's delete copes with both.
    if (data == nullptr) throw Exception(u"Das Fenster ist kein Datenfenster.");
    window->DesignFlag = embedded ? 1 : 0;
    window->ElementName = FormName;
    window->WindowKind = wkForm;
    data->SetClassName(FormClassName(*form));
    // Users see the plain form name; designers see the complete name, with the design mark when
    // the window is embedded.
    window->SetCaption(FUserMode != umDesign ? form->Name() : GetElementCaption(FormName, wkForm, embedded));
    if (family) {
      THldFamilyTableSettings settings{"ProjectDb", FSettings.PrivateDir, FSettings.SetupFolder,
                                       FSettings.AdlInquiry};
      // The data window takes over the new table. A form without a family simply gets none.
      data->SetTable(std::unique_ptr<KdbDataSet::TKdbTable>(CreateFamilyTable(nullptr, *family, settings)));
    }
    data->SetRights(CombineRights(family, form));
    data->SetScripting(FScripting);
    if (family && family->GetModule()) data->SetFamilyModuleFile(family->GetModule()->FileName());
    const TFormUsage usage = form->Usage();
    data->SetShowPanel(usage.Contains(TFormUse::fuShowPanel));
    data->SetAllowClose(usage.Contains(TFormUse::fuAllowClose));
    data->SetFormContext(usage.Contains(TFormUse::fuFormContext));
    // The hooks are in place before LoadForm and OpenTables run, so a window that calls back
    // during loading reaches the frame.
    SetDataWindowHooks(*data);
  } catch (...) {
    showError();
    delete window;
    return nullptr;
  }
  // A separate try, because from here on the window is complete enough to be kept when something
  // fails.
  try {
    data->LoadForm(form->FileName());
    data->OpenTables();
  } catch (...) {
    showError();
    // A form the editor cannot load is not edited: saving would write what
    // could be built over the file.
    if (embedded) {
      delete window;
      return nullptr;
    }
    // The window stays: the user sees what could be built.
  }
  return window;
}

// The hooks live in the window and most of them hold this frame, so the frame must outlive every
// window it has connected.
void THldFrame::SetDataWindowHooks(IHldDataWindow& Window) {
  THldDataWindowHooks& hooks = Window.Hooks();
  // Each call makes a fresh table that the caller owns. An unknown family or a closed project
  // gives null, not an exception.
  hooks.OnOpenTable = [this](IHldDataWindow&, const std::string& FamilyName) {
    std::unique_ptr<KdbDataSet::TKdbTable> table;
    THldProjectFamily* family = FProject ? FProject->FindFamily(FamilyName) : nullptr;
    if (family) {
      THldFamilyTableSettings settings{"ProjectDb", FSettings.PrivateDir, FSettings.SetupFolder,
                                       FSettings.AdlInquiry};
      table.reset(CreateFamilyTable(nullptr, *family, settings));
    }
    return table;
  };
  hooks.OnOpenLinkedWindow = [this](IHldDataWindow& Window, TDataSource* Master, THldSelectionList& List,
                                    bool AskForIds, bool Flag, const std::string& KeyText,
                                    const std::string& IndexName, const std::string& FormFileName,
                                    const std::string& Caption, int32_t ModalMode, int32_t CurrentNumber,
                                    const std::string& LinkColumn, const std::string& LinkedColumn,
                                    const std::string& LinkedTable) {
    ShowLinkedRecords(Window, Master, List,
                      {AskForIds, Flag, KeyText, IndexName, FormFileName, Caption, ModalMode, CurrentNumber,
                       LinkColumn, LinkedColumn, LinkedTable});
  };
  hooks.OnSelectInWindow = [this](IHldDataWindow&, const std::string& FormFileName, THldSelectionList& List,
                                  int32_t Mode, const std::string& KeyText, KdbDataSet::TKdbTable* Table,
                                  const std::string& Caption) {
    return SelectRecords(FormFileName, List, Mode != 0, KeyText, Table, Caption);
  };
  hooks.OnSyncTables = [this](IHldDataWindow& Window, TKdbEasyModule* Module) {
    if (Module != nullptr) DataWindowPrepareModule(Window, *Module);
  };
  // Begin and end must come in pairs: without the second call the other windows stay disabled.
  hooks.OnModalBegin = [this](IHldDataWindow& Window) { EnableOtherWindows(&Window, false); };
  hooks.OnModalEnd = [this](IHldDataWindow& Window) { EnableOtherWindows(&Window, true); };
  hooks.OnRunAction = [this](IHldDataWindow& Window, TKdbEasyModule* Module, bool Ask, bool Debug, int32_t Context,
                             const std::string& Action) {
    if (Module == nullptr) return;
    auto* form = dynamic_cast<THldStandardForm*>(&Window);
    // The procedure runs under the element name of the calling window; a window that is no
    // standard form passes an empty name.
    RunModuleProcedure(form != nullptr ? form->ElementName : std::string(), *Module, Ask, Debug, int16_t(Context),
                       Action);
  };
  hooks.OnRunJob = [this](IHldDataWindow&, const std::string& JobName, TKdbEasyModule* Module) {
    RunJobOrReport(JobName, Module, false, 0);
  };
  hooks.OnSettings = [this](IHldDataWindow&) { EditUserSettings(); };
  hooks.OnSetupPrinter = [](IHldDataWindow&) { Printer().ExecuteSetup(); };
  hooks.OnDial = [](IHldDataWindow&, const std::string&) {
    MessageBox(AnsiToWide("W\xE4" "hlen ist auf diesem System nicht verf\xFC" "gbar."), u"Information",
               MB_OK | MB_ICONINFORMATION);
  };
  hooks.OnShowInfo = [this](IHldDataWindow&) { ShowApplicationInfo(); };
}

void THldFrame::EnableOtherWindows(IHldDataWindow* Window, bool Value) {
  // The project window goes first and comes back last.
  if (!Value && FProjectWindow) FProjectWindow->Widget()->setEnabled(false);
  for (TForm* form : MDIChildren()) {
    // The forms are compared as data window interfaces, since that is the only pointer the hooks
    // hand over. The calling window itself is left untouched.
    if (dynamic_cast<IHldDataWindow*>(form) == Window) continue;
    if (QWidget* frame = form->MDIFrame()) frame->setEnabled(Value);
  }
  if (Value && FProjectWindow) FProjectWindow->Widget()->setEnabled(true);
}

// --- The configuration file ---

namespace {

// A short stable tag of a project's full name (32-bit FNV-1a, eight hex
// digits): two projects of one file name in different folders keep their
// layouts in files of their own.
std::string FullNameTag(const std::string& FullName) {
  uint32_t hash = 2166136261u;
  // The cast to uint8_t matters where char is signed: byte F6 would otherwise become FFFFFFF6 and
  // alter the upper bits too. The product wraps modulo 2^32 as unsigned arithmetic does; "a" gives
  // E40C292C.
  for (const char c : FullName) hash = (hash ^ uint8_t(c)) * 16777619u;
  // Eight digits and the terminating zero.
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08X", hash);
  return tag;
}

}  // namespace

std::string THldFrame::ConfigurationFileName() const {
  // The name is expanded first, so the tag does not depend on whether the project was opened by a
  // relative or a full name. Changing the tag in any way would leave stored layouts unfound.
  return GetUserFileName(FProjectFileName,
                         std::string("-").append(FullNameTag(SysExpandFileName(FProjectFileName))).append(".cfg"));
}

// Keeps folder and base name and changes only the extension: "demo.cfg" becomes "demo.cfx". The
// move is tried only if replacing fails, and a second failure is not reported.
void THldFrame::SetConfigurationAside(const std::string& FileName, const std::string& Extension) {
  std::string folder, base, extension;
  SplitShortFileName(FileName, folder, base, extension);
  const std::string aside = JoinFileName(folder, base, Extension);
  if (!SysReplaceFile(FileName, aside)) SysMoveFile(FileName, aside);
}

void THldFrame::LoadConfiguration() {
  AddMessage("Laden der Konfigurationsdatei...");
  std::string file = ConfigurationFileName();
  // Layouts written before they were kept per folder: read once, written
  // back under the new name.
  if (!SysFileExists(file)) file = GetUserFileName(FProjectFileName, ".cfg");
  if (SysFileExists(file)) {
    // Opening the stored windows can change the main window's state, so it is noted here and
    // restored below, also after an error.
    const TWindowState mainState = WindowState();
    try {
      std::string bytes;
      // A file that cannot be read is reported but stays in place; only one whose content was read
      // and found unusable is set aside.
      if (!SysReadRegularFile(file, bytes)) throw Exception(u"Die Datei kann nicht gelesen werden.");
      THldConfigurationFileState state;
      try {
        state = ReadConfigurationFile(bytes, FConfiguration);
      } catch (...) {
        // A damaged list is kept aside, not overwritten by the next save.
        FConfiguration.Clear();
        SetConfigurationAside(file, ".cfx");
        throw;
      }
      // Files from an older or newer format are set aside without a message and no windows open; a
      // wrong file type is also reported.
      if (state == THldConfigurationFileState::TooOld) {
        SetConfigurationAside(file, ".cf3");
      } else if (state == THldConfigurationFileState::TooNew) {
        SetConfigurationAside(file, ".cfx");
      } else if (state == THldConfigurationFileState::WrongMagic) {
        SetConfigurationAside(file, ".cfx");
        throw Exception(u"Wrong cfg file type.");
      } else {
        OpenStoredWindows();
      }
    } catch (...) {
      MessageBox(AnsiToWide("Die Projektkonfiguration kann nicht geladen werden.\r\n" + CurrentExceptionText()),
                 u"Fehler", MB_OK | MB_ICONERROR);
    }
    SetWindowState(mainState);
  }
  AddMessage("Konfigurationsdatei geladen.");
}

// Outside design mode only running forms are reopened. In design mode jobs and reports need the
// design flag, matching the refusal in OpenProjectElement, so previews are not restored.
bool THldFrame::OpenRecordWindow(const THldFormConfiguration& Record) const {
  if (Record.Open == 0) return false;
  if (FUserMode != umDesign) return Record.Kind == wkForm && Record.Design == 0;
  if (Record.Kind == wkJob || Record.Kind == wkReport) return Record.Design != 0;
  return true;
}

void THldFrame::OpenStoredWindows() {
  struct TWanted {
    std::string Name;
    int32_t Kind;
    bool Design;
  };
  // The wanted windows are copied out first, so that opening them does not depend on the records
  // staying in place. Elements that have left the project are skipped here, which avoids an error
  // message for each.
  std::vector<TWanted> wanted;
  for (int32_t i = 0; i < FConfiguration.Count(); ++i) {
    const THldFormConfiguration& record = *FConfiguration.Items(i);
    if (OpenRecordWindow(record) && ProjectHasElement(record.Name, record.Kind))
      wanted.push_back({record.Name, record.Kind, record.Design != 0});
  }
  // A guarded pointer, because a window can be destroyed while later ones open; it is then null
  // and the closing steps are skipped.
  QPointer<QObject> last;
  for (const TWanted& w : wanted)
    if (THldStandardForm* window = ShowProjectElement(w.Name, w.Kind, w.Design)) last = window;
  if (auto* window = dynamic_cast<THldStandardForm*>(last.data())) {
    if (window->WindowKind != wkStartPage) ActivateWindow(window);
    if (FUserMode != umMaximized)
      window->SetWindowState(FConfiguration.DefaultWindowState() == 2 ? TWindowState::wsMaximized
                                                                      : TWindowState::wsNormal);
  }
}

// Each stored window moves to the front of the list. Storing A, B, C leaves C, B, A, and since
// OpenStoredWindows follows the list, A is opened last and ends up active.
void THldFrame::StoreWindow(THldStandardForm* Window, uint8_t OpenFlag) {
  const bool design = Window->DesignFlag != 0;
  THldFormConfiguration* record = FConfiguration.Find(Window->ElementName, Window->WindowKind, design);
  if (record == nullptr) {
    // The record class follows kind and design, so that the file reads
    // back with the class that wrote it.
    std::unique_ptr<THldFormConfiguration> made = THldUIConfiguration::CreateItem(Window->WindowKind, design);
    // Moving the unique_ptr hands over ownership but not the object, so this plain pointer remains
    // valid.
    record = made.get();
    FConfiguration.MoveToFront(std::move(made));
  }
  Window->StoreConfiguration(*record, OpenFlag);
  // Set after StoreConfiguration, so that kind and design always match the window and the next
  // Find meets this record again.
  record->Kind = Window->WindowKind;
  record->Design = Window->DesignFlag;
  FConfiguration.MoveToFront(record);
}

void THldFrame::SaveConfiguration() {
  if (!FProject) return;
  try {
    const std::string file = ConfigurationFileName();
    const std::vector<THldStandardForm*> windows = ElementWindows();
    // The first window's state becomes the state that OpenStoredWindows applies on the next start.
    if (!windows.empty()) FConfiguration.SetDefaultWindowState(static_cast<uint8_t>(windows.front()->WindowState()));
    for (THldStandardForm* window : windows)
      if (window->WindowKind != wkStartPage) StoreWindow(window, 1);
    // Runs backwards so that RemoveAt does not shift records still to be checked. Records of
    // closed windows stay as long as their element is in the project.
    for (int32_t i = FConfiguration.Count() - 1; i >= 0; --i)
      if (!ProjectHasElement(FConfiguration.Items(i)->Name, FConfiguration.Items(i)->Kind))
        FConfiguration.RemoveAt(i);
    if (!SysUpdateFileContents(file, WriteConfigurationFile(FConfiguration)))
      throw Exception(AnsiToWide("Die Datei " + file + " kann nicht geschrieben werden."));
  } catch (...) {
    // Errors end here with a message, so a layout that cannot be written does not stop the caller.
    MessageBox(AnsiToWide("Konfiguration kann nicht gespeichert werden.\r\n" + CurrentExceptionText()), u"Fehler",
               MB_OK | MB_ICONERROR);
  }
}
