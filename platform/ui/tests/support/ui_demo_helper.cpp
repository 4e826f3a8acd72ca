// A small window for a look at the widget layer under a real display: an
// MDI host with menu, tool bar and status bar, one child maximised behind
// one in normal state, and a confirmation box on top.  It quits after the
// number of milliseconds given as its argument (default 5000).
//   tools/ui-look.sh look.png build/test/platform/ui_demo_helper
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"

namespace {

TMenuItem* AddItem(TMenuItem* Parent, const char* Utf8Caption, TAction* Action = nullptr) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Utf8ToAnsi(Utf8Caption));
  if (Action != nullptr) item->SetAction(Action);
  Parent->Add(item);
  return item;
}

TForm* AddChild(const char* Utf8Caption, const char* Text) {
  auto* form = new TForm(nullptr);
  form->SetCaption(Utf8ToAnsi(Utf8Caption));
  form->SetFormStyle(TFormStyle::fsMDIChild);
  auto* label = new QLabel(QString::fromUtf8(Text), form);
  label->move(12, 12);
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  TGuardedApplication app(argc, argv);
  const int lifetime = argc > 1 ? std::atoi(argv[1]) : 5000;

  auto* host = new TMdiHostForm(nullptr);
  SetMainForm(host);
  host->SetCaption("KestrelDB Studio");
  host->SetBounds(20, 20, 900, 620);
  // Both children stay visible: the normal one in front of the maximised one.
  host->MDIArea()->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);

  auto* actions = new TActionList(host);
  auto* save = new TAction(actions);
  save->SetCaption("&Speichern");
  save->SetShortCut(scCtrl | 'S');
  auto* next = new TAction(actions);
  next->SetCaption(Utf8ToAnsi("&Nächster Satz"));
  next->SetEnabled(false);

  auto* menu = new TMainMenu(host);
  TMenuItem* file = AddItem(menu->Items(), "&Datei");
  AddItem(file, "x", save);
  AddItem(file, "-");
  AddItem(file, "&Beenden");
  AddItem(AddItem(menu->Items(), "&Bearbeiten"), "x", next);
  AddItem(menu->Items(), "&Fenster");
  host->SetMainMenu(menu);

  auto* tools = new TToolBar(host);
  tools->AddButton(save);
  tools->AddSeparator();
  tools->AddButton(next);
  host->AddTopBar(tools);
  auto* status = new TStatusBar(host);
  status->SetPanelText(status->AddPanel(160), "Satz 3 von 10");
  status->SetPanelText(status->AddPanel(120), Utf8ToAnsi("Geändert"));
  host->AddBottomBar(status);
  host->Show();

  TForm* articles = AddChild("Artikel (maximiert)", "Artikel: maximiert im MDI-Bereich");
  articles->SetWindowState(TWindowState::wsMaximized);
  articles->Show();
  TForm* customers = AddChild("Kunden", "Kunden: normal, 40/30, 360 x 220");
  customers->SetBounds(40, 30, 360, 220);
  customers->Show();
  customers->FocusWindow();

  std::unique_ptr<QMessageBox> box = CreateMessageBoxWidget(MakeMessageBoxRequest(
      u"Soll der Datensatz gelöscht werden?", u"Bestätigen", MB_YESNO | MB_ICONQUESTION));
  box->setWindowModality(Qt::NonModal);
  box->show();
  box->move(host->geometry().center() - box->rect().center() + QPoint(150, 120));

  QTimer::singleShot(lifetime, &app, &QApplication::quit);
  const int result = app.exec();
  box.reset();
  delete host;
  return result;
}
