// shellview: the main window with three element windows of the tests, for
// a look at the tabs with their images, the merged bars and the message
// list.  "user" as the argument shows user mode 1 instead of design mode,
// with its window menu open; "input" shows the input dialog with a prompt
// of two lines above it, "password" the same with hidden input, "wait"
// the wait dialog and "progress" the wait dialog with its bar.  Settings and layouts go to a temporary folder.
// Built with the tests, not installed.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "app/forms/HldInputDialog.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldWaitDialog.h"
#include "app/shell/tests/support/ShellFixture.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Screen.h"

int main(int argc, char** argv) {
  TGuardedApplication application(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool user = mode == "user";
  QTemporaryDir scratch;
  setenv("XDG_DATA_HOME", (scratch.path() + "/data").toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toLocal8Bit().constData(), 1);
  SetApplicationTitle(StudioTitle);
  THldShellRegistry::Instance().ProjectWindow = [](TComponent* Owner) {
    return std::make_unique<TTestProjectWindow>(Owner);
  };

  THldFrame frame(nullptr);
  frame.CommandLine.clear();
  SetMainForm(&frame);
  auto project = std::make_unique<THldProject>();
  project->FileName = (scratch.path() + "/Kunden.kdb").toStdString();
  project->Name = "Kunden";
  frame.SetProject(std::move(project));
  frame.StartUp();
  frame.SetWindowState(TWindowState::wsMaximized);
  frame.AddMessage("Projektdatei ge\xF6" "ffnet:  /daten/Kunden.kdb");
  frame.AddMessage("Datenbank ge\xF6" "ffnet:  /daten");
  frame.AddMessage("Objektmodell registriert");
  if (user) {
    frame.SetFixedUserMode(true);
    frame.SwitchUserMode(umMaximized);
  }
  int n = 0;
  const std::pair<const char*, int32_t> windows[] = {
      {"Kunde.Adressen", wkModule}, {"Kunde.Auftr\xE4ge", wkReport}, {"Kunde.Rechnungen", wkJob}};
  for (const auto& [name, kind] : windows) {
    auto* window = new TTestElementWindow(nullptr);
    window->ElementName = name;
    window->WindowKind = kind;
    window->SetCaption(name);
    window->Status->SetPanelText(0, std::string("Fenster ") + std::to_string(++n));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QString::fromLatin1(name), window));
    frame.ShowElementWindow(window);
    if (!user) window->SetBounds(30 * n, 30 * n, 360, 220);
  }
  if (user) {
    // The window menu, opened as a user would.
    QTimer::singleShot(500, &frame, [&frame] {
      for (QAction* action : frame.MenuBar()->actions())
        if (action->text() == "&Fenster" && action->menu()) {
          frame.MenuBar()->setActiveAction(action);
          break;
        }
    });
  }
  if (mode == "input" || mode == "password") {
    // Shown as a program shows it, once the main window stands.
    QTimer::singleShot(500, &frame, [&frame, mode] {
      THldInputDialog dialog(&frame);
      std::string text = mode == "password" ? "geheim" : "Meier & S\xF6hne";
      dialog.Execute("Kunde suchen",
                     "Bitte geben Sie den Namen des Kunden ein.\nGro\xDF- und Kleinschreibung werden nicht unterschieden:",
                     text, mode == "password");
    });
  }
  if (mode == "wait" || mode == "progress")
    QTimer::singleShot(500, &frame, [&frame, mode] {
      frame.WaitDialogWindow().Show("Die Tabelle Kunde wird neu indiziert. Bitte warten ...", mode == "wait" ? -1 : 40);
    });
  return application.exec();
}
