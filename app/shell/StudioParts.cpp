#include "app/shell/StudioParts.h"

#include <QGuiApplication>
#include <QLabel>

#include "access/KdbTableComponent.h"
#include "app/dataui/HldFieldListDlg.h"
#include "app/dataui/HldODBCImport.h"
#include "app/dataui/KdbPwdDlg.h"
#include "app/datawindows/HldDataWindows.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableStructureFrm.h"
#include "app/datawindows/HldTableTools.h"
#include "app/datawindows/HldTableWnd.h"
#include "app/designers/HldDataModelFrm.h"
#include "app/designers/HldElementPalette.h"
#include "app/designers/HldFormEditorFrm.h"
#include "app/designers/HldFormEditorPalettes.h"
#include "app/designers/HldReportDialogs.h"
#include "app/designers/HldReportFrm.h"
#include "app/designers/KdbFtxBrownie.h"
#include "app/designers/KdbTableDesigner.h"
#include "app/forms/HldControls.h"
#include "app/reports/HldJobPreviewFrm.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldPrintPreviewDlg.h"
#include "app/reports/HldReportPreviewFrm.h"
#include "app/shell/HldChooseFolderDlg.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldJobFrm.h"
#include "app/shell/HldKestrelPLErrorDlg.h"
#include "app/shell/HldModuleFrm.h"
#include "app/shell/HldNewProjectDlg.h"
#include "app/shell/HldProcedureDlg.h"
#include "app/shell/HldProjectDialogs.h"
#include "app/shell/HldProjectSearchDlg.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldYesNoAllDlg.h"
#include "platform/classlib/CodePages.h"
#include "platform/report/FileRenderer.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

namespace {

// The shell's own dialogs: procedure list, KestrelPL errors, the
// four-answer question, the folder tree of ChooseFolder and the project
// dialogs.
void RegisterShellDialogs(THldShellRegistry& Registry) {
  Registry.Dialogs.Procedures = [](const std::vector<std::string>& Procedures, std::string& Chosen) {
    THldProcedureDialog dialog;
    dialog.SetProcedures(Procedures);
    const int32_t answer = dialog.exec();
    Chosen = dialog.Chosen();
    return Chosen.empty() ? 2 : answer;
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
  RegisterProjectDialogs(Registry);
  RegisterProjectSearchDialog();
}

}  // namespace

void RegisterStudioParts() {
  InitializeHldControls();
  InitializeDataWindows();
  RegisterReportClasses();
  RegisterReportDesignerSettings();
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
  registry.RegisterFormClass = RegisterFormFileClass;
  // Without a screen nobody could answer the shell's dialogs: the boxes
  // and cancel paths stay.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) RegisterShellDialogs(registry);
  registry.RegisterElementWindow(wkJob, true,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldJobForm(Owner); });
  RegisterProjectWindow();
  registry.RegisterElementWindow(wkForm, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldDataWindow(Owner); });
  // Tables open in the table window; a data window's structure command
  // opens the structure window.
  registry.RegisterElementWindow(wkTable, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new THldTableWindow(Owner); });
  TableTools().OnTableStructure = [](KdbDataSet::TKdbTable& Table) { ShowTableStructure(Table); };
  // A data window's "&Netzmonitor..." and "S&tatistik...".
  InstallTableUsageTools();
  // Modules and form modules open in the module window.
  for (const int32_t kind : {wkModule, wkFormModule})
    for (const bool design : {false, true})
      registry.RegisterElementWindow(kind, design,
                                     [](TComponent* Owner) -> THldStandardForm* { return new THldModuleForm(Owner); });
  // The form editor; the element palettes are the form editor's.
  registry.RegisterElementWindow(
      wkForm, true, [](TComponent* Owner) -> THldStandardForm* { return new THldFormEditorForm(Owner); });
  // Reports are designed in the report designer.
  registry.RegisterElementWindow(
      wkReport, true, [](TComponent* Owner) -> THldStandardForm* { return new THldReportForm(Owner); });
  registry.ElementPalette = [](TComponent* Owner) -> std::unique_ptr<IHldElementPalette> {
    // The main window keeps it; no owner frees it a second time.
    (void)Owner;
    return std::make_unique<THldElementPalette>(nullptr);
  };
  registry.FillElementPalette = FillFormElementPalette;
  registry.Dialogs.NewProject = ExecuteNewProjectDialog;
  // The data model opens from the project window's "Datenmodell".
  registry.RegisterElementWindow(wkDataModel, false,
                                 [](TComponent* Owner) -> THldStandardForm* { return new TDataModelFrm(Owner); });
  RegisterJobOutput(registry);
  // Editing, showing and creating a table's structure.
  registry.TableDesigner = ExecuteTableDesigner;
  // The data model window's full-text index.
  registry.FulltextIndexDialog = ExecuteFulltextIndexWizard;
  // The data window's import and export; the language's ImportODBC.
  InstallImportExportWizard();
  registry.ImportOdbc = [](KdbDataSet::TKdbTable& Table, const std::string& DataSource, const std::string& User,
                           const std::string& Password, const std::string& Query) {
    THldODBCImport import;
    import.SetTargetDataSet(&Table);
    import.Connect(DataSource, User, Password);
    import.OpenQuery(Query);
    import.Execute();
  };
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
  Registry.JobPreview = [](const std::string& JobName) -> TcvRenderer* {
    auto* frame = dynamic_cast<THldFrame*>(MainForm());
    return frame ? frame->JobPreviewRenderer(JobName) : nullptr;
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
