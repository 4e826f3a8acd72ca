// The form editor's designer callbacks.
#include "app/designers/HldFormEditorCallbacks.h"

#include <algorithm>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataGridFormatDlg.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/designers/HldStringEditorDialog.h"
#include "app/project/HldProject.h"
#include "app/project/ProjectNames.h"
#include "foundation/Paths.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"

THldFormEditorCallbacks::THldFormEditorCallbacks(THldDataWindow& Window) : FWindow(Window) {}

bool THldFormEditorCallbacks::RunDialog(QDialog& Dialog) const {
  return ExecuteDialog ? ExecuteDialog(Dialog) : Dialog.exec() == QDialog::Accepted;
}

void THldFormEditorCallbacks::Modified() {
  if (OnModified) OnModified();
}

// ---------------------------------------------------------------------------
// Macros

void THldFormEditorCallbacks::AddFamilyProcedures(const THldProjectFamily& Family, const std::string& FormModuleFile,
                                                  TStringList& List) {
  if (!OnGetTable || Scripting == nullptr) return;
  KdbDataSet::TKdbTable* table = OnGetTable(Family.GetTableFileName());
  if (table == nullptr) return;
  TKdbEasyModule module(nullptr);
  module.SetScripting(Scripting);
  module.SetPrimaryTable(table);
  std::vector<std::string> names;
  auto read = [&](const std::string& File, const std::string& Prefix) {
    module.SetFileName(File);
    try {
      const int32_t count = module.GetProcedureCount();
      for (int32_t i = 0; i < count; ++i) names.push_back(Prefix + module.GetProcedureName(i));
    } catch (const Exception&) {
      // A module that does not compile offers nothing.
    }
  };
  if (!FormModuleFile.empty()) read(FormModuleFile, "");
  for (int32_t i = 0; i < Family.GetElementCount(); ++i)
    if (auto* projectModule = dynamic_cast<THldProjectModule*>(Family.GetElement(i)))
      read(projectModule->FileName(), ExtractFileNameNoExt(projectModule->FileName()) + ".");
  std::sort(names.begin(), names.end(),
            [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
  for (std::string& name : names) List.Add(std::move(name));
}

void THldFormEditorCallbacks::GetMacroList(TObject*, TStringList*& List) {
  if (List == nullptr) List = new TStringList;
  List->Add("");
  List->Add("<Neues Makro>");
  List->Add("<Formel-Assistent>");
  if (Project == nullptr) return;
  // The form's own family first, with its form module's names plain.
  const THldProjectFamily* own = nullptr;
  std::string formModule;
  for (int32_t i = 0; i < Project->GetFamilyCount() && own == nullptr; ++i) {
    const THldProjectFamily* family = Project->GetFamily(i);
    if (auto* form = dynamic_cast<THldProjectForm*>(family->FindElementByFileName(FWindow.FormFileName()))) {
      own = family;
      if (form->GetFormModule() != nullptr) formModule = form->GetFormModule()->FileName();
    }
  }
  if (own != nullptr) AddFamilyProcedures(*own, formModule, *List);
  for (int32_t i = 0; i < Project->GetFamilyCount(); ++i)
    if (Project->GetFamily(i) != own) AddFamilyProcedures(*Project->GetFamily(i), {}, *List);
}

void THldFormEditorCallbacks::NewMacro(TObject*, std::string& Name) {
  if (OnNewMacro) OnNewMacro(Name);
}

// ---------------------------------------------------------------------------
// Formulas and texts

bool THldFormEditorCallbacks::EditFormula(TObject*, bool IsCondition, std::u16string& Text) {
  FWindow.SyncModuleTables();
  THldExpressionDialog& assistant = ExpressionDialog();
  auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(FWindow.Table());
  assistant.SelectTable(table != nullptr && table->Active() ? table : nullptr);
  assistant.Module = FWindow.FormModule();
  assistant.Context = 0;
  assistant.IsCondition = IsCondition;
  assistant.SetFormula(WideToAnsi(Text));
  if (!assistant.Execute()) return false;
  Text = AnsiToWide(assistant.GetFormula());
  return true;
}

bool THldFormEditorCallbacks::EditText(TObject*, std::string& Text) {
  THldStringEditorDialog dialog(&FWindow);
  dialog.SetText(Text);
  if (!RunDialog(dialog)) return false;
  Modified();
  Text = dialog.Text();
  return true;
}

// ---------------------------------------------------------------------------
// Checks

bool THldFormEditorCallbacks::CheckExpression(TObject*, const std::u16string& ElementName, const std::u16string& Text,
                                              const std::u16string& PropertyLabel) {
  return FWindow.CheckFormulaText(false, WideToAnsi(Text), WideToAnsi(ElementName), WideToAnsi(PropertyLabel));
}

bool THldFormEditorCallbacks::CheckCondition(TObject*, const std::u16string& ElementName, const std::u16string& Text,
                                             const std::u16string& PropertyLabel) {
  return FWindow.CheckFormulaText(true, WideToAnsi(Text), WideToAnsi(ElementName), WideToAnsi(PropertyLabel));
}

// ---------------------------------------------------------------------------
// The project's forms and tables

std::unique_ptr<TStringList> THldFormEditorCallbacks::GetFormsOfTable(const std::string& TableName) {
  auto list = std::make_unique<TStringList>();
  const THldProjectFamily* family = Project != nullptr ? Project->FindFamily(TableName) : nullptr;
  if (family == nullptr) return list;
  for (int32_t i = 0; i < family->GetElementCount(); ++i)
    if (auto* form = dynamic_cast<THldProjectForm*>(family->GetElement(i)))
      list->Add(ExtractFileNameNoExt(form->FileName()) + "=" + form->Name());
  return list;
}

std::unique_ptr<TStringList> THldFormEditorCallbacks::GetTableNames() {
  auto list = std::make_unique<TStringList>();
  if (Project == nullptr) return list;
  for (int32_t i = 0; i < Project->GetFamilyCount(); ++i)
    list->Add(ExtractFileNameNoExt(Project->GetFamily(i)->GetTableFileName()));
  return list;
}

// ---------------------------------------------------------------------------
// Handing them out

void THldFormEditorCallbacks::SetDesignerCallbacks(IHldMaskControl& Control) {
  THldGridDesignerCallbacks callbacks = GridCallbacks();
  Control.SetOnGetMacroList(std::move(callbacks.MacroList));
  Control.SetOnNewMacro(std::move(callbacks.NewMacro));
  Control.SetOnEditFormula(std::move(callbacks.EditFormula));
  Control.SetOnEditText(std::move(callbacks.EditText));
}

void THldFormEditorCallbacks::SetCheckCallbacks(IHldMaskControl& Control) {
  THldGridDesignerCallbacks callbacks = GridCallbacks();
  Control.SetOnCheckExpression(std::move(callbacks.CheckExpression));
  Control.SetOnCheckCondition(std::move(callbacks.CheckCondition));
}

THldGridDesignerCallbacks THldFormEditorCallbacks::GridCallbacks() {
  THldGridDesignerCallbacks callbacks;
  callbacks.MacroList = [this](TObject* Sender, TStringList*& List) { GetMacroList(Sender, List); };
  callbacks.NewMacro = [this](TObject* Sender, std::string& Name) { NewMacro(Sender, Name); };
  callbacks.EditFormula = [this](TObject* Sender, bool IsCondition, std::u16string& Text) {
    return EditFormula(Sender, IsCondition, Text);
  };
  callbacks.EditText = [this](TObject* Sender, std::string& Text) { return EditText(Sender, Text); };
  callbacks.CheckExpression = [this](TObject* Sender, const std::u16string& Element, const std::u16string& Text,
                                     const std::u16string& Label) { return CheckExpression(Sender, Element, Text, Label); };
  callbacks.CheckCondition = [this](TObject* Sender, const std::u16string& Element, const std::u16string& Text,
                                    const std::u16string& Label) { return CheckCondition(Sender, Element, Text, Label); };
  return callbacks;
}
