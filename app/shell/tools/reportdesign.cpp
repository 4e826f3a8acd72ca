// reportdesign: the main window in design mode with a project open and the
// report designer of one of its reports opened as the main window opens
// it, with an object inspector beside it.  Built with the tests, not
// installed.
//
//   reportdesign PROJECT.kdb REPORT [--units px|mm|in] [--select NAME] [--quit-after MS]
//
// REPORT is the report's complete name ("Auftrag.Auftragsliste").  --units
// sets the designer's unit (the report unchanged); --select selects the
// named report object; --quit-after ends the program without saving.  The
// exit code is 1 when the project or the report could not be opened.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/designers/HldReportDesigner.h"
#include "app/designers/HldReportFrm.h"
#include "app/forms/HldInspectorHost.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldStudioProgram.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/designer/Inspector.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: reportdesign PROJECT.kdb REPORT [--units px|mm|in] [--select NAME] [--quit-after MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string project = argv[1];
  const std::string element = Utf8ToAnsi(argv[2]);
  int units = -1;
  int quitAfter = 0;
  std::string select;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--units") == 0 && i + 1 < argc) {
      const std::string unit = argv[++i];
      units = unit == "px" ? rpUnitPixels : unit == "mm" ? rpUnitMillimetres : unit == "in" ? rpUnitInches : -2;
      if (units < 0) return Usage();
    } else if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) {
      select = Utf8ToAnsi(argv[++i]);
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  TInspector* inspector = nullptr;
  int studioArgc = 1;
  char* studioArgv[] = {argv[0], nullptr};
  const int result = RunStudio(studioArgc, studioArgv, [&](THldFrame& Frame) {
    QTimer::singleShot(0, &Frame, [&] {
      if (!Frame.OpenProject(project, "", 0)) {
        QApplication::exit(1);
        return;
      }
      auto* designer = dynamic_cast<THldReportForm*>(Frame.ShowProjectElement(element, wkReport, true));
      if (designer == nullptr) {
        QApplication::exit(1);
        return;
      }
      designer->SetWindowState(TWindowState::wsMaximized);
      // The inspector stands beside the main window.
      Frame.resize(760, 740);
      Frame.move(0, 0);
      inspector = new TInspector(nullptr);
      ConnectInspectorHost(*inspector);
      inspector->setWindowTitle(QStringLiteral("Objektinspektor"));
      inspector->resize(260, 740);
      inspector->move(764, 0);
      inspector->show();
      designer->SetObjectInspector(inspector);
      // The main window hands its own inspector (none here) on activation.
      QTimer::singleShot(500, designer, [designer, &inspector] { designer->SetObjectInspector(inspector); });
      if (units >= 0) {
        TRpDesignerSettings settings = designer->Designer()->Settings();
        settings.Units = units;
        designer->Designer()->SetSettings(settings);
      }
      if (!select.empty() && designer->Designer()->Page() != nullptr)
        if (TRpView* object = designer->Designer()->Page()->FindObject(select)) designer->Designer()->Select(object);
      designer->Designer()->RefreshSelection();
      if (quitAfter > 0) QTimer::singleShot(quitAfter, qApp, [] { QApplication::exit(0); });
    });
  });
  delete inspector;
  return result;
}
