// designview: the table designer over a table of a project's database, for
// a look at it and for tests that drive it as a user does.
// Usage: designview PROJECT.kdb --table TABLE [--view] [--quit-after MS]
//        designview PROJECT.kdb --new-table NAME [--quit-after MS]
//        designview PROJECT.kdb --index-manager TABLE [--quit-after MS]
//        designview PROJECT.kdb --links [--quit-after MS]
//        designview PROJECT.kdb --fulltext TABLE [--step N] [--quit-after MS]
//        designview PROJECT.kdb --data-model [--quit-after MS]
// It prints "ShowModal RESULT" when the window closes; the data model
// window prints what it asks of its host.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/designers/HldDataModelFrm.h"
#include "app/designers/HldTableLinkDlg.h"
#include "app/designers/KdbFtxBrownie.h"
#include "app/designers/KdbIndexManagerFrm.h"
#include "app/designers/KdbTableDesigner.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectFamily.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/ExceptionBoundary.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: designview PROJECT.kdb --table TABLE [--view] [--quit-after MS]\n"
               "       designview PROJECT.kdb --new-table NAME [--quit-after MS]\n"
               "       designview PROJECT.kdb --index-manager TABLE [--quit-after MS]\n"
               "       designview PROJECT.kdb --links [--quit-after MS]\n"
               "       designview PROJECT.kdb --fulltext TABLE [--step N] [--quit-after MS]\n"
               "       designview PROJECT.kdb --data-model [--quit-after MS]\n");
  return 2;
}

// Runs Window modally and prints its result; QuitAfter cancels it.
template <class TWindow>
int RunModal(QApplication& App, TWindow& Window, int QuitAfter) {
  // The timer is started before ShowModal because that call does not return until the window
  // closes. A QuitAfter of 0 leaves the window open until the user closes it.
  if (QuitAfter > 0) QTimer::singleShot(QuitAfter, &App, [&] { Window.SetModalResult(mrCancel); });
  // Stays mrNone, and is printed as such, when ShowModal ends with an exception.
  TModalResult result = mrNone;
  Guarded([&] { result = Window.ShowModal(); });
  std::printf("ShowModal %d\n", int(result));
  // Flushed at once, so that a test reading through a pipe gets the line without waiting for the
  // program to end.
  std::fflush(stdout);
  return 0;
}

// Unlike the other modes, this one hands the table component over without opening it. Component
// belongs to the caller and outlives the designer, which is local to this call.
int RunDesigner(QApplication& App, KdbDataSet::TKdbTable& Component, const std::string& Table, bool NewTable,
                bool View, int QuitAfter) {
  TKdbTableDesigner designer;
  if (!Guarded([&] {
        Component.SetDatabaseName("Projekt");
        Component.SetTableName(Table);
        designer.SetTable(&Component);
        designer.SetNewTable(NewTable);
        designer.SetReadOnly(View);
      }))
    return 1;
  return RunModal(App, designer, QuitAfter);
}

