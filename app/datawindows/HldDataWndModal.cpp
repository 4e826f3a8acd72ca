// The data window's modal modes.  A caller (a program's ChooseRec, a
// lookup, a linked-records command) switches the window into a mode in
// which the user looks at records, chooses one, marks some, edits the
// current one or enters new ones, and waits in a message loop of its own
// until the user confirms or cancels; it then gets the outcome and the
// chosen records.
//
// While a mode runs the window's controls stand on a client panel above a
// bottom panel that shows the caller's comment and the mode's buttons
// (with ShowPanel off there is no panel, only the shortcuts Alt+O, Alt+C
// and Alt+N).  The commands the mode does not allow are disabled, and the
// update pass keeps them so.  Afterwards everything stands as before.
//
// Also here: the window as a real modal dialog, and the program's Cancel
// and CloseWnd, which end a mode or close the window.
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <initializer_list>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWndStatusBar.h"
#include "app/datawindows/HldDataWnd.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

namespace {

constexpr int32_t ModalPanelHeight = 40;
constexpr int32_t ModalButtonWidth = 80;
constexpr int32_t ModalButtonHeight = 26;

// The mode's actions in the order they are made.
enum : int32_t { ModalOk, ModalCancel, ModalNew };

bool IsOneOf(int32_t Mode, std::initializer_list<int32_t> Modes) {
  return std::find(Modes.begin(), Modes.end(), Mode) != Modes.end();
}

// The buttons a mode shows: the action and the distance of the button's
// left edge from the panel's right edge.
std::vector<std::pair<int32_t, int32_t>> ModalButtons(int32_t Mode) {
  if (!IsOneOf(Mode, {2, 3, 4, 5, 6, 8, 10})) return {{ModalOk, 90}};
  std::vector<std::pair<int32_t, int32_t>> buttons = {{ModalCancel, 90}, {ModalOk, 180}};
  if (Mode == 2 || Mode == 3) buttons.push_back({ModalNew, 270});
  return buttons;
}

// The commands a mode may disable, beside the two record modes: searching,
// moving, marking, the views, and deleting.
const char* const SearchMarkViewGroup[] = {
    "ActSearchByCondition", "ActSearchByKeyword",   "ActSearchReplace",           "ActSearchFindNext",
    "ActSearchFirst",       "ActSearchPrevious",    "ActSearchNext",              "ActSearchLast",
    "ActSearchRecordNo",    "ActSearchRecordId",    "ActSearchPrevMarker",        "ActSearchNextMarker",
    "ActSearchMarkDuplicates", "ActSearchSwitchMark", "ActSearchRemoveMarks",     "ActSearchSortMarkedRecords",
    "ActSearchIndexList",   "ActViewSortorder",     "ActViewMarkedOnly",          "ActViewAllRecords",
    "ActViewLinkedRecords", "ActEditDeleteRecord",  "ActEditDeleteMarkedRecords"};

// The hourglass, and no drawing of the window, while it lives.
class TModalBusy {
public:
  explicit TModalBusy(QWidget& Window) : FWindow(Window), FUpdates(Window.updatesEnabled()) {
    Window.setUpdatesEnabled(false);
  }
  ~TModalBusy() { FWindow.setUpdatesEnabled(FUpdates); }
  TModalBusy(const TModalBusy&) = delete;
  TModalBusy& operator=(const TModalBusy&) = delete;

private:
  THourglassGuard FHourglass;
  QWidget& FWindow;
  bool FUpdates;
};

// Moves every item of From to the end of To, in order and with its
// stretch.  A widget that was not hidden on purpose is shown again.
void MoveLayoutItems(QBoxLayout& From, QBoxLayout& To) {
  while (From.count() > 0) {
    const int stretch = From.stretch(0);
    QLayoutItem* item = From.takeAt(0);
    if (QWidget* widget = item->widget()) {
      const bool hidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
      To.addWidget(widget, stretch, item->alignment());
      if (!hidden) widget->show();
      delete item;
    } else if (QLayout* inner = item->layout()) {
      inner->setParent(nullptr);
      To.addLayout(inner, stretch);
    } else {
      To.addItem(item);
      To.setStretch(To.count() - 1, stretch);
    }
  }
}

// The bottom panel: a white box over its whole area with the comment on the
// left and the buttons at the right, which keep their distance from the
// right edge when the window is resized.
class TModalBottomPanel : public QWidget {
public:
  explicit TModalBottomPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ModalPanel");
    setFixedHeight(ModalPanelHeight);
    FBox = new QWidget(this);
    FBox->setObjectName("ModalGroupBox");
    FBox->setAutoFillBackground(true);
    QPalette palette = FBox->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FBox->setPalette(palette);
    FLabel = new QLabel(FBox);
    FLabel->setObjectName("ModalComment");
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  void SetComment(const QString& Comment) { FLabel->setText(Comment); }

