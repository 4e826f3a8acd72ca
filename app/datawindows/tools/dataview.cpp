// Opens a form of a project in a data window inside an MDI host, as the
// main window does, for a look at it.  Built with the tests; not installed.
//
//   dataview PROJECT.kdb FAMILY [FORM] [--record N] [--mark] [--edit] [--user-mode N]
//            [--modal MODE [COMMENT]] [--inspect [PROPERTY]] [--quit-after MS]
//   dataview PROJECT.kdb FAMILY [FORM] --dialog condition|formula|error
//   dataview PROJECT.kdb FAMILY --table TABLE [--format] [--record N] [--quit-after MS]
//   dataview --fixture grid --data PROJECT.kdb --table FAMILY [--mark N]... [--record N] [--design] [--flat]
//            [--quit-after MS]
//   dataview --sql-builder CONNECTION [--sql TEXT]
//
// FORM defaults to the family's first form.  --user-mode opens the window
// in user mode 1 or 2 (0, the default, is design mode); the host merges
// the window's menus into its bar.  --record goes to record N,
// --mark marks it, --edit turns edit mode on and types " KG" at the end of
// the second field.  --modal starts the modal mode MODE (0 to 11) with the
// comment and prints "ExecModal RESULT: NUMBERS" when it ends; --quit-after
// cancels a mode still running before it quits.  A form or table that
// cannot be opened is shown in the "Fehler" box; the exit code is 1 then.
// --inspect shows the object inspector beside the window with the window
// selected; with PROPERTY that row takes the focus and opens its list.
// --fixture grid opens the family (the sample's Kunde) with the grid form
// of GridFixtureForm.h instead of its own, marks the records N given with
// --mark and goes to record --record; --design shows the grids as the form
// editor has them (fixed widths, no cell editors), --flat in the flat look.
// --table opens the table window over the family TABLE's table instead of
// a form, in its standard layout; --format then opens its grid format
// dialog ("Tabellen-Format").  --import FILE and --export FILE open the
// import/export wizard over the window's table with FILE as the other
// file; --page N (1 to 5) goes on to page N, the columns mapped by name on
// the way.  --monitor and --statistics open the table usage monitor and
// the statistics of the window's table through its commands.
// --dialog shows a dialog of the window filled with an example:
// "condition" the condition search with two lines, "formula" the formula
// assistant over the window's table, "error" the expression error dialog
// of an action that does not compile.
// --sql-builder opens the SQL query builder over the tables of the ODBC
// source CONNECTION (a connection string), with TEXT in the memo; OK prints
// "SQL: " and the memo's text, Cancel ends with 1.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/dataui/KdbBatchMoveWizardFrm.h"
#include "app/datawindows/HldDataGrid.h"
#include "app/datawindows/HldByConditionDlg.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/HldTableTools.h"
#include "app/datawindows/HldTableWnd.h"
#include "app/dataui/KdbSqlEdit.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/datawindows/tests/support/GridFixtureForm.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/odbc/OdbcConnection.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Forms.h"
#include "platform/ui/designer/Inspector.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: dataview PROJECT.kdb FAMILY [FORM] [--record N] [--mark] [--edit] [--user-mode N]\n"
               "                [--modal MODE [COMMENT]] [--inspect [PROPERTY]] [--quit-after MS]\n"
               "       dataview PROJECT.kdb FAMILY [FORM] --dialog condition|formula|error\n"
               "       dataview PROJECT.kdb FAMILY --table TABLE [--format] [--record N] [--quit-after MS]\n"
               "       dataview --fixture grid --data PROJECT.kdb --table FAMILY [--mark N]... [--record N]\n"
               "                [--design] [--flat] [--quit-after MS]\n"
               "       dataview PROJECT.kdb FAMILY [FORM] (--import FILE | --export FILE) [--page N]\n"
               "       dataview PROJECT.kdb FAMILY [FORM] --monitor | --statistics [--quit-after MS]\n"
               "       dataview --sql-builder CONNECTION [--sql TEXT]\n");
  return 2;
}

