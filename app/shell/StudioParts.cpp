#include "app/shell/StudioParts.h"

#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/dataui/HldFieldListDlg.h"
#include "app/dataui/KdbPwdDlg.h"
#include "app/forms/HldControls.h"
#include "app/reports/HldJobPreviewFrm.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldPrintPreviewDlg.h"
#include "app/reports/HldReportPreviewFrm.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/FileRenderer.h"
#include "platform/report/ui/PrinterRenderer.h"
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
  registry.RegisterElementWindow(wkForm, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldDataWindow(Owner); });
  RegisterJobOutput(registry);
}

// Job output and report previews: the two preview windows, the print
// target dialog, the renderers of printed and written jobs and the table
// password prompt.
void RegisterJobOutput(THldShellRegistry& Registry) {
  RegisterKdbPasswordPrompt();
  Registry.RegisterElementWindow(wkJob, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldJobPreviewForm(Owner); });
  Registry.RegisterElementWindow(
      wkReport, false, [](TComponent* Owner) -> THldStandardForm* { return new THldReportPreviewForm(Owner); });
  Registry.Dialogs.PrintTarget = [](THldPrintTarget& Target) {
    THldPrintPreviewDialog dialog;
    dialog.SetDocumentName(Target.DocumentName);
    dialog.SetFileName(Target.FileName);
    if (dialog.exec() != QDialog::Accepted) return false;
    Target.FileName = dialog.GetFileName();
    Target.FileType = dialog.GetFileType();
    Target.Target = dialog.GetOutputTarget();
    return true;
  };
  Registry.PrinterRenderer = [](const std::string& Title) -> std::unique_ptr<TcvRenderer> {
    auto renderer = std::make_unique<TcvPrinterRenderer>();
    renderer->RecordPages = false;
    renderer->Title = AnsiToWide(Title);
    return renderer;
  };
  Registry.FileRenderer = [](const std::string& FileName, int32_t Format) -> std::unique_ptr<TcvRenderer> {
    auto renderer = std::make_unique<TcvFileRenderer>();
    renderer->FileName = FileName;
    renderer->FileFormat = Format;
    return renderer;
  };
}
