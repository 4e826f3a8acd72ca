// Runs a report of a project over the project's tables and shows its pages
// in the preview window.  Built with the tests for a look at reports; not
// installed.
//
//   reportview PROJECT.kdb REPORT.ber [--zoom PERCENT] [--window [--two]]
//   reportview --job PAGES
//
// The report's primary table is the family the report belongs to in the
// project; the run's messages show under the pages.  --window shows the
// report in the studio's report preview window (--two: two pages side by
// side); --job shows a job of PAGES pages of numbered lines in the job
// preview window.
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
#include "app/reports/HldJobPreviewFrm.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldReport.h"
#include "app/reports/HldReportPreviewFrm.h"
#include "platform/report/ui/PrinterRenderer.h"
#include "platform/ui/Actions.h"
#include "programs/host/KdbLanguageHost.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileNames.h"
#include "platform/report/ui/ReportPreviewForm.h"

namespace {

// The file name without folder and extension.
std::string BaseName(const std::string& Path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string base = Path.substr(Path.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  // Only the last extension goes: "/p/Kunde.alt.ber" gives "Kunde.alt". A name whose only dot is
  // its first character stays whole, so the result is not emptied.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// How the pages are shown. TwoPages is read only in the branch of Run that has the studio's
// window, so it has no effect without Window.
struct TLook {
  bool Window = false;
  bool TwoPages = false;
};

// A job's print-out: a title with a rule under it and numbered lines.
int RunJob(int32_t Pages) {
  // The form and the renderer it lends live on this stack frame, so the function may return only
  // after the event loop has ended.
  THldJobPreviewForm form(nullptr);
  form.ElementName = "Beispieljob";
  form.SetCaption("Beispieljob");
  TcvPrinterRenderer& renderer = *form.GetRenderer();
  renderer.BeginDoc();
  for (int32_t page = 1; page <= Pages; ++page) {
    renderer.BeginPage();
    // Pages count from 1 here, and the size is asked for page by page; all positions below are
    // fractions of it, so the layout follows the sheet.
    const TcvExtent sheet = renderer.GetMappedPageSize(page);
    const int32_t left = sheet.X / 10;
    renderer.SetFontSize(14);
    renderer.SetFontStyle(cvFontBold);
    renderer.MoveTo(left, sheet.Y / 15);
    renderer.TextOut(u"Kundenliste, Seite " + AnsiToWide(std::to_string(page)));
    renderer.SetFontSize(10);
    renderer.SetFontStyle(0);
    // The line height depends on the font, so it is taken after the switch to size 10. Taken
    // earlier, it would be that of the bold heading.
    const int32_t line = renderer.GetAverageCharSize().Y;
    // The first line stands three line heights below the top of the heading, and the rule half a
    // line above that first line.
    int32_t y = sheet.Y / 15 + 3 * line;
    renderer.MoveTo(left, y - line / 2);
    renderer.LineTo(sheet.X - left, y - line / 2);
    for (int32_t n = 1; n <= 40; ++n, y += line) {
      renderer.MoveTo(left, y);
      // Numbers run on across pages, 40 to a page: page 1 ends with 40, page 2 begins with (2 - 1)
      // * 40 + 1 = 41.
      renderer.TextOut(AnsiToWide(std::to_string((page - 1) * 40 + n) + ".  Kunde Nummer " +
                                  std::to_string((page - 1) * 40 + n)));
    }
    renderer.EndPage();
  }
  // The document is finished before the form is shown, so the preview starts with all its pages.
  renderer.EndDoc();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // At most 900 wide and 60 less than the screen's height, but no lower than 400: a free area of
  // 1920 x 1040 gives 900 x 980.
  form.resize(std::min(screen.width(), 900), std::max(screen.height() - 60, 400));
  form.Show();
  return QApplication::exec();
}

// Loads the project, finds the report's family, opens the tables, prepares the report and shows it
// until the window closes. Returns 1 when the report or its table isn't found, otherwise the event
// loop's code; exceptions go to main. Objects lent to others by address are locals here, so the
// order of the declarations decides how long they last.
int Run(const std::string& ProjectFile, const std::string& ReportFile, double Zoom, TLook Look) {
  THldProject project;
  project.FileName = ProjectFile;
  project.LoadFromFile();

  std::string primary;
  // The outer loop stops at the first family that has the report, so a report listed in two
  // families runs over the table of the earlier one.
  for (int32_t f = 0; f < project.GetFamilyCount() && primary.empty(); ++f) {
    const THldProjectFamily& family = *project.GetFamily(f);
    for (int32_t e = 0; e < family.GetElementCount(); ++e) {
      // The names are compared character by character, which is why main expands the arguments to
      // full names first. The family's base name is built in the same way as the table names
      // below, so it can serve to pick the primary table.
      if (family.GetElement(e)->FileName() == ReportFile) primary = BaseName(family.FileName());
    }
  }
  if (primary.empty()) {
    std::fprintf(stderr, "reportview: %s is no report of %s\n", ReportFile.c_str(), ProjectFile.c_str());
    return 1;
  }

  KdbDataSet::TKdbDatabase database;
  // "Projekt" is the name that ties the database, the script host and the tables together; it has
  // to be the same in all three places.
  database.SetDatabaseName("Projekt");
  database.SetLocation(project.GetDatabaseLocation());
  database.Open();
  TKdbEasyScripting host;
  host.SetDatabaseName("Projekt");
  // The project's folder with its slash: "/p/Kunden.kdb" gives "/p/".
  host.SetSearchPaths(ProjectFile.substr(0, ProjectFile.rfind('/') + 1));
  host.Open();
  // The host object of a run is of the class the main window registers.
  host.RegisterClass("Report", "", {});

  // This vector owns the tables while list holds plain pointers to the same objects. Both are
  // declared before the report objects, so the tables are destroyed after them.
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

  TRpReport own;
  std::unique_ptr<THldReportPreviewForm> window;
  if (Look.Window) {
    window = std::make_unique<THldReportPreviewForm>(nullptr);
    window->ElementName = BaseName(ReportFile);
    window->SetCaption(window->ElementName);
  }
  // From here on report and file mean either the window's own pair or the two locals, and the rest
  // of the setup is the same for both. Only the local pair has to be joined by hand with
  // SetReport.
  TRpReport& report = window ? window->EngineReport() : own;
  report.Title = BaseName(ReportFile);
  TcvReport own_file;
  TcvReport& file = window ? window->Report() : own_file;
  if (!window) file.SetReport(&report);
  file.SetTables(list);
  file.LoadFromFile(ReportFile);
  TKdbEasyModule module;
  module.SetScripting(&host);
  file.SetModule(&module);
  file.SetPrimaryTable(primary);
  // The lookup by name is checked by reading the table back; the lines below use its cursor
  // without another test.
  if (!file.GetPrimaryTable()) {
    std::fprintf(stderr, "reportview: the project has no table %s\n", primary.c_str());
    return 1;
  }
  // The primary table's cursor is handed over first. The loop then adds the other open tables and
  // skips the primary one, so its handle isn't added twice.
  module.AddTableHandle(file.GetPrimaryTable()->Cursor());
  for (int32_t i = 0; i < file.TableCount(); ++i) {
    if (file.Table(i) != file.GetPrimaryTable() && file.Table(i)->Active()) {
      module.AddTableHandle(file.Table(i)->Cursor());
    }
  }
  // The run happens here. Its messages and pages are read afterwards, so the tables, the module
  // and the primary table must be set by now.
  file.PrepareReport();
  for (const std::string& message : file.RunMessages()) std::fprintf(stderr, "%s\n", AnsiToUtf8(message).c_str());
  if (window) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->resize(std::min(screen.width(), 1000), std::max(screen.height() - 60, 400));
    file.ShowPreparedReport();
    window->Show();
    window->SetZoom(Zoom);
    if (Look.TwoPages) window->ActionByName("ActionViewTwoPages")->Execute();
    return QApplication::exec();
  }

  TRpPreviewForm form;
  // The form gets the address of the pages inside file. The form is declared later and so is
  // destroyed first.
  form.SetReport(&file.PreparedPages(), report.Title);
  form.SetMessages(file.RunMessages());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  form.resize(std::min(screen.width(), 1000), std::max(screen.height() - 30, 400));
  form.SetZoom(Zoom);
  form.show();
  const int code = QApplication::exec();
  // The local report was lent to file by address; the link is cut before the locals are destroyed.
  file.SetReport(nullptr);
  return code;
}

}  // namespace

// Reads the arguments and picks the job preview or a report run. Exit codes are 2 for wrong usage,
// 1 for a failed run and otherwise what the event loop returned.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  double zoom = 100;
  TLook look;
  int32_t jobPages = 0;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    // An option that lacks its value falls through to the names, as an unknown option does. "a.kdb
    // b.ber --zoom" thus has three names and ends in the usage text.
    if (std::strcmp(argv[i], "--zoom") == 0 && i + 1 < argc) {
      zoom = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--window") == 0) {
      look.Window = true;
    } else if (std::strcmp(argv[i], "--two") == 0) {
      look.TwoPages = true;
    } else if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) {
      jobPages = std::atoi(argv[++i]);
    } else {
      names.push_back(argv[i]);
    }
  }
  // A job needs neither a project nor the registrations below, so it branches off first, and names
  // given beside it are ignored.
  if (jobPages > 0) return RunJob(jobPages);
  // atof gives 0 for text that is no number, so "--zoom abc" is turned away here too.
  if (names.size() != 2 || zoom <= 0) {
    std::fprintf(stderr, "usage: reportview PROJECT.kdb REPORT.ber [--zoom PERCENT] [--window [--two]]\n"
                         "       reportview --job PAGES\n");
    return 2;
  }
  // The registrations come before Run, which opens the database, the script host and the report.
  RegisterKdbAccess();
  RegisterKdbLanguageHost();
  RegisterReportClasses();
  try {
    return Run(SysExpandFileName(names[0]), SysExpandFileName(names[1]), zoom, look);
  } catch (const Exception& E) {
    std::fprintf(stderr, "reportview: %s\n", E.what());
    return 1;
  }
}
