// Running the application's KestrelPL code: a procedure by name in every
// family's module, one procedure of one module, jobs and reports to the
// printer, a preview or a file, and the run-time errors they raise.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldDataWindowApi.h"
#include "app/forms/HldStandardForm.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/reports/HldJobPreviewFrm.h"
#include "app/reports/HldReport.h"
#include "platform/report/Renderer.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "app/shell/HldProcedureDlg.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldTableComponents.h"
#include "app/shell/HldWaitDialog.h"
#include "foundation/Paths.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/data/DatabaseError.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/FileNames.h"
#include "platform/ui/Messages.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/UiStrings.h"

namespace {

THldProjectModule* FirstModule(const THldProjectFamily& Family) {
  for (int32_t i = 0; i < Family.GetElementCount(); ++i)
    if (auto* module = dynamic_cast<THldProjectModule*>(Family.GetElement(i))) return module;
  return nullptr;
}

std::string UnitName(const std::string& FileName) { return ExtractFileNameNoExt(FileName); }

void AppendUnit(std::string& List, const std::string& FileName) {
  if (!List.empty()) List += ",";
  List += UnitName(FileName);
}

// Text ended by one full stop: the engine's messages often bring their own.
template <class TText>
TText EndedSentence(TText Text) {
  if (Text.empty() || Text.back() != '.') Text += '.';
  return Text;
}

}  // namespace

void THldFrame::SetUpProjectModule(TKdbEasyModule& Module, const std::string& FileName, int32_t FamilyIndex) {
  Module.SetScripting(FScripting);
  Module.SetFileName(FileName);
  KdbDataSet::TKdbTable* primary =
      FamilyIndex >= 0 && size_t(FamilyIndex) < FFamilyTables.size() ? FFamilyTables[size_t(FamilyIndex)] : nullptr;
  if (primary != nullptr && primary->Active()) Module.SetPrimaryTable(primary);
  FScripting->EnsureProgram();
  TakeTableHandles(Module, primary);
}

void THldFrame::TakeTableHandles(TKdbEasyModule& Module, KdbDataSet::TKdbTable* Primary) {
  Module.ClearTableHandles();
  if (Primary == nullptr || !Primary->Active()) return;
  Module.AddTableHandle(Primary->Cursor());
  const std::string base = UpperCase(ExtractFileNameNoExt(Primary->TableName()));
  for (KdbDataSet::TKdbTable* table : FFamilyTables)
    if (table != Primary && table->Active() && UpperCase(ExtractFileNameNoExt(table->TableName())) != base)
      Module.AddTableHandle(table->Cursor());
}

void THldFrame::RunProcedureByName(const std::string& Name) {
  if (!FProject) return;
  FAbort = false;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    THldProjectFamily* family = FProject->GetFamily(i);
    THldProjectModule* element = FirstModule(*family);
    if (element == nullptr) continue;
    TKdbEasyModule module(nullptr);
    SetUpProjectModule(module, element->FileName(), i);
    const int32_t count = module.GetProcedureCount();
    for (int32_t p = 0; p < count; ++p)
      if (module.GetProcedureName(p) == Name) {
        RunModuleProcedure(family->Name(), module, false, false, 0, Name);
        break;
      }
    if (FAbort) break;
  }
}