  void AddButton(TAction& Action, int32_t Right) {
    QAction* command = Action.QtAction();
    auto* button = new QPushButton(AnsiToQString(Action.Caption()), FBox);
    button->setObjectName(QString::fromStdString(Action.Name()));
    // The action's shortcut serves; the button's own access key would make
    // the key ambiguous, and Qt would run neither.
    button->setShortcut(QKeySequence());
    button->setEnabled(command->isEnabled());
    QObject::connect(button, &QPushButton::clicked, command, &QAction::trigger);
    QObject::connect(command, &QAction::changed, button, [button, command] { button->setEnabled(command->isEnabled()); });
    FButtons.emplace_back(button, Right);
    Place();
  }

protected:
  void resizeEvent(QResizeEvent* Event) override {
    QWidget::resizeEvent(Event);
    Place();
  }

private:
  void Place() {
    FBox->setGeometry(rect());
    int32_t leftmost = width();
    for (auto& [button, right] : FButtons) {
      button->setGeometry(width() - right, (height() - ModalButtonHeight) / 2, ModalButtonWidth, ModalButtonHeight);
      leftmost = std::min(leftmost, width() - right);
    }
    FLabel->setGeometry(5, 5, std::max(leftmost - 5 - 10, 0), height() - 10);
  }

  QWidget* FBox;
  QLabel* FLabel;
  std::vector<std::pair<QPushButton*, int32_t>> FButtons;
};

// Shows a failed flat call on the table as the engine words it.
void ShowEngineFailure(KdbDataSet::TKdbTable& Table, const char* What, TKdbResult Code) {
  try {
    KdbDataSet::RaiseEngineError(Table.SessionHandle(), Utf8ToAnsi(What), Code);
  } catch (...) {
    HandleException();
  }
}

std::vector<std::string> SplitText(const std::string& Text, char Delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = Text.find(Delimiter); at != std::string::npos; at = Text.find(Delimiter, start)) {
    parts.push_back(Text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(Text.substr(start));
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting, running and ending a mode

int32_t THldDataWindow::ExecModal(const std::string& Prompt, int32_t Mode, THldSelectionList& List,
                                  const std::string& Text, bool RecordIds) {
  List.clear();
  if (FModalState != 0) return 0;
  QWidget* focused = QApplication::focusWidget();
  QPointer<QWidget> focus = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
  {
    TModalBusy busy(*this);
    try {
      if (FAppendMode) SetAppendMode(false);
      if (FEditMode) SetEditMode(false);
      CreateModalActions();
      FNewRecordKey = Text;
      if (FShowPanel) BuildModalPanel(Prompt, Mode);
    } catch (...) {
      // The mode does not start; the window stands as before.
      RemoveModalPanel();
      FNewRecordKey.clear();
      throw;
    }
  }
  if (focus) focus->setFocus();

  EnableActionsForMode(Mode, false);
  if (FHooks.OnModalBegin) Guarded([&] { FHooks.OnModalBegin(*this); });
  FModalState = 1;
  FModalMode = static_cast<uint8_t>(Mode);
  Guarded([&] {
    if (Mode == 8 || Mode == 9) SetAppendMode(true);
    if (Mode == 6 || Mode == 7) SetEditMode(true);
  });

  QPointer<QObject> self(this);
  RunModalLoop();
  if (!self) return 2;  // freed by a command of the loop

  FModalState = 0;
  TModalBusy busy(*this);
  if (FHooks.OnModalEnd) Guarded([&] { FHooks.OnModalEnd(*this); });
  Guarded([&] {
    if (FModalResultCode == 1 && Mode > 1) {
      if (!FillSelectionList(Mode, List, RecordIds)) {
        List.clear();
        FModalResultCode = 2;
      }
    } else if ((ModalResult() == mrCancel || ModalResult() == mrNone) && FPrimaryTable != nullptr) {
      FPrimaryTable->Cancel();
    }
  });
  EnableActionsForMode(Mode, true);
  RemoveModalPanel();
  FNewRecordKey.clear();
  if (focus) focus->setFocus();
  return FModalResultCode;
}

void THldDataWindow::RunModalLoop() {
  // Waits in the event wait, so a waiting mode costs no processor time;
  // posted messages and timers run meanwhile.
  QPointer<QObject> self(this);
  while (self && FModalState != 2) {
    try {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } catch (...) {
      HandleException();
    }
  }
}

bool THldDataWindow::FillSelectionList(int32_t Mode, THldSelectionList& List, bool RecordIds) {
  if (Mode != 4 && Mode != 5) {
    ForEachControl([this](TComponent* Control, bool& Continue) { UpdateGridModes(Control, Continue); });
    ForEachControl([this](TComponent* Control, bool& Continue) { UpdateEnabledState(Control, Continue); });
    RefreshFormulas();
  }
  if (FPrimaryTable == nullptr) return true;
  KdbDataSet::TKdbTable& table = *FPrimaryTable;
  if (Mode == 2 || Mode == 4) {
    if (!RecordIds) {
      List.push_back(table.GetRecordNumber());
      return true;
    }
    table.SyncCursorToActiveRecord();
    const TKdbResult id = KdbGetRecordId(table.Cursor());
    if (id < 0) {
      ShowEngineFailure(table, "Auto-Nummer", id);
      return false;
    }
    List.push_back(id);
  } else if (Mode == 3 || Mode == 5) {
    // Both answers are checked: a remote cursor cannot hand its marks over.
    const TKdbResult count = KdbGetMarkCount(table.Cursor());
    std::vector<int32_t> marks(static_cast<size_t>(std::max<TKdbResult>(count, 0)));
    const TKdbResult read = count > 0 ? KdbGetMarks(table.Cursor(), marks.data()) : count;
    if (read < 0) {
      ShowEngineFailure(table, "Markierte Datensätze", read);
      return false;
    }
    marks.resize(std::min(marks.size(), static_cast<size_t>(read)));
    List = std::move(marks);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The panel and the mode's actions

void THldDataWindow::CreateModalActions() {
  struct TDefinition {
    const char* Name;
    const char* Caption;
    char Key;
    void (THldDataWindow::*Handler)();
  };
  static const TDefinition definitions[] = {
      {"ActModalOk", "&Ok", 'O', &THldDataWindow::ModalOkExecute},
      {"ActModalCancel", "Abbre&chen", 'C', &THldDataWindow::ModalCancelExecute},
      {"ActModalNew", "&Neu", 'N', &THldDataWindow::ModalNewExecute},
  };
  FModalActionList = new TActionList(this);
  FModalActionList->SetName("ModalActionList");
  for (const TDefinition& definition : definitions) {
    auto* action = new TAction(FModalActionList);
    action->SetName(definition.Name);
    action->SetCaption(definition.Caption);
    action->SetShortCut(scAlt | TShortCut(definition.Key));
    action->OnExecute = [this, handler = definition.Handler](TObject*) { (this->*handler)(); };
    addAction(action->QtAction());
  }
}

void THldDataWindow::BuildModalPanel(const std::string& Comment, int32_t Mode) {
  auto* layout = static_cast<QBoxLayout*>(this->layout());
  FModalClientPanel = new QWidget(this);
  FModalClientPanel->setObjectName("ModalClientPanel");
  auto* clientLayout = new QVBoxLayout(FModalClientPanel);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(layout->spacing());
  MoveLayoutItems(*layout, *clientLayout);
  layout->addWidget(FModalClientPanel, 1);
  FModalClientPanel->show();

  auto* panel = new TModalBottomPanel(this);
  FModalBottomPanel = panel;
  layout->addWidget(panel);
  for (auto [action, right] : ModalButtons(Mode)) panel->AddButton(*FModalActionList->Actions(action), right);
  panel->SetComment(AnsiToQString(Comment));
  if (ModalPanelCheck) ModalPanelCheck();
  panel->show();
  // The window grows by the panel, so the form keeps its room.
  if (WindowState() == TWindowState::wsNormal && !IsEmbedded()) {
    const QRect bounds = Bounds();
    SetBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height() + ModalPanelHeight);
    FModalPanelGrowth = ModalPanelHeight;
  }
  layout->activate();
}

void THldDataWindow::RemoveModalPanel() {
  if (FModalPanelGrowth != 0) {
    const QRect bounds = Bounds();
    SetBounds(bounds.left(), bounds.top(), bounds.width(), std::max(bounds.height() - FModalPanelGrowth, 0));
    FModalPanelGrowth = 0;
  }
  delete FModalBottomPanel;
  FModalBottomPanel = nullptr;
  if (FModalClientPanel != nullptr) {
    auto* layout = static_cast<QBoxLayout*>(this->layout());
    layout->removeWidget(FModalClientPanel);
    MoveLayoutItems(*static_cast<QBoxLayout*>(FModalClientPanel->layout()), *layout);
    delete FModalClientPanel;
    FModalClientPanel = nullptr;
    layout->activate();
  }
  delete FModalActionList;  // its actions leave the window with it
  FModalActionList = nullptr;
}

void THldDataWindow::EnableActionsForMode(int32_t Mode, bool Restore) {
  if (Restore) {
    for (auto& [action, enabled] : FModeLocks) action->SetEnabled(enabled);
    FModeLocks.clear();
    return;
  }
  if (Mode == 8 || Mode == 9)
    if (TAction* action = ActionByName("ActEditAppendRecords")) action->SetChecked(true);
  if (Mode == 6 || Mode == 7)
    if (TAction* action = ActionByName("ActEditEditRecords")) action->SetChecked(true);
  auto allow = [this](TAction* Action, bool Allowed) {
    if (Action == nullptr || Allowed || LockedByMode(Action)) return;
    FModeLocks.emplace_back(Action, Action->Enabled());
    Action->SetEnabled(false);
  };
  const bool append = (FRights & hrAppend) != 0 && IsOneOf(Mode, {2, 3, 4, 5, 8, 9, 10});
  allow(ActionByName("ActEditAppendRecords"), append);
  // "&Neu" enters records as "&Neue Datensätze eingeben" does, and no more.
  if (FModalActionList != nullptr) allow(FModalActionList->Actions(ModalNew), append);
  allow(ActionByName("ActEditEditRecords"), (FRights & hrEdit) != 0 && IsOneOf(Mode, {2, 3, 4, 5, 6, 7, 10}));
  const bool searchMarkView = !IsOneOf(Mode, {0, 6, 8});
  for (const char* name : SearchMarkViewGroup) allow(ActionByName(name), searchMarkView);
}

bool THldDataWindow::LockedByMode(const TAction* Action) const {
  return std::any_of(FModeLocks.begin(), FModeLocks.end(), [&](auto& lock) { return lock.first == Action; });
}

// ---------------------------------------------------------------------------
// The panel's commands

void THldDataWindow::ModalOkExecute() {
  if (FPrimaryTable != nullptr) {
    try {
      FPrimaryTable->CheckBrowseMode();
    } catch (const EAbort&) {
      return;  // a check refused the post and said why; the mode runs on
    }
  }
  FModalState = 2;
  FModalResultCode = 1;
}

void THldDataWindow::ModalCancelExecute() {
  FModalState = 2;
  FModalResultCode = 2;
}

void THldDataWindow::ModalNewExecute() {
  SetAppendMode(!FAppendMode);
  if (!FAppendMode || FNewRecordKey.empty() || FPrimaryTable == nullptr) return;
  // The key the user typed in the looking-up control fills the columns
  // that the record's display text is made of.
  KdbDataSet::TKdbFieldDefs* defs = FPrimaryTable->GetFieldDefsKdb();
  if (defs == nullptr) return;
  const std::vector<std::string> values = SplitText(FNewRecordKey, ',');
  for (int32_t i = 0; i < defs->Count(); ++i) {
    KdbDataSet::TKdbFieldDef* def = defs->Items(i);
    if (def->DataTypeKdb() != KdbDataSet::dtAutoInc) continue;
    const std::vector<std::string> names = SplitText(def->TypeText(), ';');
    for (size_t j = 0; j < names.size() && j < values.size(); ++j) {
      try {
        FPrimaryTable->FieldByName(Trim(names[j]))->SetAsString(values[j]);
      } catch (const std::exception&) {
        // A name or value that does not fit is left out.
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The window as a modal dialog

int32_t THldDataWindow::ShowAsDialog() {
  FToolBarPlace->hide();
  FStatusBar->hide();
  SetFormStyle(TFormStyle::fsNormal);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  if (!Visible()) {
    Show();
    Hide();
  }
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  AfterOpen();
  PrepareDataSet("");
  SetEditMode(true);
  EnableActionsForMode(6, false);
  QPointer<QObject> self(this);
  FShownAsDialog = true;
  const TModalResult result = ShowModal();
  if (self) FShownAsDialog = false;
  return result;
}

// ---------------------------------------------------------------------------
// The program's Cancel and CloseWnd

void THldDataWindow::Cancel() {
  if (FModalState == 1) {
    ModalCancelExecute();
    return;
  }
  if (FPrimaryTable != nullptr) FPrimaryTable->Cancel();
  CloseItself();
}

void THldDataWindow::CloseWnd() {
  if (FShownAsDialog) {
    SetModalResult(mrOk);
    SetEditMode(false);
    return;
  }
  if (FModalState == 1) {
    if (FPrimaryTable != nullptr) FPrimaryTable->CheckBrowseMode();
    FModalState = 2;
    FModalResultCode = 1;
    return;
  }
  CloseItself();
}

void THldDataWindow::CloseItself() {
  // Hidden, the window is out of the user's way at once; the close runs
  // when the caller has returned, and posts a pending record first.
  FClosingItself = true;
  Hide();
  PostMessage(this, WM_CLOSE);
}
