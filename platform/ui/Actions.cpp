/*
 * Keeps an action's state in plain fields and mirrors it to a QAction once one has been asked for.
 * Caption, enabled, checked and visible each change their own Qt property, while shortcuts, group
 * and hint go through SyncQtAction, which shows the whole look again. Action and list point at
 * each other, and SetActionList changes both sides together. Lists enter a registry when they are
 * made and leave it when they go; RunIdleActions walks it whenever the main thread's event
 * dispatcher is about to block.
 */
#include "platform/ui/Actions.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QList>
#include <algorithm>

#include "platform/ui/CommandActions.h"
#include "platform/ui/UiStrings.h"

namespace {

// Built on first call, so a list made during static initialisation finds it ready. The pointers
// are not owned: each list removes its own.
std::vector<TActionList*>& Lists() {
  static std::vector<TActionList*> lists;
  return lists;
}

// Hooks the idle pass to the event dispatcher of the main thread once.
void InstallIdleHook() {
  static bool installed = false;
  // Without an application or dispatcher the flag stays false, so the next list made tries again.
  if (installed || QCoreApplication::instance() == nullptr) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
  if (dispatcher == nullptr) return;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &RunIdleActions);
  installed = true;
}

}  // namespace

TAction::TAction(TComponent* AOwner) : TComponent(AOwner) {
  if (auto* list = dynamic_cast<TActionList*>(AOwner)) SetActionList(list);
}

// Leaves the list, so that FActions holds no pointer to a freed action.
TAction::~TAction() { SetActionList(nullptr); }

void TAction::SetActionList(TActionList* List) {
  if (List == FActionList) return;
  if (FActionList != nullptr) {
    auto& actions = FActionList->FActions;
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
  }
  FActionList = List;
  if (List != nullptr) List->FActions.push_back(this);
}

void TAction::SetCaption(const std::string& Caption) {
  if (Caption == FCaption) return;
  FCaption = Caption;
  if (FQtAction) FQtAction->setText(AnsiToQString(Caption));
}

void TAction::SetShortCut(TShortCut ShortCut) {
  if (ShortCut == FShortCut) return;
  FShortCut = ShortCut;
  SyncQtAction();
}

void TAction::SetSecondaryShortCuts(std::vector<TShortCut> ShortCuts) {
  FSecondaryShortCuts = std::move(ShortCuts);
  SyncQtAction();
}

void TAction::SetEnabled(bool Enabled) {
  if (Enabled == FEnabled) return;
  FEnabled = Enabled;
  if (FQtAction) FQtAction->setEnabled(Enabled);
}

void TAction::SetChecked(bool Checked) {
  if (Checked == FChecked) return;
  FChecked = Checked;
  if (FQtAction) {
    // Only a checkable QAction can be checked, so this comes first; an action outside any group
    // becomes checkable here.
    if (Checked) FQtAction->setCheckable(true);
    FQtAction->setChecked(Checked);
  }
  // The nested calls pass false and so stop at this condition; unchecking an action checks no
  // other in its place.
  if (Checked && FGroupIndex > 0 && FActionList != nullptr)
    for (TAction* other : FActionList->FActions)
      if (other != this && other->FGroupIndex == FGroupIndex) other->SetChecked(false);
}

void TAction::SetVisible(bool Visible) {
  if (Visible == FVisible) return;
  FVisible = Visible;
  if (FQtAction) FQtAction->setVisible(Visible);
}

void TAction::SetGroupIndex(int32_t GroupIndex) {
  if (GroupIndex == FGroupIndex) return;
  FGroupIndex = GroupIndex;
  SyncQtAction();
}

void TAction::SetHint(const std::string& Hint) {
  if (Hint == FHint) return;
  FHint = Hint;
  SyncQtAction();
}

bool TAction::Execute() {
  if (!FEnabled || !OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TAction::Update() {
  if (!OnUpdate) return false;
  // A copy: the handler may free this action, and its own storage with it.
  const TNotifyEvent handler = OnUpdate;
  handler(this);
  return true;
}

QAction* TAction::QtAction() {
  if (!FQtAction) {
    FQtAction = MakeCommandAction([this] { return FChecked; }, [this] { Execute(); });
    // Must follow the assignment, as SyncQtAction returns at once while FQtAction is empty.
    SyncQtAction();
  }
  return FQtAction.get();
}

void TAction::SyncQtAction() {
  if (!FQtAction) return;
  TCommandLook look;
  look.Caption = FCaption;
  look.Enabled = FEnabled;
  look.Checkable = FGroupIndex > 0;
  look.Checked = FChecked;
  look.Visible = FVisible;
  look.ShortCuts.push_back(FShortCut);
  look.ShortCuts.insert(look.ShortCuts.end(), FSecondaryShortCuts.begin(), FSecondaryShortCuts.end());
  look.Hint = FHint;
  ShowCommandLook(*FQtAction, look);
}

TActionList::TActionList(TComponent* AOwner) : TComponent(AOwner) {
  Lists().push_back(this);
  InstallIdleHook();
}

// The flag falls first, so a running pass that holds a copy of it can tell. Each
// SetActionList(nullptr) takes its action out of FActions, which is what ends the loop.
TActionList::~TActionList() {
  *FAlive = false;
  Destroying();
  auto& lists = Lists();
  lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  // Actions that stay (owned elsewhere) forget the list.
  while (!FActions.empty()) FActions.back()->SetActionList(nullptr);
}

TAction* TActionList::FindByTag(int32_t Tag) const {
  for (TAction* action : FActions)
    if (action->Tag() == Tag) return action;
  return nullptr;
}

void TActionList::UpdateActions() {
  // By index: a handler may add or remove actions, or free the list.
  const std::shared_ptr<bool> alive = FAlive;
  // The size is read anew each round, so an action added by a handler still gets its turn in this
  // pass.
  for (size_t i = 0; i < FActions.size(); ++i) {
    TAction* action = FActions[i];
    if (action->OnUpdate) Guarded([&] { action->Update(); });
    if (!*alive) return;
  }
}

void RunIdleActions() {
  static bool running = false;
  if (running) return;
  running = true;
  auto& lists = Lists();
  // A handler may make or free lists, which changes this vector during the loop; an index survives
  // that where an iterator would not.
  for (size_t i = 0; i < lists.size(); ++i)
    if (lists[i]->State() == TActionListState::asNormal) lists[i]->UpdateActions();
  running = false;
}