void THldFrame::RunModuleProcedure(const std::string& ElementName, TKdbEasyModule& Module, bool Ask, bool Debug,
                                   int16_t Object, const std::string& Name) {
  // Nothing starts while a program stands in the debugger; a module the
  // loaded program does not hold runs nothing.
  if (RefusedWhileDebugging(Module) || !UseModuleUnits(ElementName, Module, false)) return;
  std::string name = Name;
  bool debug = Debug;
  if (Ask) {
    name.clear();
    const int32_t answer = HldShellDialogs::Procedures(UserProcedures(Module), name);
    if ((answer != 6 && answer != 7) || name.empty()) return;
    // The list's debug answer makes a debug run; a list opened by a step
    // command runs under the debugger whichever way it ended.
    debug = Debug || answer == 7;
    update();
  }
  try {
    if (debug)
      RunMacroDebug(Module, name, Object);
    else
      ExecuteMacro(Module, name, Object);
  } catch (const Exception& E) {
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
  // A wait dialog the run left open goes with it.
  if (FWaitDialog && FWaitDialog->Visible()) FWaitDialog->Close();
}

void THldFrame::RunMacroDebug(TKdbEasyModule& Module, const std::string& Name, int16_t Object) {
  // A paused run keeps its line, pages and flags.
  if (RefusedWhileDebugging(Module)) return;
  SetRunning(true);
  FAbort = false;
  try {
    Module.Scripting()->ExecuteText(Object, AnsiToWide(Name), Module);
  } catch (const EEasyRuntime& E) {
    ShowRuntimeError(E);
  } catch (const Exception& E) {
    MessageBox(AnsiToWide("Beim Ausf\xFChren des Makros ist ein Fehler aufgetreten:\r\n") + E.Message() + u".",
               u"Fehler", MB_OK | MB_ICONERROR);
  }
  EndDebugRun();
  if (FCloseRequested) {
    FCloseRequested = false;
    Close();
  }
  if (FAbort) PostMessage(this, WM_CLOSE);
}

bool THldFrame::UseModuleUnits(const std::string& ElementName, TKdbEasyModule& Module, bool Single) {
  THldProjectFamily* family = nullptr;
  THldProjectForm* form = nullptr;
  if (FProject && ElementName.find('.') != std::string::npos) {
    form = dynamic_cast<THldProjectForm*>(FProject->FindElementByCompleteName(ElementName));
    if (form != nullptr) family = form->Family();
  } else if (FProject && !ElementName.empty()) {
    family = FProject->FindFamily(ElementName);
  }
  std::string list;
  if (family == nullptr) {
    list = UnitName(Module.FileName());
  } else {
    if (!Single)
      for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
        const THldProjectFamily* other = FProject->GetFamily(i);
        if (other == family) continue;
        for (int32_t e = 0; e < other->GetElementCount(); ++e)
          if (auto* module = dynamic_cast<THldProjectModule*>(other->GetElement(e))) AppendUnit(list, module->FileName());
      }
    const THldProjectModule* first = FirstModule(*family);
    for (int32_t e = 0; e < family->GetElementCount(); ++e)
      if (auto* module = dynamic_cast<THldProjectModule*>(family->GetElement(e)); module != nullptr && module != first)
        AppendUnit(list, module->FileName());
    if (first != nullptr) AppendUnit(list, first->FileName());
    if (form != nullptr && form->GetFormModule() != nullptr && !form->GetFormModule()->FileName().empty())
      AppendUnit(list, form->GetFormModule()->FileName());
  }
  try {
    Module.Scripting()->UseUnits(list);
    return true;
  } catch (const Exception&) {
    MessageBox(u"Modul nicht gefunden. \u00DCbersetzen Sie die Anwendung neu.", u"Information",
               MB_OK | MB_ICONINFORMATION);
    return false;
  }
}

void THldFrame::DataWindowPrepareModule(IHldDataWindow& Window, TKdbEasyModule& Module) {
  if (auto* form = dynamic_cast<THldStandardForm*>(&Window)) UseModuleUnits(form->ElementName, Module, false);
}

void THldFrame::ShowRuntimeError(const EEasyRuntime& E) {
  if (FUserMode != umDesign) {
    MessageBox(EndedSentence(E.Message()), u"Fehler", MB_OK | MB_ICONERROR);
    return;
  }
  AddMessage("Laufzeitfehler: " + WideToAnsi(E.Message()));
  // The engine leaves no cause for a failure outside a statement (a run
  // without a table, say): the code's own text is the reason then.
  std::string reason = !E.Cause.empty() ? E.Cause : E.ErrorText;
  if (reason.empty()) reason = "Fehler " + std::to_string(-E.ErrorNumber);
  HldShellDialogs::KestrelPLError("Laufzeitfehler (" + std::to_string(-E.ErrorNumber) + ")\r\n" + EndedSentence(reason) + "\r\n" +
                                  WideToAnsi(E.StatementText) + "\r\n" + E.ModuleName + ", Zeile " +
                                  std::to_string(E.Line) + ", Position " + std::to_string(E.Position));
}

