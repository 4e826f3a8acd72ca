// The main window's part in a form editor: the project around the form,
// what follows a save (fresh grid layouts for the form's data window, the
// program compiled for a form with context) and the test run of the form.
#include <map>
#include <memory>

#include "access/KdbTableComponent.h"
#include "app/forms/HldDesignWindowApi.h"
#include "app/forms/HldWindowConfigurations.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldTableComponents.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/MessageBoxes.h"

void THldFrame::ConnectFormEditor(THldStandardForm& Editor) {
  auto* editor = dynamic_cast<IHldFormEditorWindow*>(&Editor);
  if (editor == nullptr) return;
  QPointer<THldStandardForm> window(&Editor);
  editor->SetFormEditorHooks(
      [this, window] {
        if (window) FormEditorSaveForm(*window);
      },
      [this, window] {
        if (window) FormEditorTestForm(*window);
      });
  // The table components the editor asks for live as long as its hooks.
  auto tables = std::make_shared<std::map<std::string, std::unique_ptr<KdbDataSet::TKdbTable>>>();
  auto getTable = [this, tables](const std::string& TableFile) -> TComponent* {
    const std::string key = UpperCase(ExtractFileNameNoExt(TableFile));
    if (auto found = tables->find(key); found != tables->end()) return found->second.get();
    const THldProjectFamily* family = FProject ? FProject->FindFamily(ExtractFileNameNoExt(TableFile)) : nullptr;
    if (family == nullptr) return nullptr;
    std::unique_ptr<KdbDataSet::TKdbTable> table(CreateFamilyTable(
        nullptr, *family, {FProjectDb->DatabaseName(), FSettings.PrivateDir, FSettings.SetupFolder,
                           FSettings.AdlInquiry}));
    TComponent* made = table.get();
    (*tables)[key] = std::move(table);
    return made;
  };
  const std::string formName = Editor.ElementName;
  editor->SetFormEditorHost(FProject.get(), FScripting, getTable,
                            [this, formName](std::string& Name) { return AddFormEventProcedure(formName, Name); });
}

void THldFrame::FormEditorSaveForm(THldStandardForm& Editor) {
  const std::string name = Editor.ElementName;
  auto* editor = dynamic_cast<IHldFormEditorWindow*>(&Editor);
  if (editor != nullptr && editor->GridColumnsWereEdited()) {
    auto clearGrids = [&] {
      if (auto* record = dynamic_cast<THldDataWindowConfiguration*>(FConfiguration.Find(name, wkForm, false)))
        record->ClearGridFormats();
    };
    THldStandardForm* data = FindElementWindow(name, wkForm, false);
    if (data != nullptr && !FClosingAll) {
      // The open data window shows the new columns: closed (its layout
      // stored), its grid layouts cleared, opened again where it stood.
      const QPoint at = data->pos();
      QPointer<THldStandardForm> editorWindow(&Editor);
      if (CloseWindow(data)) {
        clearGrids();
        if (THldStandardForm* again = ShowProjectElement(name, wkForm, false)) again->move(at);
        if (editorWindow) ActivateWindow(editorWindow);
      }
    } else {
      clearGrids();
    }
  }
  THldProjectElement* element = FProject ? FProject->FindElementByCompleteName(name) : nullptr;
  auto* form = dynamic_cast<THldProjectForm*>(element);
  if (form != nullptr && form->Usage().Contains(TFormUse::fuFormContext) && form->GetFormModule() != nullptr)
    CompileApplication(false);
}

void THldFrame::FormEditorTestForm(THldStandardForm& Editor) { TestForm(Editor); }

void THldFrame::TestForm(THldStandardForm& Editor) {
  if (Editor.IsModified()) {
    if (MessageBox(AnsiToWide("Formular muss vor dem Testen gespeichert werden. Speichern?"),
                   u"Best\u00E4tigen", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
      return;
    Editor.Save();
    // A save that failed was shown; nothing runs on the old file.
    if (Editor.IsModified()) return;
  }
  const std::string name = Editor.ElementName;
  if (THldStandardForm* data = FindElementWindow(name, wkForm, false))
    if (!CloseWindow(data)) return;
  if (THldStandardForm* window = OpenProjectElement(name, wkForm, false)) ActivateWindow(window);
}
