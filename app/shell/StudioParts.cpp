#include "app/shell/StudioParts.h"

#include <QGuiApplication>
#include <QLabel>

#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/dataui/HldFieldListDlg.h"
#include "app/forms/HldControls.h"
#include "app/reports/HldPictureView.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldChooseFolderDlg.h"
#include "app/shell/HldJobFrm.h"
#include "app/shell/HldKestrelPLErrorDlg.h"
#include "app/shell/HldProcedureDlg.h"
#include "app/shell/HldYesNoAllDlg.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

namespace {

// The shell's own dialogs: procedure list, KestrelPL errors, the
// four-answer question and the folder tree of ChooseFolder.
void RegisterShellDialogs(THldShellRegistry& Registry) {
  Registry.Dialogs.Procedures = [](const std::vector<std::string>& Procedures, std::string& Chosen) {
    THldProcedureDialog dialog;
    dialog.SetProcedures(Procedures);
    if (dialog.exec() != 6 || dialog.Chosen().empty()) return false;
    Chosen = dialog.Chosen();
    return true;
  };
  Registry.Dialogs.CompileError = [](const THldCompileErrorReport& Report) {
    THldKestrelPLErrorDialog dialog;
    FillKestrelPLErrorDialog(dialog, Report);
    dialog.exec();
  };
  Registry.Dialogs.KestrelPLError = [](const std::string& Text) {
    THldKestrelPLErrorDialog dialog;
    FillKestrelPLErrorDialog(dialog, KestrelPLErrorReportFromText(Text));
    dialog.exec();
  };
  Registry.Dialogs.YesNoAll = [](const std::string& Text) {
    THldYesNoAllDialog dialog;
    dialog.InfoLabel->setText(AnsiToQString(Text));
    return int32_t(dialog.exec());
  };
  InstallStudioFolderChooser();
}

}  // namespace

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
  // Without a screen nobody could answer the shell's dialogs: the boxes
  // and cancel paths stay.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) RegisterShellDialogs(registry);
  registry.RegisterElementWindow(wkJob, true,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldJobForm(Owner); });
  registry.RegisterElementWindow(wkForm, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldDataWindow(Owner); });
}