// The data model window, 1000 pixels wide, over the tables of the
// project's families; its requests are printed, the structure ones open
// the table designer.
int RunDataModel(QApplication& App, const THldProject& Project, KdbDataSet::TKdbDatabase& Database, int QuitAfter) {
  // Declared before the window, so the window is destroyed first and never outlives the tables it
  // shows. The unique_ptr elements keep each table at a fixed address while the vector grows,
  // which the raw pointers in list depend on.
  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> tables;
  std::vector<KdbDataSet::TKdbTable*> list;
  TDataModelFrm window(nullptr);
  // One table that cannot be opened ends the whole mode with exit code 1, before any window is
  // shown.
  if (!Guarded([&] {
        for (int32_t i = 0; i < Project.GetFamilyCount(); ++i) {
          tables.push_back(std::make_unique<KdbDataSet::TKdbTable>());
          tables.back()->SetDatabaseName("Projekt");
          tables.back()->SetTableName(Project.GetFamily(i)->GetTableFileName());
          tables.back()->Open();
          list.push_back(tables.back().get());
        }
      }))
    return 1;
  SetExpressionDialogTables(list);
  const auto report = [](const char* What) {
    // What is captured by value because the outer lambda has returned by the time the hook runs;
    // the pointer stays valid, as the callers pass string literals.
    return [What](const std::string& Text) {
      std::printf("%s %s\n", What, Text.c_str());
      std::fflush(stdout);
    };
  };
  const auto design = [&](bool View) {
    // View is copied, being a parameter of the outer lambda, while the tables, the window and
    // report are locals of RunDataModel and outlive the hooks' use.
    return [&, View](const std::string& Name) {
      // Printed before the table is looked up, so the request shows even when no table has that
      // name.
      report(View ? "ViewStructure" : "EditStructure")(Name);
      for (auto& table : tables)
        if (SameText(table->GetBaseName(), Name)) {
          TKdbTableDesigner designer;
          Guarded([&] {
            // The table is closed while its structure is being edited and opened again afterwards;
            // the window is refreshed only after that.
            table->Close();
            designer.SetTable(table.get());
            designer.SetReadOnly(View);
            designer.ShowModal();
            table->Open();
          });
          window.RefreshTable(Name);
        }
    };
  };
  window.SetDatabase(&Database);
  // The window is given the address of list, so list must stay in place as long as the window is
  // in use.
  window.SetTables(&list);
  window.SetHooks({design(false), design(true), report("RenameTable"), report("FulltextIndex"), report("LinksChanged")});
  window.resize(1000, 600);
  window.Show();
  if (QuitAfter > 0) QTimer::singleShot(QuitAfter, &App, [&] { window.Close(); });
  const int code = App.exec();
  // Withdraws the tables from the expression dialog while they still exist; they are destroyed
  // when this function returns.
  SetExpressionDialogTables({});
  ResetExpressionDialog();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  // At least the project file and one option are needed.
  if (argc < 3) return Usage();
  const std::string projectFile = argv[1];
  std::string table;
  bool newTable = false, view = false, indexManager = false, links = false, fulltext = false;
  bool dataModel = false;
  int quitAfter = 0, step = 0;
  for (int i = 2; i < argc; ++i) {
    // An option that lacks its value fails the i + 1 < argc test and falls through to Usage. The
    // next argument is taken as the value whatever it looks like, and a later table option
    // replaces the earlier name.
    if ((std::strcmp(argv[i], "--table") == 0 || std::strcmp(argv[i], "--new-table") == 0) && i + 1 < argc) {
      newTable = std::strcmp(argv[i], "--new-table") == 0;
      table = argv[++i];
    } else if (std::strcmp(argv[i], "--index-manager") == 0 && i + 1 < argc) {
      indexManager = true;
      table = argv[++i];
    } else if (std::strcmp(argv[i], "--fulltext") == 0 && i + 1 < argc) {
      fulltext = true;
      table = argv[++i];
    } else if (std::strcmp(argv[i], "--step") == 0 && i + 1 < argc) {
      step = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--links") == 0) {
      links = true;
    } else if (std::strcmp(argv[i], "--data-model") == 0) {
      dataModel = true;
    } else if (std::strcmp(argv[i], "--view") == 0) {
      view = true;
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, which means no timer.
      quitAfter = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // A table name is required except with --links and --data-model, which refuse one. --view cannot
  // go with --new-table.
  if ((table.empty() && !links && !dataModel) || (view && newTable) || ((links || dataModel) && !table.empty()))
    return Usage();
  RegisterKdbAccess();
  // Remains 1 when the project or its database cannot be opened, or when a mode's preparation
  // fails.
  int code = 1;
  {
    // The block ends the life of project, database and component before ResetKdbAccess runs.
    // Within it the component is destroyed before the database, in reverse order of declaration.
    THldProject project;
    KdbDataSet::TKdbDatabase database;
    KdbDataSet::TKdbTable component;
    const bool opened = Guarded([&] {
      project.FileName = projectFile;
      project.LoadFromFile();
      database.SetDatabaseName("Projekt");
      database.SetLocation(project.GetDatabaseLocation());
      database.Open();
    });
    // The order of these branches decides when several modes are given: --data-model wins over
    // --links, and the plain designer comes last.
    if (opened && dataModel) {
      code = RunDataModel(app, project, database, quitAfter);
    } else if (opened && indexManager) {
      TIndexManagerFrm manager;
      if (Guarded([&] {
            component.SetDatabaseName("Projekt");
            component.SetTableName(table);
            component.Open();
            manager.SetTable(&component);
          }))
        code = RunModal(app, manager, quitAfter);
    } else if (opened && fulltext) {
      // With --step the wizard goes on to that step with the names it
      // proposes (a keyword table "Worte") and every column chosen.
      TFxtBrownieForm wizard;
      if (Guarded([&] {
            component.SetDatabaseName("Projekt");
            component.SetTableName(table);
            component.Open();
            wizard.SetTable(&component);
            // A name the wizard already proposes is kept; "Worte" only fills an empty field.
            if (wizard.KeywordTableEdit->text().isEmpty()) wizard.KeywordTableEdit->setText("Worte");
            // --step counts from 1 and Step() from 0: --step 4 goes on until Step() is 3. A larger
            // number such as 9 stops at 4.
            while (wizard.Step() + 1 < step && wizard.Step() < 4) {
              if (wizard.Step() == 2) wizard.ChooseAll();
              const int32_t before = wizard.Step();
              wizard.Next();
              // Without this check a step that Next does not leave would keep the loop running
              // forever.
              if (wizard.Step() == before) break;
            }
          })) {
        code = RunModal(app, wizard, quitAfter);
        // Cancelling, also by the timer, prints no IndexTable line.
        if (wizard.ModalResult() == mrOk && wizard.NewIndex) {
          std::printf("IndexTable %s\n", wizard.KeywordTableName.c_str());
          std::fflush(stdout);
        }
      }
    } else if (opened && links) {
      // Every table of the database, as the project's table components.
      std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> tables;
      std::vector<KdbDataSet::TKdbTable*> list;
      // Declared after the tables and the list, so the dialog is destroyed before them.
      THldTableLinkDialog dialog;
      if (Guarded([&] {
            TStringList names;
            database.GetTableNames(names);
            for (const std::string& name : names.Strings()) {
              tables.push_back(std::make_unique<KdbDataSet::TKdbTable>());
              tables.back()->SetDatabaseName("Projekt");
              tables.back()->SetTableName(name);
              // Open as the data model window holds them: the session's
              // links name open tables.
              tables.back()->Open();
              list.push_back(tables.back().get());
            }
            SetExpressionDialogTables(list);
            dialog.SetCaption("Tabellen verknüpfen");
            dialog.SetDatabase(&database);
            dialog.SetTables(list);
            dialog.FormulaAssistant = [](KdbDataSet::TKdbDataSet* Table, std::string& Formula) {
              return RunFormulaAssistant(Table, nullptr, Formula);
            };
          }))
        code = RunModal(app, dialog, quitAfter);
      // Runs after a failed preparation too, since the tables may already have been handed over
      // when the exception came.
      SetExpressionDialogTables({});
      ResetExpressionDialog();
    } else if (opened) {
      code = RunDesigner(app, component, table, newTable, view, quitAfter);
    }
  }
  // Comes last, when the objects of the block above are gone.
  ResetKdbAccess();
  return code;
}
