// designview: the table designer over a table of a project's database, for
// a look at it and for tests that drive it as a user does.
// Usage: designview PROJECT.kdb --table TABLE [--view] [--quit-after MS]
//        designview PROJECT.kdb --new-table NAME [--quit-after MS]
// It prints "ShowModal RESULT" when the designer closes.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/designers/KdbTableDesigner.h"
#include "app/project/HldProject.h"
#include "platform/ui/ExceptionBoundary.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: designview PROJECT.kdb --table TABLE [--view] [--quit-after MS]\n"
               "       designview PROJECT.kdb --new-table NAME [--quit-after MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  if (argc < 4) return Usage();
  const std::string projectFile = argv[1];
  std::string table;
  bool newTable = false, view = false;
  int quitAfter = 0;
  for (int i = 2; i < argc; ++i) {
    if ((std::strcmp(argv[i], "--table") == 0 || std::strcmp(argv[i], "--new-table") == 0) && i + 1 < argc) {
      newTable = std::strcmp(argv[i], "--new-table") == 0;
      table = argv[++i];
    } else if (std::strcmp(argv[i], "--view") == 0) {
      view = true;
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (table.empty() || (view && newTable)) return Usage();
  RegisterKdbAccess();
  int code = 1;
  {
    THldProject project;
    KdbDataSet::TKdbDatabase database;
    KdbDataSet::TKdbTable component;
    TKdbTableDesigner designer;
    const bool opened = Guarded([&] {
      project.FileName = projectFile;
      project.LoadFromFile();
      database.SetDatabaseName("Projekt");
      database.SetLocation(project.GetDatabaseLocation());
      database.Open();
      component.SetDatabaseName("Projekt");
      component.SetTableName(table);
      designer.SetTable(&component);
      designer.SetNewTable(newTable);
      designer.SetReadOnly(view);
    });
    if (opened) {
      if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, [&] { designer.SetModalResult(mrCancel); });
      TModalResult result = mrNone;
      Guarded([&] { result = designer.ShowModal(); });
      std::printf("ShowModal %d\n", int(result));
      std::fflush(stdout);
      code = 0;
    }
  }
  ResetKdbAccess();
  return code;
}
