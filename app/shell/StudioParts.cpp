#include "app/shell/StudioParts.h"

#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/dataui/HldFieldListDlg.h"
#include "app/forms/HldControls.h"
#include "app/reports/HldPictureView.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

void RegisterStudioParts() {
  InitializeHldControls();
  InitializeDataWindows();
  RegisterReportClasses();
  HelpRouter::SetHelpFile(HelpRouter::ProgramHelpFile());
  THldShellRegistry& registry = THldShellRegistry::Instance();
  // A data window's "Feldinhalte kopieren" chooses its fields in the field
  // list dialog.
  TableTools().OnChooseFields = [](const std::string& Caption, KdbDataSet::TKdbTable& Table,
                                   std::vector<std::string>& Fields) {
    THldFieldListDialog dialog;
    dialog.setWindowTitle(AnsiToQString(Caption));
    dialog.SetTable(&Table);
    if (dialog.exec() != QDialog::Accepted) return false;
    for (int32_t i = 0; i < dialog.SelectedCount(); ++i) Fields.push_back(dialog.GetSelected(i));
    return true;
  };
  registry.Dialogs.FormulaAssistant = RunFormulaAssistant;
  registry.DataWindowMembers = [] { return THldDataWindow::MemberDefinitions(); };
  RegisterProjectWindow();
  registry.RegisterElementWindow(wkForm, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldDataWindow(Owner); });
}
