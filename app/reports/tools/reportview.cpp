// Runs a report of a project over the project's tables and shows its pages
// in the preview window.  Built with the tests for a look at reports; not
// installed.
//
//   reportview PROJECT.kdb REPORT.ber [--zoom PERCENT]
//
// The report's primary table is the family the report belongs to in the
// project; the run's messages show under the pages.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbTableComponent.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldReport.h"
#include "language/host/KdbLanguageHost.h"
#include "language/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "platform/report/ui/ReportPreviewForm.h"

namespace {

// The file name without folder and extension.
std::string BaseName(const std::string& Path) {
  std::string base = Path.substr(Path.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

int Run(const std::string& ProjectFile, const std::string& ReportFile, double Zoom) {
  THldProject project;
  project.FileName = ProjectFile;
  project.LoadFromFile();

  std::string primary;
  for (int32_t f = 0; f < project.GetFamilyCount() && primary.empty(); ++f) {
    const THldProjectFamily& family = *project.GetFamily(f);
    for (int32_t e = 0; e < family.GetElementCount(); ++e) {
      if (family.GetElement(e)->FileName() == ReportFile) primary = BaseName(family.FileName());
    }
  }
  if (primary.empty()) {
    std::fprintf(stderr, "reportview: %s is no report of %s\n", ReportFile.c_str(), ProjectFile.c_str());
    return 1;
  }

  KdbDataSet::TKdbDatabase database;
  database.SetDatabaseName("Projekt");
  database.SetLocation(project.GetDatabaseLocation());
  database.Open();
  TKdbEasyScripting host;
  host.SetDatabaseName("Projekt");
  host.SetSearchPaths(ProjectFile.substr(0, ProjectFile.rfind('/') + 1));
  host.Open();
  // The host object of a run is of the class the main window registers.
  host.RegisterClass("Report", "", {});

  std::vector<std::unique_ptr<KdbDataSet::TKdbTable>> tables;
  std::vector<TComponent*> list;
  for (int32_t f = 0; f < project.GetFamilyCount(); ++f) {
    auto table = std::make_unique<KdbDataSet::TKdbTable>(nullptr);
    table->SetDatabaseName("Projekt");
    table->SetTableName(BaseName(project.GetFamily(f)->FileName()));
    // The project's tables are open, as in the main window.
    table->Open();
    list.push_back(table.get());
    tables.push_back(std::move(table));
  }

  TRpReport report;
  report.Title = BaseName(ReportFile);
  TcvReport file;
  file.SetReport(&report);
  file.SetTables(list);
  file.LoadFromFile(ReportFile);
  TKdbEasyModule module;
  module.SetScripting(&host);
  file.SetModule(&module);
  file.SetPrimaryTable(primary);
  if (!file.GetPrimaryTable()) {
    std::fprintf(stderr, "reportview: the project has no table %s\n", primary.c_str());
    return 1;
  }
  module.AddTableHandle(file.GetPrimaryTable()->Cursor());
  for (int32_t i = 0; i < file.TableCount(); ++i) {
    if (file.Table(i) != file.GetPrimaryTable() && file.Table(i)->Active()) {
      module.AddTableHandle(file.Table(i)->Cursor());
    }
  }
  file.PrepareReport();
  for (const std::string& message : file.RunMessages()) std::fprintf(stderr, "%s\n", AnsiToUtf8(message).c_str());

  TRpPreviewForm form;
  form.SetReport(&file.PreparedPages(), report.Title);
  form.SetMessages(file.RunMessages());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  form.resize(std::min(screen.width(), 1000), std::max(screen.height() - 30, 400));
  form.SetZoom(Zoom);
  form.show();
  const int code = QApplication::exec();
  file.SetReport(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  double zoom = 100;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--zoom") == 0 && i + 1 < argc) {
      zoom = std::atof(argv[++i]);
    } else {
      names.push_back(argv[i]);
    }
  }
  if (names.size() != 2 || zoom <= 0) {
    std::fprintf(stderr, "usage: reportview PROJECT.kdb REPORT.ber [--zoom PERCENT]\n");
    return 2;
  }
  RegisterKdbAccess();
  RegisterKdbLanguageHost();
  RegisterReportClasses();
  try {
    return Run(SysExpandFileName(names[0]), SysExpandFileName(names[1]), zoom);
  } catch (const Exception& E) {
    std::fprintf(stderr, "reportview: %s\n", E.what());
    return 1;
  }
}
