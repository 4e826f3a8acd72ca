// Running the application's KestrelPL code: a procedure by name in every
// family's module, one procedure of one module, and the run-time errors
// they raise.
#include <QCoreApplication>
#include <QTreeWidget>
#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "foundation/Paths.h"
#include "language/host/scripting/KdbEasyModule.h"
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

}  // namespace

void THldFrame::RunProcedureByName(const std::string& Name) {
  if (!FProject) return;
  FAbort = false;
  for (int32_t i = 0; i < FProject->GetFamilyCount(); ++i) {
    THldProjectFamily* family = FProject->GetFamily(i);
    THldProjectModule* element = FirstModule(*family);
    if (element == nullptr) continue;
    TKdbEasyModule module(nullptr);
    module.SetScripting(FScripting);
    module.SetFileName(element->FileName());
    KdbDataSet::TKdbTable* primary = size_t(i) < FFamilyTables.size() ? FFamilyTables[size_t(i)] : nullptr;
    if (primary != nullptr && primary->Active()) module.SetPrimaryTable(primary);
    FScripting->EnsureProgram();
    module.ClearTableHandles();
    if (primary != nullptr && primary->Active()) {
      module.AddTableHandle(primary->Cursor());
      const std::string base = UpperCase(ExtractFileNameNoExt(primary->TableName()));
      for (KdbDataSet::TKdbTable* table : FFamilyTables)
        if (table != primary && table->Active() && UpperCase(ExtractFileNameNoExt(table->TableName())) != base)
          module.AddTableHandle(table->Cursor());
    }
    const int32_t count = module.GetProcedureCount();
    for (int32_t p = 0; p < count; ++p)
      if (module.GetProcedureName(p) == Name) {
        RunModuleProcedure(family->Name(), module, Name);
        break;
      }
    if (FAbort) break;
  }
}

void THldFrame::RunModuleProcedure(const std::string& ElementName, TKdbEasyModule& Module, const std::string& Name) {
  UseModuleUnits(ElementName, Module, false);
  try {
    Module.Execute(0, AnsiToWide(Name));
  } catch (const EEasyRuntime& E) {
    ShowRuntimeError(E);
  } catch (const Exception& E) {
    MessageBox(E.Message(), u"Fehler", MB_OK | MB_ICONERROR);
  }
  if (FAbort) PostMessage(this, WM_CLOSE);
}

void THldFrame::UseModuleUnits(const std::string& ElementName, TKdbEasyModule& Module, bool Single) {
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
  } catch (const Exception&) {
    MessageBox(u"Modul nicht gefunden. \u00DCbersetzen Sie die Anwendung neu.", u"Information",
               MB_OK | MB_ICONINFORMATION);
  }
}

void THldFrame::ShowRuntimeError(const EEasyRuntime& E) {
  if (FUserMode != umDesign) {
    MessageBox(E.Message() + u".", u"Fehler", MB_OK | MB_ICONERROR);
    return;
  }
  AddMessage("Laufzeitfehler: " + WideToAnsi(E.Message()));
  HldShellDialogs::KestrelPLError("Laufzeitfehler (" + std::to_string(-E.ErrorNumber) + ")\r\n" + E.Cause + ".\r\n" +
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
  LocalVariablesListView->clear();
  const TKdbResult count = FScripting->GetVariableCount();
  for (int32_t i = 0; i < count; ++i) {
    std::string name, value;
    if (FScripting->GetVariable(i, name, value) < 0) break;
    new QTreeWidgetItem(LocalVariablesListView, {AnsiToQString(name), AnsiToQString(value)});
  }
  activateWindow();
}