void THldFrame::SetScriptingEvents() {
  // The program is loaded when the project opens.
  FScripting->OnProgramNeeded = [](TObject*, bool& Loaded) { Loaded = true; };
  FScripting->OnBeforeCompileModule = [this](TObject*, const std::string& ModuleName) {
    AddMessage("Modul " + ModuleName + " kompilieren...");
  };
  FScripting->OnDebugMessageLoop = [] { QCoreApplication::processEvents(); };
  FScripting->OnDebugPaused = [this] { DebugPaused(); };
}

void THldFrame::DebugPaused() {
  ShowExecutionLine(FScripting->CurrentModuleName(), FScripting->CurrentLineNo());
  UpdateDebugActions();
  ShowLocalVariables();
  activateWindow();
}

void THldFrame::ShowLocalVariables() {
  QTreeWidget* variables = LocalVariablesListView();
  // The rows of the last pause stay; a text is set only where it changed.
  // A list changed behind our back starts again.
  if (variables->topLevelItemCount() != qsizetype(FShownLocals.size())) {
    variables->clear();
    FShownLocals.clear();
  }
  FScripting->GetVariables(FReadLocals);
  const size_t kept = std::min(FReadLocals.size(), FShownLocals.size());
  for (size_t row = 0; row < kept; ++row) {
    const TEasyVariable &shown = FShownLocals[row], &read = FReadLocals[row];
    if (shown.Name == read.Name && shown.Value == read.Value) continue;
    QTreeWidgetItem* item = variables->topLevelItem(int(row));
    if (shown.Name != read.Name) item->setText(0, AnsiToQString(read.Name));
    if (shown.Value != read.Value) item->setText(1, AnsiToQString(read.Value));
  }
  // Rows of gone variables, from the end; new ones as one batch.
  for (size_t row = FShownLocals.size(); row > kept; --row) delete variables->takeTopLevelItem(int(row) - 1);
  QList<QTreeWidgetItem*> added;
  for (size_t row = kept; row < FReadLocals.size(); ++row)
    added.append(new QTreeWidgetItem({AnsiToQString(FReadLocals[row].Name), AnsiToQString(FReadLocals[row].Value)}));
  if (!added.isEmpty()) variables->addTopLevelItems(added);
  std::swap(FShownLocals, FReadLocals);
}

// ---------------------------------------------------------------------------
// Procedures, jobs and reports

