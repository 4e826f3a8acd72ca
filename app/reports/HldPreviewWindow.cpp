/*
 * Gives preview windows their common frame, which derived classes fill through the protected
 * methods. Actions come first: AddActions creates them, and OnExecute and BuildBars then find them
 * by name through ActionByName. BuildBars has to run before SetContent, because the layout stacks
 * its widgets in the order they are added: tool bar, content, status bar.
 */
#include "app/reports/HldPreviewWindow.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

THldPreviewWindow::THldPreviewWindow(TComponent* AOwner) : THldStandardForm(AOwner) {
  FActions = new TActionList(this);
  FStatusBar = new TStatusBar(this);
  FStatusBar->SetName("StatusBar");
  for (int32_t width : {100, 100, 50}) FStatusBar->AddPanel(width);
  FZoomBox = new QComboBox;
  FZoomBox->setObjectName("ZoomBox");
  FZoomBox->setEditable(true);
  // Eight items, 25 apart; ShowZoomInBox computes its index from this, so 100% must stay at index
  // 3.
  for (int zoom = 25; zoom <= 200; zoom += 25) FZoomBox->addItem(QString::number(zoom) + "%");
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
}

void THldPreviewWindow::AddActions(std::initializer_list<TActionRow> Rows) {
  for (const TActionRow& row : Rows) {
    auto* action = new TAction(FActions);
    action->SetName(row.Name);
    action->SetCaption(Utf8ToAnsi(row.Caption));
    action->SetHint(Utf8ToAnsi(row.Hint));
    if (row.ShortCut != 0) action->SetShortCut(row.ShortCut);
    // Adding the action to the window lets its shortcut work even when no menu or button shows it.
    addAction(action->QtAction());
  }
}

// Name must belong to an action already added, since the lookup's result is used at once.
void THldPreviewWindow::OnExecute(const char* Name, std::function<void()> Run) {
  ActionByName(Name)->OnExecute = [Run = std::move(Run)](TObject*) { Run(); };
}

TAction* THldPreviewWindow::ActionByName(const std::string& Name) const {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i)
    if (FActions->Actions(i)->Name() == Name) return FActions->Actions(i);
  return nullptr;
}

void THldPreviewWindow::BuildBars(std::initializer_list<const char*> Menu, std::initializer_list<const char*> Tools) {
  FMainMenu = new TMainMenu(this);
  auto* top = new TMenuItem(nullptr);
  top->SetCaption("&Ansicht");
  for (const char* name : Menu) {
    auto* item = new TMenuItem(nullptr);
    if (std::string(name) == "-")
      item->SetCaption("-");
    else
      item->SetAction(ActionByName(name));
    top->Add(item);
  }
  FMainMenu->Items()->Add(top);
  SetMenu(FMainMenu);

  FToolBar = new TToolBar(this);
  FToolBar->SetName("ToolBar");
  for (const char* name : Tools) {
    if (std::string(name) == "Zoom")
      FToolBar->addWidget(FZoomBox);
    else if (std::string(name) == "-")
      FToolBar->AddSeparator();
    else
      FToolBar->AddButton(ActionByName(name));
  }
  FLayout->addWidget(FToolBar);
}

void THldPreviewWindow::SetContent(QWidget* Content) {
  // Stretch 1 gives the content the spare height, while the bars keep theirs.
  FLayout->addWidget(Content, 1);
  FLayout->addWidget(FStatusBar);
}

void THldPreviewWindow::ShowZoomInBox(int32_t Zoom) {
  // 150 selects index 5; 110 has no item and is shown as text. The index is reset first because
  // that clears the edit, which would wipe a text set before.
  if (Zoom % 25 != 0 || Zoom < 25 || Zoom > 200) {
    FZoomBox->setCurrentIndex(-1);
    FZoomBox->setEditText(QString::number(Zoom) + "%");
  } else {
    FZoomBox->setCurrentIndex(Zoom / 25 - 1);
  }
}

QWidget* THldPreviewWindow::GetStatusBar() { return FStatusBar; }
QWidget* THldPreviewWindow::GetToolBar() { return FToolBar; }
