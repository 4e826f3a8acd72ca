// Opens the menu designer over a form of a project, as the form editor
// does: the form's data window is opened hidden, its standard user-mode
// menu and tool bar, the form's three filters and the names given with
// --command (as user commands) go to the dialog.  OK stores the filters
// and the check box into the form and writes the form file.  Built with
// the tests; not installed.
//
//   menudesign PROJECT.kdb FORMELEMENT [--command NAME]... [--page N] [--quit-after MS]
//
// FORMELEMENT is "FAMILY" (the family's first form) or "FAMILY.FORM".
// --page shows page N (0 menu, 1 tool bar, 2 shortcuts) first;
// --quit-after closes the dialog as "Abbrechen" does.  The exit code is 0
// after OK, 1 after "Abbrechen" or an error.
#include <QTabWidget>
#include <QTimer>
#include <QCheckBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/designers/HldMenuEditFrm.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Forms.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: menudesign PROJECT.kdb FORMELEMENT [--command NAME]... [--page N] [--quit-after MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  if (argc < 3) return Usage();
  const std::string projectFile = argv[1];
  std::string family = argv[2];
  std::string formName;
  if (const size_t dot = family.find('.'); dot != std::string::npos) {
    formName = family.substr(dot + 1);
    family.resize(dot);
  }
  std::vector<std::string> commands;
  int page = 0;
  int quitAfter = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
      commands.push_back(Utf8ToAnsi(argv[++i]));
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      page = std::atoi(argv[++i]);
      if (page < 0 || page > 2) return Usage();
    } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  RegisterKdbAccess();
  StartDataViews();
  auto* host = new TDataViewHost(nullptr);
  SetMainForm(host);
  std::unique_ptr<TDataViewProject> project;
  std::unique_ptr<THldDataWindow> window;
  bool stored = false;
  const bool opened = Guarded([&] {
    project = std::make_unique<TDataViewProject>(projectFile);
    window = project->OpenForm(Utf8ToAnsi(family), Utf8ToAnsi(formName), false, 0);
  });
  if (opened && window != nullptr) {
    window->Hide();
    THldMask& form = window->FormModel();
    THldMenuEditForm dialog;
    dialog.SetDataWindow(*window);
    for (const std::string& command : commands) dialog.AddUserCommand(command);
    dialog.SortOrderListCheck->setChecked(form.ShowSortOrderList != 0);
    dialog.Pages->setCurrentIndex(page);
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &dialog, [&] { dialog.reject(); });
    dialog.exec();
    if (dialog.Accepted())
      stored = Guarded([&] {
        dialog.StoreFilters();
        form.ShowSortOrderList = dialog.SortOrderListCheck->isChecked() ? 1 : 0;
        SaveFormFile(form, window->FormFileName());
      });
  }
  window.reset();
  project.reset();
  delete host;
  StopDataViews();
  ResetKdbAccess();
  return stored ? 0 : 1;
}