namespace {

constexpr const char* MarksIndex = "Markierung";

std::string CurrentIndexName(TKdbCursorHandle Cursor) {
  char name[256] = {};
  KdbGetCurrentIndexName(Cursor, name, int16_t(sizeof name));
  return name;
}

// Marks the records marked in From in To as well; To then shows only them
// (its marks view, "Markierung").
// False when From has no marks.
bool CopyMarks(KdbDataSet::TKdbTable& From, KdbDataSet::TKdbTable& To) {
  const TKdbResult count = KdbGetMarkCount(From.Cursor());
  if (count <= 0) return false;
  std::vector<int32_t> marks(size_t(count), 0);
  if (KdbGetMarks(From.Cursor(), marks.data()) < 0) return false;
  KdbMarkRecords(To.Cursor(), marks.data(), count);
  KdbSetMarkFilter(To.Cursor(), 1);
  return true;
}

// The calling window's table off its marks view while its marks are read,
// and back on it afterwards.
class TMarksReading {
public:
  explicit TMarksReading(KdbDataSet::TKdbTable& Table)
      : FCursor(Table.Cursor()), FOnMarks(SameText(CurrentIndexName(FCursor), MarksIndex)) {
    if (FOnMarks) KdbSetMarkFilter(FCursor, 0);
  }
  ~TMarksReading() {
    if (FOnMarks) KdbSetMarkFilter(FCursor, 1);
  }
  TMarksReading(const TMarksReading&) = delete;
  TMarksReading& operator=(const TMarksReading&) = delete;
  bool OnMarks() const { return FOnMarks; }

private:
  TKdbCursorHandle FCursor;
  bool FOnMarks;
};

std::string RunsFileNameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

void THldFrame::ExecuteMacro(TKdbEasyModule& Module, const std::string& Name, int16_t Object) {
  if (RefusedWhileDebugging(Module)) return;
  FAbort = false;
  try {
    Module.Execute(Object, AnsiToWide(Name));
  } catch (const EEasyRuntime& E) {
    ShowRuntimeError(E);
  } catch (const EDatabaseError& E) {
    MessageBox(AnsiToWide("Beim Ausf\xFChren eines Makros ist ein Fehler aufgetreten:\r\n") + E.Message() + u".",
               u"Fehler", MB_OK | MB_ICONERROR);
  }
  if (FAbort) PostMessage(this, WM_CLOSE);
}

bool THldFrame::RunJob(THldProjectJob& Job, TcvRenderer* Renderer, bool Debug, TKdbEasyModule* Context) {
  THldProjectFamily* family = Job.Family();
  KdbDataSet::TKdbTable* familyTable = family != nullptr ? FamilyTable(*family) : nullptr;
  std::unique_ptr<KdbDataSet::TKdbTable> table(CloneTableComponent(nullptr, familyTable));
  auto module = std::make_unique<TKdbEasyModule>(this);
  bool useMarks = false;
  try {
    if (table) table->Open();
    KdbDataSet::TKdbTable* calling = Context != nullptr ? Context->PrimaryTable() : nullptr;
    if (table && calling != nullptr && calling->Active()) {
      useMarks = true;
      const int32_t record = calling->GetRecordNumber();
      if (record > 0) table->SetRecordNumber(record);
      TMarksReading reading(*calling);
      table->SetIndexName(reading.OnMarks() ? std::string() : calling->IndexName());
      CopyMarks(*calling, *table);
    }
    module->SetScripting(Context != nullptr && Context->Scripting() != nullptr ? Context->Scripting() : FScripting);
    module->SetPrimaryTable(table.get());
    module->SetFileName(Job.FileName());
    module->SetRenderer(Renderer);
    if (Debug) {
      if (RefusedWhileDebugging(*module)) return false;
      SetRunning(true);
      try {
        module->Run(useMarks);
      } catch (...) {
        EndDebugRun();
        throw;
      }
      module->Scripting()->DebugStop();
      EndDebugRun();
    } else if (Renderer == nullptr && FOutputFileFormat == 3) {
      module->RunWithOutput(4, FOutputFileName, useMarks);
    } else {
      module->RunWithOutput(1, "", useMarks);
    }
    return true;
  } catch (const EEasyCompiler& E) {
    if (!ShowSourceError(E.ModuleName, E.Line, E.Column))
      MessageBox(E.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
    AddMessage(Format("Fehler beim Compilieren von %s in Zeile %d: %s.",
                      {RunsFileNameOnly(E.ModuleName), E.Line, E.ErrorText}));
  } catch (const EEasyRuntime& E) {
    ShowRuntimeError(E);
    return false;
  } catch (const Exception& E) {
    MessageBox(u"Fehler beim Ausf\u00FChren des Jobs: " + E.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
    AddMessage("Fehler beim Ausf\xFChren des Jobs: " + WideToAnsi(E.Message()));
  }
  DebuggerPageControl->setCurrentWidget(HintsEdit);
  return false;
}

bool THldFrame::RunReport(TcvReport& Report, TKdbEasyModule* Context, int32_t Target) {
  try {
    auto* module = new TKdbEasyModule(&Report);
    module->SetScripting(FScripting);
    KdbDataSet::TKdbTable* primary = Report.GetPrimaryTable();
    if (primary != nullptr) {
      if (!primary->Active()) primary->Open();
      module->SetPrimaryTable(primary);
      module->AddTableHandle(primary->Cursor());
      for (int32_t i = 0; i < Report.TableCount(); ++i)
        if (KdbDataSet::TKdbTable* table = Report.Table(i); table != primary && table->Active())
          module->AddTableHandle(table->Cursor());
    }
    KdbDataSet::TKdbTable* calling = Context != nullptr ? Context->PrimaryTable() : nullptr;
    if (primary != nullptr && calling != nullptr && calling->Active()) {
      if (Report.SortOrder.empty()) {
        TMarksReading reading(*calling);
        primary->SetIndexName(reading.OnMarks() ? std::string() : calling->IndexName());
        if (reading.OnMarks()) CopyMarks(*calling, *primary);
      } else if (SameText(Report.SortOrder, MarksIndex)) {
        TMarksReading reading(*calling);
        CopyMarks(*calling, *primary);
      }
    } else if (primary != nullptr && Context == nullptr && FPreparedReport != nullptr) {
      KdbSyncCursorFromProgram(primary->Cursor(), 1);
    }
    Report.SetModule(module);
    Report.PrepareReport();
    if (Target == 1)
      Report.PrintPreparedReport("", 1, true);
    else if (Target == 2)
      Report.ShowPreparedReport();
    else if (Target == 3)
      Report.ExportPreparedReport(FOutputFileName, FOutputFileFormat);
    return true;
  } catch (const Exception& E) {
    MessageBox(u"Fehler beim Ausf\u00FChren des Berichts: \r\r" + E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
    AddMessage("Fehler beim Ausf\xFChren des Berichts: " + WideToAnsi(E.Message()));
    DebuggerPageControl->setCurrentWidget(HintsEdit);
    return false;
  }
}

bool THldFrame::AskPrintTarget(const std::string& Name, int32_t& Target) {
  THldPrintTarget request;
  request.DocumentName = Name;
  request.FileName = FOutputFileName;
  if (!HldShellDialogs::PrintTarget(request)) {
    Target = 0;
    return false;
  }
  FOutputFileName = request.FileName;
  FOutputFileFormat = request.FileType;
  Target = request.Target;
  return true;
}

TcvRenderer* THldFrame::JobPreviewRenderer(const std::string& JobName) {
  // A preview opens only from its run, never through the element opening.
  THldStandardForm* window = FindElementWindow(JobName, wkJob, false);
  if (window == nullptr) {
    window = MakeElementWindow(JobName, wkJob, false);
    if (window == nullptr) return nullptr;
    ShowElementWindow(window);
  }
  ActivateWindow(window);
  auto* preview = dynamic_cast<THldJobPreviewForm*>(window);
  return preview ? preview->GetRenderer() : nullptr;
}

std::vector<std::string> THldFrame::RunJobOrReport(const std::string& Name, TKdbEasyModule* Context, bool Debug,
                                                   int32_t Target) {
  if (!FProject) return {};
  THldProjectElement* element = FProject->FindElementByCompleteName(Name);
  if (element == nullptr) element = FProject->FindElementByName(Name);
  auto* job = dynamic_cast<THldProjectJob*>(element);
  auto* report = dynamic_cast<THldProjectReport*>(element);
  if (job == nullptr && report == nullptr) return {};
  if (Target == 0 && !AskPrintTarget(element->Name(), Target)) return {};
  if (Target < 1 || Target > 3) return {};

  THldShellRegistry& registry = THldShellRegistry::Instance();
  if (job != nullptr) {
    // A job into HTML is written by the run itself.
    const bool html = Target == 3 && FOutputFileFormat == 3;
    std::unique_ptr<TcvRenderer> owned;
    TcvRenderer* renderer = nullptr;
    if (Target == 1 && registry.PrinterRenderer)
      renderer = (owned = registry.PrinterRenderer(job->Name())).get();
    else if (Target == 2 && registry.JobPreview)
      renderer = registry.JobPreview(job->CompleteName());
    else if (Target == 3 && !html && registry.FileRenderer)
      renderer = (owned = registry.FileRenderer(FOutputFileName, FOutputFileFormat)).get();
    if (renderer == nullptr && !html) {
      HldShellDialogs::ShowNotAvailable(Target == 1   ? "Das Drucken von Jobs"
                                        : Target == 2 ? "Die Vorschau von Jobs"
                                                      : "Die Ausgabe von Jobs in Textdateien");
      return {};
    }
    RunJob(*job, renderer, Debug, Context);
    return {};
  }

  TRpReport engineReport;
  engineReport.Title = report->Name();
  TcvReport file;
  file.SetReport(&engineReport);
  std::vector<TComponent*> tables(FFamilyTables.begin(), FFamilyTables.end());
  file.SetTables(tables);
  KdbDataSet::TKdbTable* primary = report->Family() ? FamilyTable(*report->Family()) : nullptr;
  std::vector<std::string> messages;
  try {
    if (primary != nullptr) file.SetPrimaryTable(ExtractFileNameNoExt(primary->TableName()));
    file.LoadFromFile(report->FileName());
    if (RunReport(file, Context, Target)) messages = file.RunMessages();
  } catch (const Exception& E) {
    MessageBox(u"Fehler beim Ausf\u00FChren des Berichts: \r\r" + E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
    AddMessage("Fehler beim Ausf\xFChren des Berichts: " + WideToAnsi(E.Message()));
  }
  file.SetReport(nullptr);
  return messages;
}
