// formdesign: the main window in design mode with a project open and the
// design window of one of its forms opened as the main window opens it.
// Built with the tests, not installed.
//
//   formdesign PROJECT.kdb ELEMENT [--grid PX] [--select NAME] [--quit-after MS]
//
// ELEMENT is the form's complete name ("Kunde.Kunde").  --grid shows the
// grid with snapping at PX pixels (as the grid dialog would set it, the
// form unchanged); --select selects the named element as Ctrl+M finds it;
// --quit-after ends the program without saving.  The exit code is 1 when
// the project or the form could not be opened.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/designers/HldFormEditorFrm.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldStudioProgram.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/designer/ControlDesigner.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: formdesign PROJECT.kdb ELEMENT [--grid PX] [--select NAME] [--quit-after MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string project = argv[1];
  const std::string element = Utf8ToAnsi(argv[2]);
  int grid = 0;
  int quitAfter = 0;
  std::string select;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--grid") == 0 && i + 1 < argc) {
      grid = std::atoi(argv[++i]);
      if (grid < 1) return Usage();
    } else if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) {
      select = Utf8ToAnsi(argv[++i]);
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // The studio itself takes no options of ours.
  int studioArgc = 1;
  char* studioArgv[] = {argv[0], nullptr};
  return RunStudio(studioArgc, studioArgv, [&](THldFrame& Frame) {
    // After the main window's own start-up message.
    QTimer::singleShot(0, &Frame, [&] {
      if (!Frame.OpenProject(project, "", 0)) {
        QApplication::exit(1);
        return;
      }
      auto* editor = dynamic_cast<THldFormEditorForm*>(Frame.ShowProjectElement(element, wkForm, true));
      if (editor == nullptr) {
        QApplication::exit(1);
        return;
      }
      if (grid > 0) {
        editor->Designer()->SnapToGrid = true;
        editor->Designer()->SetGridStep(grid);
        editor->SetDisplayGrid(true);
      }
      if (!select.empty()) editor->FindElement(select);
      if (quitAfter > 0) QTimer::singleShot(quitAfter, qApp, [] { QApplication::exit(0); });
    });
  });
}