// The SQL builder over the ODBC source ConnectionString.
int RunSqlBuilder(const std::string& ConnectionString, std::string SQL) {
  TOdbcConnection connection;
  TSQLTableNamesFunc tables;
  TSQLFieldNamesFunc fields;
  bool confirmed = false;
  const bool ran = Guarded([&] {
    connection.SetConnectionString(ConnectionString);
    connection.Open();
    OdbcNameFunctions(connection, tables, fields);
    confirmed = EditSQL(SQL, "", "", tables, fields);
  });
  if (!ran) return 2;
  if (!confirmed) return 1;
  std::printf("SQL: %s\n", AnsiToUtf8(SQL).c_str());
  return 0;
}

// The line editor of the form's Index-th bound edit, or null.
QLineEdit* BoundEditor(THldDataWindow& Window, size_t Index) {
  for (TComponent* control : Window.FormControls())
    if (auto* edit = dynamic_cast<THldDBEdit*>(control); edit != nullptr && Index-- == 0) return edit->LineEdit();
  return nullptr;
}

// Shows the window's dialog Name filled with an example; false for an
// unknown name.
bool ShowExampleDialog(THldDataWindow& Window, const std::string& Name) {
  if (Name == "condition") {
    QTimer::singleShot(300, &Window, [&Window] {
      if (Window.ConditionDialog() == nullptr) Window.CreateConditionDialog();
      THldByConditionDialog& dialog = *Window.ConditionDialog();
      QTimer::singleShot(0, &dialog, [&dialog] {
        const char* lines[2][3] = {{"Ort", "=", "M\xFCnchen"}, {"Name", "<>", "Huber"}};
        for (int n = 0; n < 2; ++n) {
          dialog.FieldComboBox[n]->setCurrentText(lines[n][0]);
          dialog.CompareOperatorComboBox[n]->setCurrentText(lines[n][1]);
          dialog.ValueComboBox[n]->setCurrentText(AnsiToQString(lines[n][2]));
        }
        dialog.JunctionOperatorComboBox[0]->setCurrentText("und");
      });
      Guarded([&Window] { Window.ActionByName("ActSearchByCondition")->QtAction()->trigger(); });
    });
    return true;
  }
  if (Name == "formula") {
    QTimer::singleShot(300, &Window, [&Window] {
      auto* table = dynamic_cast<KdbDataSet::TKdbTable*>(Window.Table());
      if (table != nullptr) SetExpressionDialogTables({table});
      std::string formula = "Name + ', ' + Ort";
      Guarded([&] { RunFormulaAssistant(table, Window.FormModule(), formula); });
    });
    return true;
  }
  if (Name == "error") {
    QTimer::singleShot(300, &Window,
                       [&Window] { Guarded([&Window] { Window.CheckActionText("Name + ", "NameEdit", "BeimVerlassen"); }); });
    return true;
  }
  return false;
}

// Types File into the wizard and goes on to Page (from 0), mapping the
// columns by name on the way.
void OpenWizardOn(TKdbBatchMoveWizardForm& Wizard, const std::string& File, int32_t Page) {
  Wizard.show();
  Wizard.FileNameEdit->setText(QString::fromStdString(File));
  Wizard.FileNameEdit->textEdited(Wizard.FileNameEdit->text());
  Wizard.FileNameEdit->editingFinished();
  while (Wizard.State().Page() < Page && Wizard.State().NextPage() >= 0) {
    Wizard.ClickContinue();
    if (Wizard.State().Page() == wpColumnMapping) Wizard.AutoAssignBtn->click();
  }
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  if (argc < 3) return Usage();
  if (std::strcmp(argv[1], "--sql-builder") == 0) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--sql") == 0)) return Usage();
    return RunSqlBuilder(Utf8ToAnsi(argv[2]), argc == 5 ? Utf8ToAnsi(argv[4]) : std::string());
  }
  std::string form;
  int32_t record = 0;
  bool mark = false, edit = false;
  int quitAfter = 0;
  std::string wizardFile;
  bool wizardImport = true;
  int wizardPage = 1;
  int32_t userMode = 0;
  int modal = -1;
  std::string comment;
  bool inspect = false;
  std::string inspectRow;
  std::string dialog;
  // The grid fixture names its project and family by options.
  const bool gridFixture = std::strcmp(argv[1], "--fixture") == 0;
  if (gridFixture && std::strcmp(argv[2], "grid") != 0) return Usage();
  std::string projectFile = gridFixture ? "" : argv[1];
  std::string family = gridFixture ? "" : argv[2];
  std::vector<int32_t> marks;
  bool design = false, flat = false;
  std::string tableWindow;
  bool format = false;
  const char* tableTool = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      record = std::atoi(argv[++i]);
    } else if (gridFixture && std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      projectFile = argv[++i];
    } else if (gridFixture && std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      family = argv[++i];
    } else if (gridFixture && std::strcmp(argv[i], "--mark") == 0 && i + 1 < argc) {
      marks.push_back(std::atoi(argv[++i]));
    } else if (gridFixture && std::strcmp(argv[i], "--design") == 0) {
      design = true;
    } else if (gridFixture && std::strcmp(argv[i], "--flat") == 0) {
      flat = true;
    } else if (!gridFixture && std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      tableWindow = argv[++i];
    } else if (!gridFixture && std::strcmp(argv[i], "--format") == 0) {
      format = true;
    } else if (!gridFixture && std::strcmp(argv[i], "--monitor") == 0) {
      tableTool = "ActViewNetMonitor";
    } else if (!gridFixture && std::strcmp(argv[i], "--statistics") == 0) {
      tableTool = "ActViewStatistics";
    } else if (std::strcmp(argv[i], "--mark") == 0) {
      mark = true;
    } else if (std::strcmp(argv[i], "--edit") == 0) {
      edit = true;
    } else if (std::strcmp(argv[i], "--user-mode") == 0 && i + 1 < argc) {
      userMode = std::atoi(argv[++i]);
      if (userMode < 0 || userMode > 2) return Usage();
    } else if (std::strcmp(argv[i], "--modal") == 0 && i + 1 < argc) {
      modal = std::atoi(argv[++i]);
      if (modal < 0 || modal > 11) return Usage();
      if (i + 1 < argc && argv[i + 1][0] != '-') comment = argv[++i];
    } else if (std::strcmp(argv[i], "--inspect") == 0) {
      inspect = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') inspectRow = argv[++i];
    } else if ((std::strcmp(argv[i], "--import") == 0 || std::strcmp(argv[i], "--export") == 0) && i + 1 < argc) {
      wizardImport = argv[i][2] == 'i';
      wizardFile = argv[++i];
    } else if (!gridFixture && std::strcmp(argv[i], "--dialog") == 0 && i + 1 < argc) {
      dialog = argv[++i];
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      wizardPage = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atoi(argv[++i]);
    } else if (!gridFixture && argv[i][0] != '-' && form.empty() && i == 3) {
      form = argv[i];
    } else {
      return Usage();
    }
  }
  if (projectFile.empty() || family.empty()) return Usage();
  // Only the grid fixture needs a scratch folder: made for every run, it
  // stayed behind whenever a test stopped the program.
  std::optional<QTemporaryDir> scratch;
  std::string formFile;
  if (gridFixture) {
    scratch.emplace();
    THldMask mask;
    BuildGridFixtureForm(mask);
    formFile = scratch->filePath("Gitter.frm").toStdString();
    SaveFormFile(mask, formFile);
  }
  RegisterKdbAccess();
  StartDataViews();
  InstallImportExportWizard();
  InstallTableUsageTools();
  auto* host = new TDataViewHost(nullptr);
  SetMainForm(host);
  host->SetCaption("KestrelDB Studio");
  host->SetBounds(0, 0, inspect ? 720 : 1000, 740);
  host->Show();
  std::unique_ptr<TDataViewProject> project;
  std::unique_ptr<THldDataWindow> window;
  const bool opened = Guarded([&] {
    project = std::make_unique<TDataViewProject>(projectFile);
    if (tableWindow.empty())
      window = project->OpenForm(family, form, true, userMode, formFile);
    else
      window = project->OpenTableWindow(tableWindow, true);
  });
  if (!opened || window == nullptr) return 1;
  Guarded([&] {
    for (int32_t number : marks) {
      window->GotoRecord(number);
      window->ActionByName("ActSearchSwitchMark")->QtAction()->trigger();
    }
    if (record > 0) window->GotoRecord(record);
    for (TComponent* control : window->FormControls())
      if (auto* grid = dynamic_cast<THldDataGrid*>(control)) {
        if (flat) grid->SetFrameType(THldFrameType::ftFlat);
        if (design) {
          grid->View().SetDesigning(true);
          grid->SetFixedColumnWidths(true);
        }
      }
    if (mark) window->ActionByName("ActSearchSwitchMark")->QtAction()->trigger();
    window->UpdateStatusBar();
    if (edit) {
      window->ActionByName("ActEditEditRecords")->QtAction()->trigger();
      if (QLineEdit* editor = BoundEditor(*window, 1)) {
        editor->setFocus();
        editor->end(false);
        QTest::keyClicks(editor, " KG");
      }
    }
  });
  // Closing the window frees it; then it is no longer ours to free.
  QPointer<THldDataWindow> alive(window.get());
  std::unique_ptr<TInspector> inspector;
  if (inspect) {
    THldDataWindow::RegisterTypeInfo();
    RegisterControlTypeInfo();
    // The entries the form editor's list starts with.
    window->Hooks().OnGetMacroList = [](IHldDataWindow&, TStringList& List) {
      for (const char* item : {"", "<Neues Makro>", "<Formel-Assistent>"}) List.Add(item);
    };
    inspector = std::make_unique<TInspector>();
    ConnectInspectorHost(*inspector);
    inspector->setWindowTitle("Objektinspektor");
    inspector->setGeometry(726, 30, 294, 700);
    inspector->show();
    inspector->AddInstance(window.get());
    if (!inspectRow.empty())
      QTimer::singleShot(300, inspector.get(), [&] {
        inspector->SelectRow(inspector->FindRow(inspectRow));
        if (QComboBox* list = inspector->ValueList()) list->showPopup();
      });
  }
  if (format)
    QTimer::singleShot(300, window.get(), [&] {
      if (auto* table = dynamic_cast<THldTableWindow*>(window.get())) Guarded([&] { table->EditGridFormat(); });
    });
  if (!dialog.empty() && !ShowExampleDialog(*window, dialog)) return Usage();
  if (tableTool != nullptr)
    QTimer::singleShot(300, window.get(), [&] { window->ActionByName(tableTool)->QtAction()->trigger(); });
  if (modal >= 0)
    QTimer::singleShot(0, window.get(), [&] {
      THldSelectionList list;
      int32_t result = 0;
      Guarded([&] { result = window->ExecModal(Utf8ToAnsi(comment), modal, list, "", false); });
      std::printf("ExecModal %d:", int(result));
      for (int32_t number : list) std::printf(" %d", int(number));
      std::printf("\n");
      std::fflush(stdout);
    });
  if (!wizardFile.empty())
    QTimer::singleShot(300, window.get(), [&] {
      TKdbBatchMoveWizardForm::ModalRunner() = [&](TKdbBatchMoveWizardForm& Wizard) {
        Guarded([&] { OpenWizardOn(Wizard, wizardFile, wizardPage - 1); });
        return Wizard.exec();
      };
      Guarded([&] { wizardImport ? window->ImportRecords() : window->ExportRecords(); });
    });
  if (quitAfter > 0)
    QTimer::singleShot(quitAfter, &app, [&] {
      // The mode's loop would wait on; it ends first.
      if (alive && alive->ModalState() == 1) alive->Cancel();
      QApplication::quit();
    });
  const int code = app.exec();
  inspector.reset();
  if (!alive) (void)window.release();
  window.reset();
  project.reset();
  delete host;
  StopDataViews();
  ResetKdbAccess();
  return code;
}
